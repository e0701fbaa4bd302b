/*
 * Parses command-line fault specifications into Fault values. parseEndpointFault splits off the
 * endpoint name and passes the rest to parseFault, which walks the comma-separated items and fills
 * one Fault, starting from its defaults. An unknown item, a bad number or a second kind throws
 * DevServerError, so no partly filled Fault is returned.
 */
#include "tools/devserver/lib/Fault.h"

#include "tools/devserver/lib/DevServerError.h"

#include <charconv>
#include <limits>

namespace kestrovan::devserver {
namespace {

// The whole text must be a number from least to most, both included. from_chars stops at the first
// character it cannot use, so comparing end with the end of the text refuses "5x"; it also takes
// no leading space or "+".
template <typename Number>
Number parseNumber(std::string_view text, Number least, Number most, std::string_view item) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < least ||
        value > most) {
        throw DevServerError("bad number in fault item \"" + std::string(item) + "\"");
    }
    return value;
}

// Kind::none doubles as "not set yet", so even the same kind given twice is refused. delay and
// times do not pass through here: they combine with any kind, and a repeated one overwrites the
// earlier value.
void setKind(Fault& fault, Fault::Kind kind, std::string_view item) {
    if (fault.kind != Fault::Kind::none) {
        throw DevServerError("a fault has at most one kind; \"" + std::string(item) + "\" is a second");
    }
    fault.kind = kind;
}

}  // namespace

Fault parseFault(std::string_view spec) {
    Fault fault;
    if (spec.empty()) {
        throw DevServerError("empty fault");
    }
    std::size_t start = 0;
    // For "status:503,times:2" the comma is at 10, so the first item is "status:503" and the next
    // starts at 11. The <= lets a trailing comma produce an empty last item, which is refused as
    // unknown.
    while (start <= spec.size()) {
        const std::size_t comma = spec.find(',', start);
        const std::string_view item =
            spec.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        const std::size_t colon = item.find(':');
        const std::string_view name = item.substr(0, colon);
        const std::string_view argument = colon == std::string_view::npos ? "" : item.substr(colon + 1);
        // Kept apart from argument because "drop" and "drop:" both have an empty argument, yet
        // only the first is accepted.
        const bool hasArgument = colon != std::string_view::npos;

        if (name == "status" && hasArgument) {
            setKind(fault, Fault::Kind::status, item);
            fault.status = parseNumber<int>(argument, 200, 599, item);
        } else if (name == "drop" && !hasArgument) {
            setKind(fault, Fault::Kind::drop, item);
        } else if (name == "drop-reply" && !hasArgument) {
            setKind(fault, Fault::Kind::dropReply, item);
        } else if (name == "malformed" && !hasArgument) {
            setKind(fault, Fault::Kind::malformedBody, item);
        } else if (name == "non-object" && !hasArgument) {
            setKind(fault, Fault::Kind::nonObjectBody, item);
        } else if (name == "oversized") {
            setKind(fault, Fault::Kind::oversizedBody, item);
            if (hasArgument) {
                fault.oversizedBytes = parseNumber<std::size_t>(argument, 16, std::size_t{1} << 30, item);
            }
        } else if (name == "delay" && hasArgument) {
            fault.delay = std::chrono::milliseconds(parseNumber<long>(argument, 0, 600'000, item));
        } else if (name == "times" && hasArgument) {
            fault.times = parseNumber<int>(argument, 1, std::numeric_limits<int>::max(), item);
        } else {
            throw DevServerError("unknown fault item \"" + std::string(item) + "\"");
        }
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }
    return fault;
}

std::pair<Endpoint, Fault> parseEndpointFault(std::string_view spec) {
    const auto equals = spec.find('=');
    // Without "=" the endpoint stays empty and the next line throws, so equals + 1 below is
    // computed from a real position.
    const auto endpoint = equals == std::string_view::npos ? std::nullopt : endpointFromName(spec.substr(0, equals));
    if (!endpoint) throw DevServerError("a fault is ENDPOINT=SPEC with a known endpoint, not " + std::string(spec));
    return {*endpoint, parseFault(spec.substr(equals + 1))};
}

}  // namespace kestrovan::devserver
