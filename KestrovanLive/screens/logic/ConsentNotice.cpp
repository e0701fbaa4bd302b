/*
 * Builds the consent text from the configured partner name, trimmed at both ends, or takes the
 * generic text when trimming leaves nothing.
 */
#include "KestrovanLive/screens/logic/ConsentNotice.h"

#include "KestrovanLive/shared/Localization.h"
#include "KestrovanLive/shared/UnicodeText.h"

#include <string_view>

namespace kestrovan {
namespace {

bool trimmable(char32_t c) { return isWhiteSpace(c) && !isLineBreak(c); }

}  // namespace

std::string noticePartnerName(const KestrovanConfig& config) {
    const std::string_view name = config.partnerName() ? std::string_view(*config.partnerName()) : std::string_view();
    std::size_t begin = 0;
    while (begin < name.size()) {
        const Utf8Step step = decodeUtf8(name, begin);
        // A byte sequence that does not decode counts as content, so it ends the trimming and
        // stays in the name.
        if (!step.valid || !trimmable(step.codePoint)) break;
        begin += step.length;
    }
    // The end of the last code point that stays.
    std::size_t end = begin;
    // Runs forward because code points are decoded from their first byte. For "A B " the end stops
    // at 3, which keeps the inner space.
    for (std::size_t pos = begin; pos < name.size();) {
        const Utf8Step step = decodeUtf8(name, pos);
        pos += step.length;
        if (!step.valid || !trimmable(step.codePoint)) end = pos;
    }
    return std::string(name.substr(begin, end - begin));
}

std::string consentNoticeText(const KestrovanConfig& config) {
    const std::string name = noticePartnerName(config);
    if (name.empty()) return localized("consent_notice_generic");
    std::string text = localized("consent_notice");
    constexpr std::string_view placeholder = "{0}";
    // The search resumes behind the inserted name, so a name that itself contains "{0}" is not
    // expanded again and the loop ends.
    for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + name.size()))
        text.replace(at, placeholder.size(), name);
    return text;
}

}  // namespace kestrovan
