#include "KestrovanLive/platform/value/Base64.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrovan {
namespace {

std::string text(const Bytes& b) { return {b.begin(), b.end()}; }

TEST(Base64, EncodesRfc4648Vectors) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        {"\xff\xfe\xfd", "//79"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(base64Encode(plain), encoded);
        auto back = base64Decode(encoded);
        ASSERT_TRUE(back) << encoded;
        EXPECT_EQ(text(*back), plain);
    }
}

TEST(Base64, RejectsAnythingButStrictForm) {
    const char* bad[] = {
        "Zg",        // not a multiple of four
        "Zg=",       // short padding
        "Z===",      // three pads
        "Zg==Zg==",  // padding in the middle
        "Zm9v\n",    // line break
        "Zm 9",      // space
        "Zm9-",      // url-safe alphabet
        "Zh==",      // unused bits set
        "Zm9=",      // unused bits set in a two-byte tail
        "====",
        "Zg=a",
    };
    for (const char* b : bad) EXPECT_FALSE(base64Decode(b).has_value()) << b;
}

// A symbol outside the alphabet is found wherever it is in a long text, also in the last
// quantum and next to the padding.
TEST(Base64, RejectsABadSymbolAnywhereInALongText) {
    Bytes bytes(3000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + 7);
    bytes.pop_back();  // one "=" of padding
    const std::string good = base64Encode(bytes);
    ASSERT_EQ(good.back(), '=');
    ASSERT_EQ(base64Decode(good), bytes);
    for (const std::size_t at : {std::size_t{0}, std::size_t{1}, std::size_t{2001}, good.size() - 4, good.size() - 2}) {
        for (const char symbol : {'!', '=', '-', '\0', '\x80', '\xff'}) {
            std::string bad = good;
            bad[at] = symbol;
            EXPECT_FALSE(base64Decode(bad).has_value()) << "at " << at << " symbol " << int(symbol);
        }
    }
}

TEST(Base64, RoundTripsEveryByteValueAndLength) {
    Bytes all;
    for (int len = 0; len < 300; ++len) {
        EXPECT_EQ(base64Decode(base64Encode(all)), all) << len;
        all.push_back(static_cast<std::uint8_t>(len * 7 + 3));
    }
}

}  // namespace
}  // namespace kestrovan
