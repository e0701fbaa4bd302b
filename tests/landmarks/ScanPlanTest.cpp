// A full face scan cut into parts: every place and size is scanned by some part, no part is
// a large share of the work, and one round of parts finds the faces the full scan finds.
#include "FacePhotos.h"
#include "LandmarkTestSupport.h"

#include "KestrovanLive/platform/landmarks/DlibModel.h"
#include "KestrovanLive/platform/landmarks/HogFaceScanner.h"
#include "KestrovanLive/platform/landmarks/ScanPlan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using kestrovan::ScanPart;
using kestrovan::ScanPlan;

// For each level, every detection window (with its margin towards a cut edge) lies whole
// inside one of the level's bands; and the busiest slot does a small share of the work.
TEST(ScanPlan, EveryWindowOfEveryLevelLiesWholeInOnePart) {
    const ScanPlan::Detector detector{};
    struct Case {
        int width, height;
        double scanScale;
        int slots;
    };
    const Case cases[] = {
        {360, 480, 320.0 / 480, 6},  // a 640 x 480 webcam's portrait part
        {480, 640, 0.5, 6},
        {720, 1280, 0.25, 6},
        {1000, 750, 1.0, 6},
        {1490, 1159, 1.0, 4},
        {640, 200, 1.0, 6},  // too short to cut
        {360, 480, 320.0 / 480, 1},
    };
    for (const auto& c : cases) {
        const ScanPlan plan(c.width, c.height, c.scanScale, c.slots, detector);
        ASSERT_EQ(plan.slots(), c.slots);
        std::vector<std::vector<ScanPart>> byLevel;
        for (int s = 0; s < plan.slots(); ++s) {
            for (const auto& part : plan.slot(s)) {
                if (static_cast<std::size_t>(part.level) >= byLevel.size()) byLevel.resize(part.level + 1);
                byLevel[part.level].push_back(part);
            }
        }
        ASSERT_FALSE(byLevel.empty());
        for (std::size_t level = 0; level < byLevel.size(); ++level) {
            const auto& parts = byLevel[level];
            ASSERT_FALSE(parts.empty()) << c.width << "x" << c.height << " level " << level;
            const double scale = parts.front().scale;
            EXPECT_NEAR(scale, c.scanScale * std::pow(5.0 / 6.0, static_cast<double>(level)), 1e-9);
            // Windows in the level's rows, one row apart.
            const double rows = c.height * scale;
            for (double top = 0; top + detector.window <= rows; top += 1) {
                const bool inOne = std::any_of(parts.begin(), parts.end(), [&](const ScanPart& p) {
                    const double first = p.top * scale + (p.cutAbove ? detector.margin : 0);
                    const double last = (p.bottom + 1) * scale - (p.cutBelow ? detector.margin : 0);
                    return first <= top + 1e-6 && top + detector.window <= last + 1e-6;
                });
                ASSERT_TRUE(inOne) << c.width << "x" << c.height << " level " << level << " row " << top;
            }
        }
        if (c.slots == 6 && c.height >= 480) {
            EXPECT_LT(plan.largestSlotCost(), 0.3 * plan.totalCost()) << c.width << "x" << c.height;
        }
    }
}

// Group photographs at full size (the scanner does not downscale them), so that faces of
// many sizes lie all over the frame.
TEST(ScanPlan, OneRoundOfPartsFindsTheFacesTheFullScanFinds) {
    kestrovan::HogFaceScanner scanner(landmarktest::model()->parts().faces, {.scanLongSide = 0});
    struct Case {
        const char* file;
        double scale;
        std::size_t faces;
    };
    const Case cases[] = {
        {"bald_guys.jpg", 0.75, 24},
        {"2007_007763.jpg", 2.0, 7},
        {"2008_002079.jpg", 2.0, 6},
        {"2008_001322.jpg", 2.0, 3},
        {"2008_001009.jpg", 1.5, 2},
    };
    for (const auto& c : cases) {
        cv::Mat scaled;
        cv::resize(facephotos::view(facephotos::load(facephotos::facesDir() / c.file)), scaled, cv::Size(), c.scale,
                   c.scale, cv::INTER_LINEAR);
        kestrovan::GreyFrame grey;
        grey.assign(facephotos::fromMat(scaled));
        const auto full = scanner.scan(grey);
        ASSERT_EQ(full.size(), c.faces) << c.file;

        const ScanPlan plan = scanner.plan(grey.width(), grey.height(), 6);
        std::vector<dlib::rectangle> parts;
        for (int s = 0; s < plan.slots(); ++s) {
            for (const auto& box : scanner.scan(grey, plan.slot(s))) {
                const bool again = std::any_of(parts.begin(), parts.end(),
                                               [&](const auto& kept) { return scanner.sameFace(kept, box); });
                if (!again) parts.push_back(box);
            }
        }
        EXPECT_EQ(parts.size(), full.size()) << c.file;
        for (const auto& face : full) {
            EXPECT_TRUE(std::any_of(parts.begin(), parts.end(), [&](const auto& p) { return scanner.sameFace(p, face); }))
                << c.file << ": the parts miss the face at " << face;
        }
    }
}

}  // namespace
