/*
 * Checks two small helpers: the hand-over of a check's end to a callback as a dictionary, and the
 * choice of a brand font face for a weight. A delivery object passes on one end, result or cancel,
 * and drops whatever comes after it. The font mapping is a plain lookup and shares nothing with
 * the delivery.
 */
#include "KestrovanLive/screens/logic/BrandFace.h"
#include "KestrovanLive/screens/logic/DictionaryDelivery.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrovan {
namespace {

KestrovanResult liveResult() {
    return KestrovanResult("live", true, 97, std::nullopt, {"f1"}, std::nullopt, std::nullopt, std::nullopt,
                           std::nullopt, std::nullopt, "subject-1", "req-1");
}

TEST(DictionaryDelivery, TheFirstOfResultAndCancelWins) {
    std::vector<Value> delivered;
    DictionaryDelivery resultFirst([&](const Value& v) { delivered.push_back(v); });
    resultFirst.deliverResult(liveResult());
    resultFirst.deliverCancel();
    // A repeated result is dropped just like a late cancel, so the list still holds one entry.
    resultFirst.deliverResult(liveResult());
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0]["outcome"], "live");
    EXPECT_EQ(delivered[0]["score"], 97);

    // Both deliveries write to the same list, so it is emptied before the second one is tried.
    delivered.clear();
    DictionaryDelivery cancelFirst([&](const Value& v) { delivered.push_back(v); });
    cancelFirst.deliverCancel();
    cancelFirst.deliverResult(liveResult());
    ASSERT_EQ(delivered.size(), 1u);
    // A cancel carries these two keys alone, in this order.
    EXPECT_EQ(toJson(delivered[0]), R"({"outcome":"cancelled","is_live":false})");
    EXPECT_TRUE(cancelFirst.delivered());
}

TEST(DictionaryDelivery, ADeliveryFromInsideTheCallbackIsDropped) {
    int calls = 0;
    // Declared before it is built so that the callback can reach the object that is calling it.
    std::unique_ptr<DictionaryDelivery> delivery;
    delivery = std::make_unique<DictionaryDelivery>([&](const Value&) {
        ++calls;
        // The delivery must mark itself as done before it calls out. Marked afterwards, this
        // cancel would enter the callback again and recurse without end.
        delivery->deliverCancel();
    });
    delivery->deliverResult(liveResult());
    EXPECT_EQ(calls, 1);
}

TEST(BrandFace, WeightsMapToTheFourFaces) {
    struct Case {
        FontWeight weight;
        BrandFace face;
    };
    // Weights lighter than regular fall back to regular, and those heavier than bold stop at bold.
    const Case cases[] = {
        {FontWeight::ultraLight, BrandFace::regular}, {FontWeight::thin, BrandFace::regular},
        {FontWeight::light, BrandFace::regular},      {FontWeight::regular, BrandFace::regular},
        {FontWeight::medium, BrandFace::medium},      {FontWeight::semibold, BrandFace::semiBold},
        {FontWeight::bold, BrandFace::bold},          {FontWeight::heavy, BrandFace::bold},
        {FontWeight::black, BrandFace::bold},
    };
    for (const Case& c : cases) EXPECT_EQ(brandFaceFor(c.weight), c.face) << static_cast<int>(c.weight);
    EXPECT_EQ(brandFacePostScriptName(BrandFace::semiBold), "PlusJakartaSans-SemiBold");
}

}  // namespace
}  // namespace kestrovan
