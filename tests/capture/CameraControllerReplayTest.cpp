// The landmark engine end to end on a replay source: its own queue thread, a real loop.

#include "KestrovanLive/capture/CameraController.h"
#include "KestrovanLive/capture/FaceObservationScript.h"
#include "KestrovanLive/platform/image/Jpeg.h"
#include "KestrovanLive/platform/landmarks/ScriptedLandmarkDetector.h"
#include "KestrovanLive/platform/runtime/RunLoop.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace kestrovan {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Channels are stored blue, green, red, alpha, so the 255 in third place makes this opaque red.
constexpr Bgra kRed{0, 0, 255, 255};
constexpr Bgra kBlue{255, 0, 0, 255};

using TempFolder = testsupport::TempFolder;

/// A 640 x 480 picture, red on the camera's left half and blue on its right.
void writeSides(const fs::path& file) {
    // Rows start stride bytes apart, which need not equal 640 * 4, so each offset is built from
    // the stride: pixel (320, 1) lies at stride + 1280.
    const auto image = Bitmap::create(640, 480, [](std::uint8_t* data, std::size_t stride) {
        for (int y = 0; y < 480; ++y) {
            for (int x = 0; x < 640; ++x) {
                const Bgra c = x < 320 ? kRed : kBlue;
                std::uint8_t* p = data + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4;
                p[0] = c.b;
                p[1] = c.g;
                p[2] = c.r;
                p[3] = c.a;
            }
        }
        return true;
    });
    const auto jpeg = encodeJpeg(*image, 0.95);
    // The stream is a temporary, so the file is flushed and closed when this statement ends,
    // before the engine can read it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(jpeg->data()),
                                                static_cast<std::streamsize>(jpeg->size()));
}

// JPEG is lossy, so a channel may be off by up to 15; a difference of 16 fails. Alpha is not
// compared.
bool near(Bgra a, Bgra b) { return std::abs(a.b - b.b) < 16 && std::abs(a.g - b.g) < 16 && std::abs(a.r - b.r) < 16; }

TEST(CameraControllerReplayTest, AReplayedPictureBecomesTheFacesAndFramesTheSessionSees) {
    TempFolder folder;
    writeSides(folder.path() / "frame-1.jpg");
    writeSides(folder.path() / "frame-2.jpg");

    FaceState face;
    face.present = true;
    face.cx = 0.48f;
    face.cy = 0.52f;
    face.coverage = 0.3f;
    face.yaw = -4;
    face.eyeOpen = 0.32f;
    // What the detector records; shared with it, since the queue may still be finishing a
    // frame when the test's own variables go.
    struct Seen {
        // Guards the set, which the detector fills on the queue's thread and the test reads on its
        // own.
        std::mutex lock;
        std::set<std::string> threads;
    };
    auto seen = std::make_shared<Seen>();
    auto faces = std::make_shared<ScriptedLandmarkDetector::Script>();
    // Every picture gets the same face whatever it shows. Smoothing between equal values changes
    // nothing, so the delivered faces can be compared with the script almost exactly.
    faces->setAnswerer([seen, face](const Bitmap&) {
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        std::lock_guard guard(seen->lock);
        seen->threads.insert(name);
        return std::optional(observationsShowing(face));
    });

    RunLoop loop;
    CameraController::Options options;
    options.settings.replayPath = folder.path().string();
    options.settings.frameRate = 60;
    options.makeDetector = ScriptedLandmarkDetector::factory(faces);
    options.lifecycle = std::make_shared<HostLifecycle>();
    const auto engine = CameraController::create(loop, std::move(options));
    const auto preview = engine->makePreview();

    std::vector<FaceState> delivered;
    // The vector needs no lock: the handler runs on the loop's thread, which is the one that waits
    // in runUntil.
    engine->start([&](const FaceState& f) {
        EXPECT_TRUE(loop.isLoopThread());
        delivered.push_back(f);
    });
    // Two files have to yield twelve faces, so the replay must show its pictures more than once.
    // Twenty seconds is only the limit before the test fails.
    ASSERT_TRUE(loop.runUntil([&] { return delivered.size() >= 12; }, 20s));
    engine->stop();

    for (const FaceState& f : delivered) {
        EXPECT_TRUE(f.present);
        EXPECT_FALSE(f.multi);
        EXPECT_NEAR(f.cx, face.cx, 1e-4f);
        EXPECT_NEAR(f.yaw, face.yaw, 1e-3f);
        EXPECT_TRUE(f.inOval());
    }
    // A lower bound, because the queue's thread can get past the twelfth frame before the stop
    // takes effect.
    EXPECT_GE(engine->framesDelivered(), 12);
    {
        std::lock_guard guard(seen->lock);
        EXPECT_EQ(seen->threads, (std::set<std::string>{"kestrovan.camer"}));  // 15 characters of the label
    }

    // The frames are the centred portrait part, mirrored: the camera's blue right is on the left.
    const auto latest = preview->latestFrame();
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->width(), 360);
    EXPECT_EQ(latest->height(), 480);
    // The crop keeps 360 of 640 columns, camera x 140 to 499, and mirroring turns x into 499 - x.
    // Column 10 is therefore camera column 489, which is blue, and column 350 is column 149, which
    // is red.
    EXPECT_TRUE(near(latest->pixel(10, 240), kBlue));
    EXPECT_TRUE(near(latest->pixel(350, 240), kRed));
    const auto selfie = engine->grabSelfie();
    ASSERT_TRUE(selfie);
    EXPECT_FALSE(selfie->provesAction());
    const Value info = engine->cameraInfo();
    EXPECT_EQ(info["source"], "vision");
    EXPECT_EQ(info["active"], true);
    EXPECT_EQ(info["camera_type"], "ReplaySource");
}

}  // namespace
}  // namespace kestrovan
