#pragma once
// Small UTF-8 helpers for the texts the host hands in: white space and line breaks.
//
// White space here is the Unicode White_Space property: U+0009..U+000D, U+0020, U+0085,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F and U+3000. Line breaks
// are LF, CR, vertical tab, form feed, U+0085, U+2028 and U+2029 (CR LF counts as one).
// Bytes that are not well-formed UTF-8 are never white space.

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrovan {

/// True for the White_Space code points listed above.
bool isWhiteSpace(char32_t c);

/// True for the line-break code points listed above.
bool isLineBreak(char32_t c);

/// One decoded code point and the number of bytes it took. Ill-formed UTF-8 gives
/// `valid` false and a length of 1, so a scan moves on byte by byte.
struct Utf8Step {
    char32_t codePoint;
    std::size_t length;
    bool valid;
};

/// Decodes the code point that starts at `text[pos]` (`pos` < size). Overlong forms,
/// surrogates, values above U+10FFFF and truncated sequences are ill-formed.
Utf8Step decodeUtf8(std::string_view text, std::size_t pos);

/// `text` with every byte of ill-formed UTF-8 replaced by U+FFFD.
std::string replaceIllFormedUtf8(std::string_view text);

/// `text` without white space at its start and end.
std::string_view trimWhiteSpace(std::string_view text);

}  // namespace kestrovan
