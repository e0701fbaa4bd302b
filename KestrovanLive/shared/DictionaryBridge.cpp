/*
 * Converts a host's JSON-like map into a configuration record and a finished result back into such
 * a map. The reading side rests on small typed readers that answer with none for a missing or
 * mistyped entry, so the fallback is chosen where each value is used. The configuration is first
 * constructed with the options the constructor takes, then completed through setters for those it
 * does not. Key texts and colours pass through their own cleaners on the way in. No state is kept
 * between calls.
 */
#include "KestrovanLive/shared/DictionaryBridge.h"

#include "KestrovanLive/shared/UnicodeText.h"

#include <cstdint>
#include <limits>

namespace kestrovan {
namespace {

// Typed reads of one map entry; a missing key or a value of another type gives none.

const Value* entry(const Value& map, std::string_view key) {
    // Anything but a map reads as a map without entries. The returned pointer aims into `map` and
    // holds only while that map lives unchanged. A key that is present with a null value still
    // gives a pointer, which lets `config` tell an explicit null from a missing key.
    if (!map.is_object()) return nullptr;
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &*it;
}

std::optional<bool> readBool(const Value& map, std::string_view key) {
    const Value* v = entry(map, key);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

std::optional<std::int64_t> readInteger(const Value& map, std::string_view key) {
    const Value* v = entry(map, key);
    if (!v) return std::nullopt;
    // Unsigned numbers are handled first because their range must be checked before the
    // conversion: 9223372036854775808 gives none, while a bare cast would turn it negative.
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v->is_number_integer()) return v->get<std::int64_t>();
    return std::nullopt;
}

// The view points into the map's own text and is not a copy, so a caller that keeps the text
// beyond the map's life must copy it, as `config` does for the service and subject.
std::optional<std::string_view> readText(const Value& map, std::string_view key) {
    const Value* v = entry(map, key);
    if (!v || !v->is_string()) return std::nullopt;
    return std::string_view(v->get_ref<const std::string&>());
}

// A text that must not be empty: "" reads as absent.
std::optional<std::string> readNonEmptyText(const Value& map, std::string_view key) {
    const auto text = readText(map, key);
    if (!text || text->empty()) return std::nullopt;
    return std::string(*text);
}

Color readColor(const Value& map, std::string_view key, Color fallback) {
    // A missing entry, a value that is not text and a text that is no colour all end at
    // `fallback`, since `parseColor` passes an absent text on as none.
    return DictionaryBridge::parseColor(readText(map, key)).value_or(fallback);
}

// Only `text` is folded, so `lower` must already be in lower case; a capital letter there could
// never match. Bytes outside A-Z are compared unchanged.
bool equalsIgnoringAsciiCase(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char folded = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (folded != lower[i]) return false;
    }
    return true;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // The -1 marks a character that is no digit; the caller must test for it before using the
    // result as a number.
    return -1;
}

// Reads `digits` as an unsigned 32-bit hexadecimal number, with an optional sign in front.
// A "-" is accepted only when the value it negates is zero, as unsigned parsers do.
std::optional<std::uint32_t> parseUnsignedHex(std::string_view digits) {
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // Eight digits of four bits each fill 32 bits exactly, so this limit keeps the loop below from
    // overflowing. Leading zeros count towards it, and a sign with nothing after it is refused
    // here.
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : digits) {
        const int d = hexDigit(c);
        if (d < 0) return std::nullopt;
        value = value * 16 + static_cast<std::uint32_t>(d);
    }
    if (negative && value != 0) return std::nullopt;
    return value;
}

SecurityConfig securityRecord(const Value& map) {
    SecurityConfig security = SecurityConfig::defaults();
    // The key source changes only together with a usable key. If nothing is left after cleaning,
    // the record stays entirely as the defaults made it.
    if (auto key = DictionaryBridge::cleanKeyText(readText(map, "integratorPublicKeyB64"))) {
        security.publicKeySource = SecurityConfig::KeySource::integrator;
        security.integratorPublicKeyB64 = std::move(key);
    }
    return security;
}

}  // namespace

