/*
 * Gathers facts about the machine from uname, os-release text and DMI files, and cleans them into
 * short single lines. measure reads the sources one after another and falls back field by field
 * when one is missing or empty. current measures on first use and hands out that same result
 * afterwards.
 */
#include "KestrovanLive/platform/device/DeviceFacts.h"

#include "KestrovanLive/platform/files/SmallFile.h"

#include <sys/utsname.h>

#include <optional>

namespace kestrovan {

namespace {

/// Longest fact kept, in bytes; files are read no further than this.
constexpr std::size_t kMaxFactBytes = 256;
constexpr std::size_t kMaxOsReleaseBytes = 64 * 1024;

/// The first line of `text` without control characters and surrounding spaces, cut to
/// kMaxFactBytes.
std::string cleanFact(std::string_view text) {
    text = text.substr(0, text.find_first_of("\r\n"));
    std::string out;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up are kept, so UTF-8 text survives. The unsigned conversion matters: as
        // negative chars they would fail the first test.
        if (u >= 0x20 && u != 0x7F) out.push_back(c);
    }
    const auto first = out.find_first_not_of(' ');
    // Empty or all-space text becomes an empty string, which lets callers apply their fallback.
    if (first == std::string::npos) return {};
    out = out.substr(first, out.find_last_not_of(' ') - first + 1);
    if (out.size() > kMaxFactBytes) {
        // The byte at cut is the first one dropped. If it is a UTF-8 continuation byte, the cut
        // moves back to the character's lead byte: a two-byte character at 255 and 256 moves it
        // from 256 to 255, dropping the character whole.
        std::size_t cut = kMaxFactBytes;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;  // not mid-character
        out.resize(cut);
        out.erase(out.find_last_not_of(' ') + 1);  // a cut just after a space
    }
    return out;
}

std::string factOr(const std::string& value, std::string_view fallback) {
    return value.empty() ? std::string(fallback) : value;
}

// Undoes the shell-style quoting of one value. A malformed value sets ok to false and the caller
// skips the assignment; an empty value is valid.
std::string unquote(std::string_view value, bool& ok) {
    ok = true;
    if (value.empty()) return {};
    const char quote = value.front();
    if (quote != '"' && quote != '\'') {
        // A bare value must not hold spaces or quotes.
        if (value.find_first_of(" \t\"'\\`$") != std::string_view::npos) ok = false;
        return std::string(value);
    }
    // The size check catches a lone quote, which would otherwise count as its own closing quote.
    if (value.size() < 2 || value.back() != quote) {
        ok = false;
        return {};
    }
    const std::string_view inner = value.substr(1, value.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < inner.size(); ++i) {
        // A backslash escapes only inside double quotes and only before a double quote, backslash,
        // dollar sign or backtick. Before other characters, such as n, it stays in the value.
        if (quote == '"' && inner[i] == '\\' && i + 1 < inner.size() &&
            std::string_view("\"\\$`").find(inner[i + 1]) != std::string_view::npos) {
            out.push_back(inner[++i]);
        } else {
            out.push_back(inner[i]);
        }
    }
    return out;
}

}  // namespace

// Takes the text line by line and skips blank lines, comments and malformed assignments without
// giving up on the rest. When a key occurs twice, the later valid value wins.
std::map<std::string, std::string> parseOsRelease(std::string_view text) {
    std::map<std::string, std::string> values;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (line.empty() || line.front() == '#') continue;
        const auto eq = line.find('=');
        if (eq == std::string_view::npos || eq == 0) continue;
        const std::string_view key = line.substr(0, eq);
        if (key.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") !=
            std::string_view::npos) {
            continue;
        }
        bool ok = false;
        // Splits at the first equals sign, so A=b=c gives the key A and the value b=c.
        std::string value = unquote(line.substr(eq + 1), ok);
        if (ok) values[std::string(key)] = std::move(value);
    }
    return values;
}

DeviceFacts DeviceFacts::measure(const DeviceFactSources& sources) {
    DeviceFacts facts;

    utsname names{};
    if (::uname(&names) == 0) {
        facts.kernelRelease = cleanFact(names.release);
        facts.machine = cleanFact(names.machine);
    }
    facts.machine = factOr(facts.machine, unknown);

    std::map<std::string, std::string> release;
    // The files are alternatives in order of preference: the first readable one is used, even if
    // it yields no values, and they are not merged.
    for (const auto& file : sources.osReleaseFiles) {
        if (auto text = readFilePrefix(file, kMaxOsReleaseBytes)) {
            release = parseOsRelease(*text);
            break;
        }
    }
    // A missing key and a value that cleans to nothing both come out empty, so both lead to the
    // same fallbacks.
    auto variable = [&](const char* key) {
        const auto it = release.find(key);
        return it == release.end() ? std::string() : cleanFact(it->second);
    };
    facts.osName = factOr(variable("NAME"), "Linux");
    // The version comes from VERSION_ID, then VERSION, then the kernel release, which is why uname
    // is called first.
    facts.osVersion = variable("VERSION_ID");
    if (facts.osVersion.empty()) facts.osVersion = variable("VERSION");
    if (facts.osVersion.empty()) facts.osVersion = facts.kernelRelease;

    auto dmi = [&](const char* name) {
        // Asks for up to 1024 bytes, more than the 256 kept, since cleaning can remove characters
        // before the length limit applies.
        const auto text = readFilePrefix(sources.dmiFolder / name, kMaxFactBytes * 4);
        return factOr(text ? cleanFact(*text) : std::string(), unknown);
    };
    facts.model = dmi("product_name");
    facts.manufacturer = dmi("sys_vendor");
    return facts;
}

const DeviceFacts& DeviceFacts::current() {
    // The language initialises this once even when several threads call together; later changes to
    // the sources are not picked up.
    static const DeviceFacts facts = measure();
    return facts;
}

}  // namespace kestrovan
