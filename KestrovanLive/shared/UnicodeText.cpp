/*
 * Decodes UTF-8 one step at a time and builds the text helpers on that decoder. Replacing and
 * trimming both advance by the length of each step, which is at least 1, so their loops end on
 * malformed input too. The two classifiers work on decoded code points, not on bytes.
 */
#include "KestrovanLive/shared/UnicodeText.h"

namespace kestrovan {

bool isWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

bool isLineBreak(char32_t c) {
    return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

Utf8Step decodeUtf8(std::string_view text, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) return {lead, 1, true};

    // Sequence length, payload bits of the lead byte, and the smallest value that needs
    // this many bytes (anything below is an overlong form).
    struct Form {
        std::size_t length;
        char32_t value;
        char32_t minimum;
    };
    Form form{};
    // Leads 0xC0 and 0xC1 are left out because they could only start overlong forms; 0x80 to 0xBF
    // are continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        form = {2, lead & 0x1Fu, 0x80};
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        form = {3, lead & 0x0Fu, 0x800};
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        form = {4, lead & 0x07u, 0x10000};
    } else {
        return {0xFFFD, 1, false};
    }
    const std::size_t length = form.length;
    char32_t value = form.value;
    const char32_t minimum = form.minimum;
    // The subtraction cannot wrap because pos is below the size. This check must come before the
    // loop, which reads up to length - 1 bytes past the lead.
    if (text.size() - pos < length) return {0xFFFD, 1, false};
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(pos + i);
        if ((next & 0xC0u) != 0x80u) return {0xFFFD, 1, false};
        // Each continuation byte adds six bits. For E2 82 AC the value goes from 0x2 to 0x82 to
        // 0x20AC.
        value = (value << 6) | (next & 0x3Fu);
    }
    // The lead byte alone does not rule these out: E0 80 80 decodes to 0, below the minimum 0x800,
    // and ED A0 80 gives the surrogate 0xD800.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {0xFFFD, 1, false};
    return {value, length, true};
}

std::string replaceIllFormedUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const Utf8Step step = decodeUtf8(text, pos);
        if (step.valid) {
            out.append(text, pos, step.length);
        } else {
            // These three bytes are U+FFFD in UTF-8. A text ending in the cut-off sequence E2 82
            // gets two of them, one per byte.
            out += "\xEF\xBF\xBD";
        }
        pos += step.length;
    }
    return out;
}

std::string_view trimWhiteSpace(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const Utf8Step step = decodeUtf8(text, begin);
        if (!step.valid || !isWhiteSpace(step.codePoint)) break;
        begin += step.length;
    }
    // Scan forward, remembering where the last non-space ended.
    std::size_t end = begin;
    for (std::size_t pos = begin; pos < text.size();) {
        const Utf8Step step = decodeUtf8(text, pos);
        pos += step.length;
        if (!step.valid || !isWhiteSpace(step.codePoint)) end = pos;
    }
    // For all-white text begin has reached the size and end equals it, so the result is empty. The
    // view points into the caller's storage and must not outlive it.
    return text.substr(begin, end - begin);
}

}  // namespace kestrovan