KestrovanConfig DictionaryBridge::config(const Value& from) { return config(from, *HostBundle::main()); }

KestrovanConfig DictionaryBridge::config(const Value& from, const HostBundle& bundle) {
    const Value& map = from;  // not a map: every read below gives none
    // Serves only as a source of fallback values, so service and subject are left empty here; the
    // real ones are read from the map below.
    KestrovanConfig defaults = KestrovanConfig::defaults("", "");

    // Protection is on unless the map says an explicit false. In that case the security record is
    // left out altogether and "integratorPublicKeyB64" is not read.
    const bool protect = readBool(map, "responseEncryption").value_or(true);
    // The arguments follow the constructor's order, where many neighbours share a type, so a
    // swapped pair would still compile. The literal fallbacks repeat those of
    // `KestrovanConfig::defaults`; change both together. Options without a key here, such as
    // `maxFrames` and the frame sizes, come straight from `defaults`.
    KestrovanConfig config(
        std::string(readText(map, "baseUrl").value_or("")), std::string(readText(map, "subjectId").value_or("")),
        defaults.encryptedResultOnly(), readBool(map, "returnImagesOnly").value_or(true),
        protect ? std::optional<SecurityConfig>(securityRecord(map)) : std::nullopt,
        defaults.livenessMode(), readInteger(map, "actionCount").value_or(3),
        readBool(map, "activeIllumination").value_or(true), defaults.maxFrames(),
        readBool(map, "submitToServer").value_or(true), readBool(map, "showConsentScreen").value_or(false),
        readBool(map, "requireLocation").value_or(false), readNonEmptyText(map, "termsUrl"),
        readNonEmptyText(map, "helpUrl"), defaults.forceVisionEngine(),
        readBool(map, "requireDepth").value_or(false), defaults.debugPose(),
        readBool(map, "diagnostics").value_or(true), defaults.selfieSpec(), defaults.actionSpec(),
        defaults.echoFrameSpec(), readBool(map, "showBranding").value_or(true),
        readColor(map, "brandColor", defaults.brandColor()), readColor(map, "pageColor", defaults.pageColor()),
        readColor(map, "cardColor", defaults.cardColor()), readColor(map, "stageColor", defaults.stageColor()),
        readColor(map, "successColor", defaults.successColor()),
        readColor(map, "errorColor", defaults.errorColor()), defaults.titleSize(), defaults.hintSize());

    const auto mode = readText(map, "livenessMode");
    // "Passive" and "PASSIVE" both select the passive mode, while a missing, mistyped or unknown
    // mode ends in the active one.
    config.setLivenessMode(mode && equalsIgnoringAsciiCase(*mode, "passive") ? LivenessMode::passive
                                                                                : LivenessMode::active);
    config.setRecordVideo(readBool(map, "recordVideo").value_or(false));
    config.setPartnerName(readNonEmptyText(map, "partnerName"));

    // null removes the link; a non-empty text replaces it; anything else keeps the default.
    if (const Value* policy = entry(map, "privacyPolicyUrl"); policy && policy->is_null()) {
        config.setPrivacyPolicyURL(std::nullopt);
    } else if (auto url = readNonEmptyText(map, "privacyPolicyUrl")) {
        config.setPrivacyPolicyURL(std::move(url));
    }

    if (const auto logo = readNonEmptyText(map, "partnerLogo")) config.setPartnerLogo(bundle.imageNamed(*logo));
    config.setLanguage(readNonEmptyText(map, "language"));
    if (const Value* strings = entry(map, "strings")) config.setStrings(textEntries(*strings));

    if (const Value* guide = entry(map, "guideColors"); guide && guide->is_object()) {
        const GuideColors base = GuideColors::defaultSet();
        // The accent alone gets no fallback, because its absence has a meaning of its own: the
        // brand colour is used. The other five fall back one by one, so a map holding just "ink"
        // changes only the line colour.
        config.setGuideColors(GuideColors(parseColor(readText(*guide, "accent")),
                                          readColor(*guide, "skin", base.skin), readColor(*guide, "ink", base.ink),
                                          readColor(*guide, "face", base.face),
                                          readColor(*guide, "track", base.track),
                                          readColor(*guide, "background", base.background)));
    }
    return config;
}

