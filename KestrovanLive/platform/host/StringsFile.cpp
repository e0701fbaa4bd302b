/*
 * Turns the raw bytes of a strings table into a map in two passes. toUtf8 first brings the input
 * to well-formed UTF-8, so that Reader can work byte by byte with ASCII tests alone.
 * StringsFile::parse then drives Reader through key, optional value and semicolon, and stops at
 * the first thing that does not fit, keeping the entries finished by then. Escapes are decoded
 * while a quoted text is read and go through the same appendUtf8 as the UTF-16 input, which keeps
 * the results well-formed too.
 */
#include "KestrovanLive/platform/host/StringsFile.h"

#include <cstdint>
#include <optional>

namespace kestrovan {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Appends one code point as one to four bytes. U+00E9, for example, takes the two-byte branch:
// 0xC0 | 3 gives C3 and 0x80 | 0x29 gives A9. Surrogates are swapped for U+FFFD first, since UTF-8
// has no valid form for them.
void appendUtf8(std::string& out, char32_t c) {
    if (c >= 0xD800 && c <= 0xDFFF) c = kReplacement;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c <= 0x10FFFF) {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        // Recurses once at most, because U+FFFD itself fits the three-byte branch.
        appendUtf8(out, kReplacement);
    }
}

// Length of the well-formed UTF-8 sequence at `pos`, or 0 when it is ill-formed.
std::size_t wellFormedLength(std::string_view text, std::size_t pos) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = at(pos);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;  // bounds of the second byte, which rule out overlong forms,
    unsigned char high = 0xBF; // surrogates and values above U+10FFFF
    // C0 and C1 are left out because they could only start overlong forms of ASCII characters.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // For example, E0 80 AF would be an overlong "/"; its second byte 80 lies below A0, so it
        // is refused.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // Must come before the reads below, which would otherwise run past the end on a sequence cut
    // short. The subtraction cannot wrap because callers pass a pos inside the text.
    if (text.size() - pos < length) return 0;
    if (at(pos + 1) < low || at(pos + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if ((at(pos + i) & 0xC0) != 0x80) return 0;
    }
    return length;
}

// The text as well-formed UTF-8, whatever encoding its byte-order mark names.
std::string toUtf8(std::string_view bytes) {
    std::string out;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() >= 2 && ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF))) {
        const bool little = byte(0) == 0xFF;
        const auto unit = [&](std::size_t i) -> char32_t {
            return little ? static_cast<char32_t>(byte(i) | (byte(i + 1) << 8))
                          : static_cast<char32_t>((byte(i) << 8) | byte(i + 1));
        };
        out.reserve(bytes.size());
        // Starts after the byte-order mark and takes whole two-byte units; a single odd byte at
        // the end is dropped.
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
            const char32_t u = unit(i);
            if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
                const char32_t next = unit(i + 2);
                if (next >= 0xDC00 && next <= 0xDFFF) {
                    // Each half carries ten bits. For D83D DE00: 0x3D << 10 is 0xF400, plus 0x200
                    // and 0x10000 gives U+1F600.
                    appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00));
                    // Steps over the low half; the loop's own increment steps over the high one.
                    i += 2;
                    continue;
                }
            }
            appendUtf8(out, u);  // unpaired surrogates become U+FFFD
        }
        return out;
    }
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    out.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t length = wellFormedLength(bytes, pos);
        if (length == 0) {
            appendUtf8(out, kReplacement);
            // Moves on by one byte only, so a good character right after a broken sequence
            // survives: E2 41 becomes U+FFFD followed by "A".
            ++pos;
        } else {
            out.append(bytes, pos, length);
            pos += length;
        }
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isUnquotedChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
}

// A cursor over the (well-formed UTF-8) text; every read reports a fault as false/none.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    bool atEnd() const { return pos_ >= text_.size(); }
    // Does no bounds check, so callers must rule out atEnd() first.
    char peek() const { return text_[pos_]; }
    void advance() { ++pos_; }

    // Skips white space and comments; false on an unterminated block comment.
    bool skipSpace() {
        while (!atEnd()) {
            const char c = peek();
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
                ++pos_;
            } else if (text_.substr(pos_, 2) == "//") {
                const std::size_t end = text_.find_first_of("\r\n", pos_);
                pos_ = end == std::string_view::npos ? text_.size() : end;
            } else if (text_.substr(pos_, 2) == "/*") {
                const std::size_t end = text_.find("*/", pos_ + 2);
                if (end == std::string_view::npos) return false;
                pos_ = end + 2;
            } else {
                break;
            }
        }
        return true;
    }

    std::optional<std::string> readString() {
        if (atEnd()) return std::nullopt;
        if (peek() == '"') return readQuoted();
        // Comments are recognised only between tokens, so slashes inside a word belong to it: a//b
        // is one word. An empty word is a fault, while an empty quoted text is a valid string.
        std::string word;
        while (!atEnd() && isUnquotedChar(peek())) word += text_[pos_++];
        if (word.empty()) return std::nullopt;
        return word;
    }

