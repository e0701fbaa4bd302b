/*
 * Holds writeJson to the exact text that nlohmann's own dump gives, which serves as the reference.
 * Hand-picked values and 300 random trees are compared in both key orders and at four indents.
 * Long texts with a single special byte at chosen offsets are compared in compact form alone.
 * Invalid UTF-8 is part of the input, so both sides must agree on replacing it too.
 */
#include "KestrovanLive/platform/value/JsonWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace kestrovan {
namespace {

// With the default handler dump throws on invalid UTF-8; this one writes U+FFFD in place of the
// bad bytes.
constexpr auto kReplace = nlohmann::json::error_handler_t::replace;

/// What nlohmann::json itself writes, the text writeJson must reproduce.
std::string reference(const Value& value, KeyOrder order, int indent) {
    // Objects of nlohmann::json are kept in a std::map, so the conversion alone sorts the keys at
    // every depth, by bytes: "Zeta" comes before "alpha".
    if (order == KeyOrder::sorted) return nlohmann::json(value).dump(indent, ' ', false, kReplace);
    return value.dump(indent, ' ', false, kReplace);
}

// Two orders times four indents make eight comparisons per value. Indent -1 gives one compact
// line, while 0 still breaks lines but indents nothing.
void expectSameTextEveryWay(const Value& value, const std::string& what) {
    for (const KeyOrder order : {KeyOrder::asBuilt, KeyOrder::sorted}) {
        for (const int indent : {-1, 0, 2, 4}) {
            EXPECT_EQ(writeJson(value, order, indent), reference(value, order, indent))
                << what << ", sorted " << (order == KeyOrder::sorted) << ", indent " << indent;
        }
    }
}

// Makes a text in which no character needs escaping. As 37 is odd, each run of 64 positions uses
// all 64 symbols, and i / 64 shifts every run by one: position 0 is 'A', 1 is 'l' and 64 is 'B'. A
// block copied from the wrong place therefore shows up.
std::string longBase64(std::size_t size) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text(size, 'A');
    for (std::size_t i = 0; i < size; ++i) text[i] = alphabet[(i * 37 + i / 64) % 64];
    return text;
}

TEST(JsonWriter, WritesWhatNlohmannWritesForEveryKindOfValue) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::string lateQuote = longBase64(200);
    lateQuote[130] = '"';
    std::string lateControl = longBase64(200);
    lateControl[199] = '\n';
    std::string lateHighByte = longBase64(100);
    // These two bytes together are a valid character and must come through unchanged, unlike the
    // lone \x80 used below.
    lateHighByte[70] = '\xC3';
    lateHighByte[71] = '\xA9';
    // One special byte deep inside a long text, where the wide blocks look for it.
    std::vector<std::string> deep;
    for (const std::size_t at : {1000u, 5000u, 65535u, 99999u}) {
        for (const char c : {'\\', '"', '\x1f', '\x80'}) {
            deep.push_back(longBase64(100000));
            deep.back()[at] = c;
        }
    }
    // JSON has no NaN or infinity, so nlohmann writes null for them; binary values come out as an
    // object with "bytes" and "subtype".
    const struct {
        const char* what;
        Value value;
    } cases[] = {
        {"null", nullptr},
        {"booleans", Value::array({true, false})},
        {"integers", Value::array({0, -1, 42, std::numeric_limits<std::int64_t>::min(),
                                   std::numeric_limits<std::int64_t>::max()})},
        {"unsigned", Value(std::numeric_limits<std::uint64_t>::max())},
        {"floats", Value::array({0.1, 1e100, -0.0, 100.0, 1.5e-7, 0.87, nan, std::numeric_limits<double>::infinity()})},
        {"empty text", ""},
        {"plain text", "image_type_2"},
        {"escapes", "q\" b\\ \b\t\n\f\r \x01\x1f \x7f /"},
        {"UTF-8", "caf\xC3\xA9 \xF0\x9F\x99\x82"},
        {"invalid UTF-8", std::string("a\xff" "b\xC3")},
        {"long base64", longBase64(100000)},
        {"quote past the first blocks", lateQuote},
        {"line break at the end", lateControl},
        {"accent past the first blocks", lateHighByte},
        {"empty containers", Value{{"o", Value::object()}, {"a", Value::array()}, {"n", Value::array({Value::object()})}}},
        {"keys to sort", Value{{"zeta", 1}, {"Zeta", 2}, {"\xC3\xA9t\xC3\xA9", 3}, {"alpha", Value{{"y", 1}, {"b", 2}}},
                               {"", 4}, {"a\"b", 5}}},
        {"nested", Value{{"images", Value::array({Value{{"image_type", "image_type_2"}, {"image", longBase64(999)}},
                                                  Value{{"image_type", "image_type_2"}, {"image", nullptr}}})},
                         {"meta", Value{{"list", Value::array({1, Value::array({2, Value::array()})})}}}}},
        {"binary", Value::binary({1, 2, 3})},
        {"binary inside", Value{{"b", Value::binary({1, 2}, 7)}, {"a", 1}}},
    };
    for (const auto& c : cases) expectSameTextEveryWay(c.value, c.what);
    // A lone text has neither keys nor nesting, so other orders and indents would only repeat the
    // same comparison.
    for (const std::string& text : deep) EXPECT_EQ(writeJson(text, KeyOrder::asBuilt), reference(text, KeyOrder::asBuilt, -1));
}

// Builds a random tree, drawing every choice from the one generator, so the seed fixes the whole
// sequence.
Value randomValue(std::mt19937& rng, int depth) {
    const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const auto text = [&] {
        static const std::string pieces[] = {"a", "Z", "0", "+", "/", "=", " ", "\"", "\\", "\n", "\x01",
                                             "\xC3\xA9", "\xE2\x82\xAC", "\xff", "image", "\x7f"};
        std::string s;
        // One text in three has 80 to 199 pieces, the others 0 to 7, so both long and short texts
        // come up.
        const int n = pick(3) == 0 ? 80 + pick(120) : pick(8);
        for (int i = 0; i < n; ++i) s += pick(4) == 0 ? pieces[pick(16)] : std::string(1, "Aaz9+/"[pick(6)]);
        return s;
    };
    // Below depth 3 only cases 0 to 5 can be drawn, which are all leaves; this ends the recursion.
    switch (depth > 3 ? pick(6) : pick(8)) {
        case 0: return nullptr;
        case 1: return pick(2) == 0;
        // Shifts the 32-bit draw to the range -2147483648 to 2147483647, so negative numbers occur
        // as well.
        case 2: return static_cast<std::int64_t>(rng()) - (std::int64_t{1} << 31);
        case 3: return std::ldexp(static_cast<double>(rng()), pick(80) - 60);
        case 4:
        case 5: return text();
        case 6: {
            Value array = Value::array();
            for (int i = pick(5); i > 0; --i) array.push_back(randomValue(rng, depth + 1));
            return array;
        }
        default: {
            Value object = Value::object();
            // Keys may repeat, the empty one above all; a repeat overwrites, so the object can end
            // up with fewer members than were drawn.
            for (int i = pick(6); i > 0; --i) object[text()] = randomValue(rng, depth + 1);
            return object;
        }
    }
}

TEST(JsonWriter, WritesWhatNlohmannWritesForRandomValues) {
    // The standard fixes the output of mt19937 for a given seed, so the index in a failure message
    // names the same value on the next run.
    std::mt19937 rng(20240611);
    for (int i = 0; i < 300; ++i) {
        const Value value = randomValue(rng, 0);
        expectSameTextEveryWay(value, "random value " + std::to_string(i));
    }
}

}  // namespace
}  // namespace kestrovan