Value DictionaryBridge::resultDict(const KestrovanResult& result) {
    Value dict = Value::object();
    dict["outcome"] = result.outcome();
    dict["is_live"] = result.isLive();
    // Set to an array up front so that a result without frames still carries an empty list under
    // this key.
    dict["liveliness_images"] = Value::array();
    for (const auto& image : result.frameImagesB64()) dict["liveliness_images"].push_back(image);
    if (result.score()) dict["score"] = *result.score();
    const auto put = [&](const char* key, const std::optional<std::string>& value) {
        // An absent value writes no key at all instead of a null, so the host can test for the key
        // itself.
        if (value) dict[key] = *value;
    };
    put("error_code", result.errorCode());
    put("subject_id", result.subjectId());
    put("request_id", result.requestId());
    put("selfie_image", result.selfieImageB64());
    put("encrypted_payload", result.encryptedPayload());
    put("payload_json", result.payloadJson());
    return dict;
}

// Works in two passes, because marker lines can be recognised only while the line breaks still
// stand. The lines "-----BEGIN PUBLIC KEY-----", "AB C", "DE==" and "-----END PUBLIC KEY-----"
// first join to "AB CDE==" and then become "ABCDE==".
std::optional<std::string> DictionaryBridge::cleanKeyText(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    // Ill-formed bytes could otherwise join into white space once what separates them is gone.
    const std::string input = replaceIllFormedUtf8(*text);

    // Keep the lines that are not PEM markers, joined with nothing between them.
    std::string joined;
    const auto takeLine = [&](std::string_view line) {
        // Trimming serves the test only; the line is added untrimmed, as the second pass removes
        // its spaces anyway. A line shorter than five characters is compared at its own length and
        // kept.
        if (trimWhiteSpace(line).substr(0, 5) != "-----") joined += line;
    };
    std::size_t lineStart = 0;
    const std::string_view source = input;
    for (std::size_t pos = 0; pos < source.size();) {
        const Utf8Step step = decodeUtf8(source, pos);
        if (step.valid && isLineBreak(step.codePoint)) {
            takeLine(source.substr(lineStart, pos - lineStart));
            pos += step.length;
            lineStart = pos;
        } else {
            pos += step.length;
        }
    }
    // The last line has no break after it, so the loop has not taken it yet. After a final break
    // this slice is empty and adds nothing.
    takeLine(source.substr(lineStart));

    std::string cleaned;
    cleaned.reserve(joined.size());
    for (std::size_t pos = 0; pos < joined.size();) {
        const Utf8Step step = decodeUtf8(joined, pos);
        // Copies the whole encoded character, not one byte. Validity needs no test here: the input
        // was repaired above and cut only at character boundaries.
        if (!isWhiteSpace(step.codePoint)) cleaned.append(joined, pos, step.length);
        pos += step.length;
    }
    if (cleaned.empty()) return std::nullopt;
    return cleaned;
}

std::optional<Color> DictionaryBridge::parseColor(std::optional<std::string_view> text) {
    if (!text || text->size() != 7 || text->front() != '#') return std::nullopt;
    const auto value = parseUnsignedHex(text->substr(1));
    if (!value) return std::nullopt;
    // "#0C8040" gives 12 / 255, 128 / 255 and 64 / 255, about 0.047, 0.502 and 0.251.
    const auto channel = [&](int shift) { return static_cast<double>((*value >> shift) & 0xFFu) / 255.0; };
    return Color::srgb(channel(16), channel(8), channel(0));
}

std::map<std::string, std::string> DictionaryBridge::textEntries(const Value& map) {
    std::map<std::string, std::string> entries;
    if (!map.is_object()) return entries;
    for (const auto& [key, value] : map.items()) {
        // An empty text is kept as an override, unlike the options read through
        // `readNonEmptyText`.
        if (value.is_string()) entries.insert_or_assign(key, value.get<std::string>());
    }
    return entries;
}

}  // namespace kestrovan
