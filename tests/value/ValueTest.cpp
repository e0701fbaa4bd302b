/*
 * Pins down how JSON values are written and parsed: key order, replacement of invalid UTF-8,
 * refusal of malformed or too deeply nested text, and the type each literal gets.
 */
#include "KestrovanLive/platform/value/Value.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrovan {
namespace {

TEST(Value, KeepsInsertionOrderOrSortsOnRequest) {
    Value v = Value::object();
    v["zeta"] = 1;
    v["alpha"] = Value::object();
    v["alpha"]["y"] = true;
    v["alpha"]["b"] = "t";
    v["mid"] = Value::array({1, 2});
    EXPECT_EQ(toJson(v), R"({"zeta":1,"alpha":{"y":true,"b":"t"},"mid":[1,2]})");
    EXPECT_EQ(toJson(v, KeyOrder::sorted), R"({"alpha":{"b":"t","y":true},"mid":[1,2],"zeta":1})");
}

TEST(Value, InvalidUtf8IsReplacedNotThrown) {
    Value v = std::string("a\xff" "b");
    // EF BF BD is U+FFFD in UTF-8. The literals are split because a hex escape would otherwise
    // take the following b as another digit.
    EXPECT_EQ(toJson(v), "\"a\xEF\xBF\xBD" "b\"");
}

TEST(Value, ParseRejectsMalformedAndTooDeep) {
    struct Case { std::string text; bool ok; };
    // Nesting of 60 arrays must pass and 65 must fail; the exact limit in between is not tested.
    const Case cases[] = {
        {R"({"a":[1,2,{"b":null}]})", true},
        {"", false},
        {"{", false},
        {R"({"a":1} trailing)", false},
        {"[1,2,]", false},
        {std::string(65, '[') + std::string(65, ']'), false},
        {std::string(60, '[') + std::string(60, ']'), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseJson(c.text).has_value(), c.ok) << c.text.substr(0, 40);
    }
}

TEST(Value, DistinguishesBooleanIntegerAndText) {
    auto v = parseJson(R"({"b":true,"i":-3,"u":7,"d":1.5,"s":"false"})");
    ASSERT_TRUE(v);
    EXPECT_TRUE((*v)["b"].is_boolean());
    EXPECT_TRUE((*v)["i"].is_number_integer());
    // nlohmann stores 7 as unsigned and -3 as signed, and is_number_integer is true for both.
    EXPECT_TRUE((*v)["u"].is_number_integer());
    EXPECT_TRUE((*v)["d"].is_number_float());
    EXPECT_TRUE((*v)["s"].is_string());
}

}  // namespace
}  // namespace kestrovan
