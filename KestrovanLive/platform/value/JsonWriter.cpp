#include "KestrovanLive/platform/value/JsonWriter.h"

#include "KestrovanLive/platform/runtime/CpuFeatures.h"
#include "KestrovanLive/platform/value/StringGrowth.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace kestrovan {
namespace {

constexpr auto kReplace = nlohmann::json::error_handler_t::replace;

// Whether a byte is written as it is in every text: printable ASCII but '"' and '\'.
constexpr bool plainByte(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

// The blocks below find the bytes that need care in few steps, without a comparison per
// kind: flipping bit 1 maps '"' (0x22) to 0x20 and keeps the bytes below 0x20 below it, so,
// signed (the bytes from 0x80 up are negative), (x ^ 2) - 0x21 with saturation is negative
// for all of them but '\', whose x ^ '\' is 0. Over a block, the sign bits are or-ed and
// the x ^ '\' kept at their smallest, and both are looked at once per block.

#if defined(__x86_64__) || defined(__i386__)
// The running state over 64-byte steps: or-ed sign bits, smallest x ^ '\'.
struct Scan512 {
    __m512i signs;
    __m512i least;
};

__attribute__((target("avx512bw"))) inline void step512(Scan512& s, const unsigned char* at) {
    const __m512i v = _mm512_loadu_si512(at);
    s.signs = _mm512_or_si512(s.signs, _mm512_subs_epi8(_mm512_xor_si512(v, _mm512_set1_epi8(0x02)),
                                                        _mm512_set1_epi8(0x21)));
    s.least = _mm512_min_epu8(s.least, _mm512_xor_si512(v, _mm512_set1_epi8('\\')));
}

__attribute__((target("avx512bw"))) inline bool clean512(const Scan512& a, const Scan512& b) {
    const __m512i signs = _mm512_or_si512(a.signs, b.signs);
    const __m512i least = _mm512_min_epu8(a.least, b.least);
    return (_mm512_movepi8_mask(signs) | _mm512_testn_epi8_mask(least, least)) == 0;
}

// Whether p[0, n) is plain, for n of at least 64: 64 bytes a step, two running states.
__attribute__((target("avx512bw"))) bool plainAvx512(const unsigned char* p, std::size_t n) {
    Scan512 a{_mm512_setzero_si512(), _mm512_set1_epi8(-1)};
    Scan512 b = a;
    std::size_t i = 0;
    for (; i + 256 <= n; i += 256) {
        step512(a, p + i);
        step512(b, p + i + 64);
        step512(a, p + i + 128);
        step512(b, p + i + 192);
        if ((i & 1023) == 768 && !clean512(a, b)) return false;
    }
    for (; i + 64 <= n; i += 64) step512(a, p + i);
    step512(b, p + n - 64);  // the last 64 bytes, overlapping what was read
    return clean512(a, b);
}

// Per byte value below 0x80, 0x80 where it needs care; looked up by the low seven bits, so
// that one or over the looked-up bytes and the bytes themselves has a sign bit for every
// byte that needs care (the bytes from 0x80 up carry their own).
constexpr auto kCareTable = [] {
    std::array<unsigned char, 128> table{};
    for (unsigned c = 0; c < 128; ++c) table[c] = plainByte(static_cast<unsigned char>(c)) ? 0 : 0x80;
    return table;
}();

#define KV_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))

KV_VBMI inline __m512i careOf(__m512i acc, __m512i v, __m512i low, __m512i high) {
    return _mm512_ternarylogic_epi64(acc, v, _mm512_permutex2var_epi8(low, v, high), 0xFE);  // acc | v | care
}

KV_VBMI inline __m512i care512(__m512i acc, const unsigned char* at, __m512i low, __m512i high) {
    return careOf(acc, _mm512_loadu_si512(at), low, high);
}

// Whether p[0, n) is plain, for n of at least 64, by table look-ups: two operations per 64 bytes.
KV_VBMI bool plainVbmi(const unsigned char* p, std::size_t n) {
    const __m512i low = _mm512_loadu_si512(kCareTable.data());
    const __m512i high = _mm512_loadu_si512(kCareTable.data() + 64);
    __m512i a = _mm512_setzero_si512();
    __m512i b = a;
    std::size_t i = 0;
    for (; i + 256 <= n; i += 256) {
        a = care512(a, p + i, low, high);
        b = care512(b, p + i + 64, low, high);
        a = care512(a, p + i + 128, low, high);
        b = care512(b, p + i + 192, low, high);
        if ((i & 4095) == 3840 && _mm512_movepi8_mask(_mm512_or_si512(a, b)) != 0) return false;
    }
    for (; i + 64 <= n; i += 64) a = care512(a, p + i, low, high);
    b = care512(b, p + n - 64, low, high);  // the last 64 bytes, overlapping what was read
    return _mm512_movepi8_mask(_mm512_or_si512(a, b)) == 0;
}

// Whether p[0, n) is plain, for n below 64: one masked load, which reads nothing past n.
KV_VBMI bool plainShortVbmi(const unsigned char* p, std::size_t n) {
    const __m512i low = _mm512_loadu_si512(kCareTable.data());
    const __m512i high = _mm512_loadu_si512(kCareTable.data() + 64);
    const __mmask64 mask = (__mmask64{1} << n) - 1;
    const __m512i care = careOf(_mm512_setzero_si512(), _mm512_maskz_loadu_epi8(mask, p), low, high);
    return (_mm512_movepi8_mask(care) & mask) == 0;
}

// Copies p[0, n) to out and tells whether it is plain, for n of at least 64: the look of
// plainVbmi on the way. The stores are aligned to cache lines but the first and the last,
// which overlap their neighbours.
KV_VBMI bool copyPlainVbmi(char* out, const unsigned char* p, std::size_t n) {
    const __m512i low = _mm512_loadu_si512(kCareTable.data());
    const __m512i high = _mm512_loadu_si512(kCareTable.data() + 64);
    const __m512i first = _mm512_loadu_si512(p);
    _mm512_storeu_si512(out, first);
    __m512i a = careOf(_mm512_setzero_si512(), first, low, high);
    __m512i b = _mm512_setzero_si512();
    std::size_t i = (64 - (reinterpret_cast<std::uintptr_t>(out) & 63)) & 63;
    for (; i + 256 <= n; i += 256) {
        const __m512i v0 = _mm512_loadu_si512(p + i);
        const __m512i v1 = _mm512_loadu_si512(p + i + 64);
        const __m512i v2 = _mm512_loadu_si512(p + i + 128);
        const __m512i v3 = _mm512_loadu_si512(p + i + 192);
        _mm512_store_si512(out + i, v0);
        _mm512_store_si512(out + i + 64, v1);
        _mm512_store_si512(out + i + 128, v2);
        _mm512_store_si512(out + i + 192, v3);
        a = careOf(careOf(a, v0, low, high), v2, low, high);
        b = careOf(careOf(b, v1, low, high), v3, low, high);
    }
    for (; i + 64 <= n; i += 64) {
        const __m512i v = _mm512_loadu_si512(p + i);
        _mm512_store_si512(out + i, v);
        a = careOf(a, v, low, high);
    }
    const __m512i last = _mm512_loadu_si512(p + n - 64);
    _mm512_storeu_si512(out + n - 64, last);
    b = careOf(b, last, low, high);
    return _mm512_movepi8_mask(_mm512_or_si512(a, b)) == 0;
}

struct Scan256 {
    __m256i signs;
    __m256i least;
};

__attribute__((target("avx2"))) inline void step256(Scan256& s, const unsigned char* at) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    s.signs = _mm256_or_si256(s.signs, _mm256_subs_epi8(_mm256_xor_si256(v, _mm256_set1_epi8(0x02)),
                                                        _mm256_set1_epi8(0x21)));
    s.least = _mm256_min_epu8(s.least, _mm256_xor_si256(v, _mm256_set1_epi8('\\')));
}

__attribute__((target("avx2"))) inline bool clean256(const Scan256& a, const Scan256& b) {
    const __m256i signs = _mm256_or_si256(a.signs, b.signs);
    const __m256i least = _mm256_min_epu8(a.least, b.least);
    return (_mm256_movemask_epi8(signs) | _mm256_movemask_epi8(_mm256_cmpeq_epi8(least, _mm256_setzero_si256()))) == 0;
}

// The same for n of at least 32, 32 bytes a step.
__attribute__((target("avx2"))) bool plainAvx2(const unsigned char* p, std::size_t n) {
    Scan256 a{_mm256_setzero_si256(), _mm256_set1_epi8(-1)};
    Scan256 b = a;
    std::size_t i = 0;
    for (; i + 128 <= n; i += 128) {
        step256(a, p + i);
        step256(b, p + i + 32);
        step256(a, p + i + 64);
        step256(b, p + i + 96);
        if ((i & 511) == 384 && !clean256(a, b)) return false;
    }
    for (; i + 32 <= n; i += 32) step256(a, p + i);
    step256(b, p + n - 32);  // the last 32 bytes, overlapping what was read
    return clean256(a, b);
}
#endif

#if defined(__SSE2__)
// Sign bits set where p[0, 16) needs care.
__m128i specialBytes(const unsigned char* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm_or_si128(_mm_subs_epi8(_mm_xor_si128(v, _mm_set1_epi8(0x02)), _mm_set1_epi8(0x21)),
                        _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
}
#endif

// Whether every byte of `text` is plain.
bool plainText(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
#if defined(__x86_64__) || defined(__i386__)
    if (cpu::avx512vbmi()) return n >= 64 ? plainVbmi(p, n) : plainShortVbmi(p, n);
    if (n >= 64 && cpu::avx512bw()) return plainAvx512(p, n);
    if (n >= 32 && cpu::avx2()) return plainAvx2(p, n);
#endif
#if defined(__SSE2__)
    if (n >= 16) {
        __m128i special = specialBytes(p + n - 16);  // the last 16 bytes, overlapping what was read
        for (std::size_t i = 0; i + 16 <= n; i += 16) {
            special = _mm_or_si128(special, specialBytes(p + i));
            if (i % 256 == 240 && _mm_movemask_epi8(special) != 0) return false;
        }
        return _mm_movemask_epi8(special) == 0;
    }
#endif
    return std::all_of(p, p + n, [](unsigned char c) { return plainByte(c); });
}

// A guess of the text's size, so that the output is allocated once (nothing is escaped,
// nothing is indented), and whether the value holds binary data anywhere.
struct Survey {
    std::size_t size = 0;
    bool binary = false;
};

// The containers are read through their own storage, without nlohmann's iterators.
const Value::object_t& entriesOf(const Value& object) { return object.get_ref<const Value::object_t&>(); }
const Value::array_t& itemsOf(const Value& array) { return array.get_ref<const Value::array_t&>(); }

void survey(const Value& value, Survey& s) {
    switch (value.type()) {
        case Value::value_t::string: s.size += value.get_ref<const std::string&>().size() + 2; return;
        case Value::value_t::object:
            s.size += 2;
            for (const auto& [key, item] : entriesOf(value)) {
                s.size += key.size() + 4;
                survey(item, s);
            }
            return;
        case Value::value_t::array:
            s.size += 2;
            for (const Value& item : itemsOf(value)) {
                s.size += 1;
                survey(item, s);
            }
            return;
        case Value::value_t::binary: s.binary = true; return;
        default: s.size += 24; return;
    }
}

class Writer {
public:
    Writer(std::string& out, KeyOrder order, int indent) : out_(out), sorted_(order == KeyOrder::sorted), indent_(indent) {}

    void write(const Value& value, int level) {
        switch (value.type()) {
            case Value::value_t::object: writeObject(value, level); return;
            case Value::value_t::array: writeArray(value, level); return;
            case Value::value_t::string: writeText(value.get_ref<const std::string&>()); return;
            case Value::value_t::boolean: out_ += value.get<bool>() ? "true" : "false"; return;
            case Value::value_t::number_integer: writeInteger(value.get<std::int64_t>()); return;
            case Value::value_t::number_unsigned: writeInteger(value.get<std::uint64_t>()); return;
            case Value::value_t::number_float: writeFloat(value.get<double>()); return;
            case Value::value_t::null: out_ += "null"; return;
            default:  // discarded values, which nothing here builds: nlohmann's own text
                out_ += value.dump(-1, ' ', false, kReplace);
                return;
        }
    }

private:
    bool pretty() const { return indent_ >= 0; }

    void newLine(int level) {
        out_ += '\n';
        out_.append(static_cast<std::size_t>(level) * static_cast<std::size_t>(indent_), ' ');
    }

    void writeText(const std::string& text) {
        if (!appendPlain(text)) out_ += Value(text).dump(-1, ' ', false, kReplace);
    }

    // Appends `text` in quotes if it is plain; false, with nothing appended, if not.
    bool appendPlain(const std::string& text) {
#if defined(__x86_64__) || defined(__i386__)
        // A long text is looked at while it is copied, in one pass over it.
        if (text.size() >= 64 && cpu::avx512vbmi()) {
            const std::size_t start = out_.size();
            char* at = growForWriting(out_, text.size() + 2);
            at[0] = '"';
            if (copyPlainVbmi(at + 1, reinterpret_cast<const unsigned char*>(text.data()), text.size())) {
                at[text.size() + 1] = '"';
                return true;
            }
            out_.resize(start);
            return false;
        }
#endif
        if (!plainText(text)) return false;
        out_ += '"';
        out_ += text;
        out_ += '"';
        return true;
    }

    // nlohmann::json's own number text (its shortest round-trip form); not finite: null.
    void writeFloat(double number) {
        if (!std::isfinite(number)) {
            out_ += "null";
            return;
        }
        char digits[64];
        out_.append(digits, nlohmann::detail::to_chars(digits, digits + sizeof digits, number));
    }

    template <class Integer>
    void writeInteger(Integer number) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
        out_.append(digits, end);
    }

    void writeEntry(const std::string& key, const Value& item, int level) {
        writeText(key);
        out_ += pretty() ? ": " : ":";
        write(item, level);
    }

    void writeObject(const Value& object, int level) {
        if (object.empty()) {
            out_ += "{}";
            return;
        }
        out_ += '{';
        const auto entry = [&](const std::string& key, const Value& item, bool first) {
            if (!first) out_ += ',';
            if (pretty()) newLine(level + 1);
            writeEntry(key, item, level + 1);
        };
        if (sorted_) {
            std::vector<std::pair<const std::string*, const Value*>> entries;
            entries.reserve(object.size());
            for (const auto& [key, item] : entriesOf(object)) entries.emplace_back(&key, &item);
            std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
            bool first = true;
            for (const auto& [key, item] : entries) {
                entry(*key, *item, first);
                first = false;
            }
        } else {
            bool first = true;
            for (const auto& [key, item] : entriesOf(object)) {
                entry(key, item, first);
                first = false;
            }
        }
        if (pretty()) newLine(level);
        out_ += '}';
    }

    void writeArray(const Value& array, int level) {
        if (array.empty()) {
            out_ += "[]";
            return;
        }
        out_ += '[';
        bool first = true;
        for (const Value& item : itemsOf(array)) {
            if (!first) out_ += ',';
            if (pretty()) newLine(level + 1);
            write(item, level + 1);
            first = false;
        }
        if (pretty()) newLine(level);
        out_ += ']';
    }

    std::string& out_;
    bool sorted_;
    int indent_;
};

}  // namespace

std::string writeJson(const Value& value, KeyOrder order, int indent) {
    Survey found;
    survey(value, found);
    // Binary values have a layout of their own; nothing in the library makes them.
    if (found.binary) {
        return order == KeyOrder::sorted ? nlohmann::json(value).dump(indent, ' ', false, kReplace)
                                         : value.dump(indent, ' ', false, kReplace);
    }
    std::string out;
    out.reserve(found.size);
    Writer(out, order, indent).write(value, 0);
    return out;
}

}  // namespace kestrovan
