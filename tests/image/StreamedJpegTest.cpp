#include "KestrovanLive/platform/image/StreamedJpeg.h"

#include "KestrovanLive/platform/image/Jpeg.h"
#include "TestImages.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace kestrovan {
namespace {

// Runs `work` on the pool as it comes (false) or from inside a parallel loop (true), where
// OpenCV runs a nested loop's tasks one after the other on one thread: the coder's task
// first, which then has to fill every block row itself.
template <class Work>
void run(bool nested, Work&& work) {
    if (!nested) {
        work();
        return;
    }
    cv::parallel_for_(cv::Range(0, 2), [&](const cv::Range& range) {
        if (range.start == 0) work();
    });
}

TEST(StreamedJpegTest, EveryBlockRowIsFilledOnceAndCodedAsAWhole) {
    // 200 rows: twelve whole block rows and a short last one.
    const Bitmap image = testing::photoLike(136, 200, 5);
    const auto expected = encodeJpeg(image, 0.8);
    ASSERT_TRUE(expected.has_value());
    for (const bool nested : {false, true}) {
        auto planes = Ycc420Image::create(image.width(), image.height());
        ASSERT_TRUE(planes.has_value());
        std::vector<std::atomic<int>> fills(static_cast<std::size_t>(image.height()));
        std::optional<std::vector<std::uint8_t>> jpeg;
        run(nested, [&] {
            jpeg = encodeJpegWhileFilling(*planes, 0.8, [&](int first, int end) {
                EXPECT_EQ(first % 16, 0);
                EXPECT_TRUE(end - first == 16 || end == image.height()) << first << ".." << end;
                for (int y = first; y < end; ++y) fills[static_cast<std::size_t>(y)].fetch_add(1);
                for (int y = first; y < end; y += 2) planes->setRows(y, image.row(y), image.row(y + 1));
                return true;
            });
        });
        EXPECT_EQ(jpeg, expected) << (nested ? "nested" : "on the pool");
        for (std::size_t y = 0; y < fills.size(); ++y) EXPECT_EQ(fills[y].load(), 1) << "row " << y;
    }
}

TEST(StreamedJpegTest, AFailedFillOrAGivenUpWaitGivesNoJpeg) {
    const Bitmap image = testing::gradient(64, 96);
    for (const bool nested : {false, true}) {
        auto planes = toYcc420(image);
        ASSERT_TRUE(planes.has_value());
        std::optional<std::vector<std::uint8_t>> jpeg;
        run(nested, [&] { jpeg = encodeJpegWhileFilling(*planes, 0.8, [](int first, int) { return first != 48; }); });
        EXPECT_FALSE(jpeg.has_value());
        // A fill that throws must not leave the encoder waiting for its row.
        run(nested, [&] {
            jpeg = encodeJpegWhileFilling(*planes, 0.8, [](int first, int) -> bool {
                if (first == 32) throw std::runtime_error("fill");
                return true;
            });
        });
        EXPECT_FALSE(jpeg.has_value());
    }
    EXPECT_FALSE(encodeJpeg(*toYcc420(image), 0.8, [](int end) { return end < 64; }).has_value());
    EXPECT_TRUE(encodeJpeg(*toYcc420(image), 0.8, [](int) { return true; }).has_value());
}

}  // namespace
}  // namespace kestrovan
