/*
 * Checks header field names and values, and keeps a request's fields unique by name. setHeader()
 * validates before it changes anything, then replaces or appends; header() looks a field up by the
 * same comparison.
 */
#include "KestrovanLive/platform/http/HttpRequest.h"

#include <algorithm>
#include <stdexcept>

namespace kestrovan {
namespace {

bool isTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    // The ranges are spelled out instead of using isalnum, whose answer depends on the locale.
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

}  // namespace

bool sameHttpHeaderName(std::string_view a, std::string_view b) {
    // Names of different length are unequal; "Content-Type" equals "content-type".
    return std::ranges::equal(a, b, [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

bool isHttpHeaderName(std::string_view name) {
    return !name.empty() && std::ranges::all_of(name, isTokenChar);
}

bool isHttpHeaderValue(std::string_view value) {
    return std::ranges::none_of(value, [](char c) {
        // Unsigned, because bytes from 0x80 up may be negative as char and would then count as
        // below 0x20; they are accepted.
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && c != '\t') || u == 0x7F;
    });
}

void HttpRequest::setHeader(std::string_view name, std::string_view value) {
    if (!isHttpHeaderName(name)) throw std::invalid_argument("not a header field name: " + std::string(name));
    if (!isHttpHeaderValue(value)) {
        throw std::invalid_argument("header field value with control characters: " + std::string(name));
    }
    for (auto& [existing, current] : headers) {
        if (sameHttpHeaderName(existing, name)) {
            // Position and first spelling of the name stay.
            current = value;
            return;
        }
    }
    headers.emplace_back(name, value);
}

std::optional<std::string> HttpRequest::header(std::string_view name) const {
    for (const auto& [existing, value] : headers) {
        if (sameHttpHeaderName(existing, name)) return value;
    }
    return std::nullopt;
}

}  // namespace kestrovan
