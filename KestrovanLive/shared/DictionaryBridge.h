#pragma once
// Conversion between the library's records and the key-value dictionaries of hosts that
// cannot build them (the view controller's `config(from:)` and `resultDict(_:)`).

#include "KestrovanLive/platform/host/HostBundle.h"
#include "KestrovanLive/platform/value/Value.h"
#include "KestrovanLive/shared/Color.h"
#include "KestrovanLive/shared/KestrovanConfig.h"
#include "KestrovanLive/shared/KestrovanResult.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kestrovan {

/// Pure conversions; none fails. A dictionary value counts only when it has the expected
/// JSON type: Boolean, integer that fits a signed 64-bit integer (not a float, not a
/// Boolean), text, or map. Anything else, like a missing key, gives the default.
struct DictionaryBridge {
    DictionaryBridge() = delete;

    /// The configuration described by the map `from`, read key by key ("responseEncryption",
    /// "baseUrl", "subjectId", "returnImagesOnly", "integratorPublicKeyB64", "actionCount",
    /// "activeIllumination", "submitToServer", "showConsentScreen", "requireLocation",
    /// "termsUrl", "helpUrl", "requireDepth", "diagnostics", "showBranding", "brandColor",
    /// "livenessMode", "recordVideo", "partnerName", "privacyPolicyUrl", "partnerLogo",
    /// "language", "strings", "pageColor", "cardColor", "stageColor", "successColor",
    /// "errorColor", "guideColors") over `KestrovanConfig::defaults("", "")`. A `from` that
    /// is not a map reads as an empty one. "partnerLogo" names an image asset of `bundle`.
    static KestrovanConfig config(const Value& from, const HostBundle& bundle);
    /// The same with the host's main bundle.
    static KestrovanConfig config(const Value& from);

    /// The result as a map: "outcome", "is_live", "liveliness_images", then "score",
    /// "error_code", "subject_id", "request_id", "selfie_image", "encrypted_payload" and
    /// "payload_json" when present. `rawJson` and `assurance` are left out.
    static Value resultDict(const KestrovanResult& result);

    /// A public key pasted as a PEM block or as wrapped base64, as one base64 line: the text
    /// is split at line breaks, lines that begin (after trimming) with "-----" are dropped,
    /// the rest is joined and every white-space character removed (see UnicodeText.h for
    /// both sets); ill-formed UTF-8 bytes become U+FFFD. Absent, or nothing left, gives none.
    static std::optional<std::string> cleanKeyText(std::optional<std::string_view> text);

    /// "#" followed by exactly six hexadecimal digits as an opaque sRGB colour. The six
    /// characters are read the way an unsigned 32-bit parser reads them: a leading "+" is
    /// accepted ("#+12345" is 0x012345), a leading "-" only before a value of zero
    /// ("#-00000" is black, "#-12345" is no colour). No short form, alpha or colour names.
    static std::optional<Color> parseColor(std::optional<std::string_view> text);

    /// The text-valued entries of a map, as overrides by text key; entries of other types
    /// are dropped. Not a map gives an empty result.
    static std::map<std::string, std::string> textEntries(const Value& map);
};

}  // namespace kestrovan
