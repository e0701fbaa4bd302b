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

TEST(Base64, RoundTripsEveryByteValueAndLength) {
    Bytes all;
    for (int len = 0; len < 300; ++len) {
        EXPECT_EQ(base64Decode(base64Encode(all)), all) << len;
        all.push_back(static_cast<std::uint8_t>(len * 7 + 3));
    }
}

}  // namespace
}  // namespace kestrovan