private:
    std::optional<std::string> readQuoted() {
        ++pos_;  // opening quote
        std::string out;
        while (true) {
            if (atEnd()) return std::nullopt;
            const char c = text_[pos_++];
            if (c == '"') return out;
            if (c != '\\') {
                // Characters beyond ASCII pass through byte by byte; none of their UTF-8 bytes can
                // equal a quote or a backslash.
                out += c;
                continue;
            }
            if (atEnd()) return std::nullopt;
            const char e = text_[pos_++];
            switch (e) {
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case 'a': out += '\a'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'v': out += '\v'; break;
                case 'u':
                case 'U': {
                    const auto unit = readHex4();
                    if (!unit) return std::nullopt;
                    appendUtf8(out, joinSurrogates(*unit));
                    break;
                }
                default:
                    if (e >= '0' && e <= '7') {
                        char32_t value = static_cast<char32_t>(e - '0');
                        // Takes up to two more digits, and the result is a code point, not a raw
                        // byte: \351 is 3*64 + 5*8 + 1 = 233, which is U+00E9 and is stored as two
                        // bytes.
                        for (int i = 0; i < 2 && !atEnd() && peek() >= '0' && peek() <= '7'; ++i) {
                            value = value * 8 + static_cast<char32_t>(text_[pos_++] - '0');
                        }
                        appendUtf8(out, value);
                    } else {
                        out += e;  // \" \\ \' and any other character stand for themselves
                    }
            }
        }
    }

    std::optional<char32_t> readHex4() {
        // Exactly four digits are needed; a shorter or non-hexadecimal run makes the whole quoted
        // text fail, which ends the parse.
        if (text_.size() - pos_ < 4) return std::nullopt;
        char32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const int d = hexValue(text_[pos_ + static_cast<std::size_t>(i)]);
            if (d < 0) return std::nullopt;
            value = value * 16 + static_cast<char32_t>(d);
        }
        pos_ += 4;
        return value;
    }

    // A high surrogate followed by an escaped low surrogate makes one code point; any other
    // surrogate is unpaired (and becomes U+FFFD when appended).
    char32_t joinSurrogates(char32_t unit) {
        if (unit < 0xD800 || unit > 0xDBFF) return unit;
        // The cursor already stands behind the first escape's digits. What follows is only looked
        // at, and is consumed just when it proves to be a low surrogate; otherwise it stays to be
        // read as ordinary text or as an escape of its own.
        const std::string_view rest = text_.substr(pos_);
        if (rest.size() >= 6 && rest[0] == '\\' && (rest[1] == 'u' || rest[1] == 'U')) {
            char32_t low = 0;
            for (std::size_t i = 2; i < 6; ++i) {
                const int d = hexValue(rest[i]);
                if (d < 0) return unit;
                low = low * 16 + static_cast<char32_t>(d);
            }
            if (low >= 0xDC00 && low <= 0xDFFF) {
                pos_ += 6;
                return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            }
        }
        return unit;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

StringsFile StringsFile::parse(std::string_view bytes) {
    // Reader keeps only a view, so this converted text has to outlive it.
    const std::string text = toUtf8(bytes);
    Reader reader(text);
    StringsFile file;
    const auto fault = [&] {
        file.complete = false;
        return file;
    };
    while (true) {
        if (!reader.skipSpace()) return fault();
        // The one place where the text may end without a fault. An end anywhere else clears
        // complete, so even the last entry needs its semicolon.
        if (reader.atEnd()) return file;
        auto key = reader.readString();
        if (!key || !reader.skipSpace() || reader.atEnd()) return fault();
        std::optional<std::string> value;
        if (reader.peek() == '=') {
            reader.advance();
            if (!reader.skipSpace()) return fault();
            value = reader.readString();
            if (!value || !reader.skipSpace() || reader.atEnd()) return fault();
        } else {
            // Copied, not moved, because the key is still needed for the insertion below.
            value = *key;
        }
        if (reader.peek() != ';') return fault();
        reader.advance();
        // Reached only after the semicolon, so a half-read entry never gets in: "a" = "1"; "b" =
        // "2" without a final semicolon keeps just "a".
        file.entries.insert_or_assign(std::move(*key), std::move(*value));
    }
}

}  // namespace kestrovan
