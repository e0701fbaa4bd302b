/*
 * Checks the frame-by-frame verdicts of a tracker that, once locked on a face, compares a new face
 * with the last one by distance, change of coverage and elapsed time. Before lock() stores a first
 * face nothing is judged; after it, update() returns a status and makes a single face the new
 * reference. Faceless frames only raise a counter and frames with several faces leave the
 * reference alone, so a verdict depends on the calls before it. Time stamps are passed in, so no
 * test has to wait.
 */
#include "KestrovanLive/session/ContinuityTracker.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace kestrovan {
namespace {

using Status = ContinuityTracker::Status;

// In milliseconds, and far enough above zero that the unsigned t0 - 10'000 used further down
// doesn't wrap round.
constexpr std::uint64_t t0 = 1'700'000'000'000;

FaceState face(float cx, float cy, float coverage) {
    FaceState f;
    f.present = true;
    f.cx = cx;
    f.cy = cy;
    f.coverage = coverage;
    return f;
}

// Still a present face with a centre and a coverage, so the multi flag is all that sets it apart
// from an ordinary frame.
FaceState twoFaces() {
    FaceState f = face(0.5f, 0.5f, 0.2f);
    f.multi = true;
    return f;
}

ContinuityTracker lockedOn(const FaceState& f, std::uint64_t t = t0) {
    ContinuityTracker tracker;
    tracker.lock(f, t);
    return tracker;
}

// The expected 0.5, 0.2 and 0 are the values of a tracker that was never locked; a faceless frame
// doesn't even count as lost here.
TEST(ContinuityTracker, UnlockedTrackerPassesEveryFrameAndChangesNothing) {
    ContinuityTracker tracker;
    for (const FaceState& f : {FaceState::noFace(), twoFaces(), face(0.9f, 0.1f, 0.6f)}) {
        EXPECT_EQ(tracker.update(f, t0), Status::ok);
    }
    EXPECT_EQ(tracker.lostFrames, 0);
    EXPECT_EQ(tracker.lastCx, 0.5f);
    EXPECT_EQ(tracker.lastCov, 0.2f);
    EXPECT_EQ(tracker.lastT, 0u);
}

TEST(ContinuityTracker, SixthFacelessFrameInARowIsLost) {
    ContinuityTracker tracker = lockedOn(face(0.5f, 0.5f, 0.2f));
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(tracker.update(FaceState::noFace(), t0 + 30u * i), Status::ok) << i;
    // A face in between starts the count again.
    EXPECT_EQ(tracker.update(face(0.5f, 0.5f, 0.2f), t0 + 180), Status::ok);
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(tracker.update(FaceState::noFace(), t0 + 200u + i), Status::ok) << i;
    // The face at t0 + 180 set the count back to 0, so the loop above brought it to 5 and this
    // frame is the sixth. The next one makes 7: the count goes on after the first lost verdict.
    EXPECT_EQ(tracker.update(FaceState::noFace(), t0 + 206), Status::lost);
    EXPECT_EQ(tracker.update(FaceState::noFace(), t0 + 207), Status::lost);
    EXPECT_EQ(tracker.lostFrames, 7);
    // Faceless frames keep the last face.
    EXPECT_EQ(tracker.lastT, t0 + 180);
}

TEST(ContinuityTracker, SeveralFacesAreMultiWithoutChangingTheLastFace) {
    ContinuityTracker tracker = lockedOn(face(0.4f, 0.5f, 0.2f));
    EXPECT_EQ(tracker.update(twoFaces(), t0 + 30), Status::multi);
    EXPECT_EQ(tracker.lastCx, 0.4f);
    EXPECT_EQ(tracker.lastT, t0);
}

// Distance is measured in a straight line: 0.06 across and 0.08 down make 0.1, too far for 50 ms
// although neither part alone exceeds the 0.09 that 1.8 per second would allow. That rate gives
// 0.054 for 30 ms, hence the raised 0.07. A coverage jump is the change divided by the old
// coverage: 0.15 / 0.2 = 0.75 fails within 200 ms, 0.12 / 0.2 = 0.6 passes, and from 400 ms on
// 0.75 passes too.
TEST(ContinuityTracker, MovesAndSizeJumps) {
    struct Case {
        const char* what;
        FaceState from;
        FaceState to;
        std::uint64_t dt;
        Status expected;
    };
    const Case cases[] = {
        {"0.1 in 30 ms (limit raised to 0.07)", face(0.5f, 0.5f, 0.2f), face(0.6f, 0.5f, 0.2f), 30, Status::teleport},
        {"0.1 in 100 ms (limit 0.18)", face(0.5f, 0.5f, 0.2f), face(0.6f, 0.5f, 0.2f), 100, Status::ok},
        {"diagonal 0.1 in 50 ms", face(0.5f, 0.5f, 0.2f), face(0.56f, 0.58f, 0.2f), 50, Status::teleport},
        {"0.46 after a long gap (limit capped at 0.45)", face(0.2f, 0.5f, 0.2f), face(0.66f, 0.5f, 0.2f), 60'000,
         Status::teleport},
        {"0.44 after a long gap", face(0.2f, 0.5f, 0.2f), face(0.64f, 0.5f, 0.2f), 60'000, Status::ok},
        {"same time stamp counts as 1 ms", face(0.5f, 0.5f, 0.2f), face(0.569f, 0.5f, 0.2f), 0, Status::ok},
        {"same time stamp, 0.071", face(0.5f, 0.5f, 0.2f), face(0.571f, 0.5f, 0.2f), 0, Status::teleport},
        {"coverage 0.2 -> 0.35 in 200 ms", face(0.5f, 0.5f, 0.2f), face(0.5f, 0.5f, 0.35f), 200, Status::teleport},
        {"coverage 0.2 -> 0.35 after 400 ms", face(0.5f, 0.5f, 0.2f), face(0.5f, 0.5f, 0.35f), 400, Status::ok},
        {"coverage 0.2 -> 0.32 in 200 ms (jump 0.6)", face(0.5f, 0.5f, 0.2f), face(0.5f, 0.5f, 0.32f), 200,
         Status::ok},
        {"shrinking 0.4 -> 0.12 in 100 ms", face(0.5f, 0.5f, 0.4f), face(0.5f, 0.5f, 0.12f), 100, Status::teleport},
        {"tiny face: divisor at least 0.05", face(0.5f, 0.5f, 0.03f), face(0.5f, 0.5f, 0.07f), 399,
         Status::teleport},
    };
    for (const auto& c : cases) {
        // A new tracker for every case, because update() moves the reference and would carry one
        // case into the next.
        ContinuityTracker tracker = lockedOn(c.from);
        EXPECT_EQ(tracker.update(c.to, t0 + c.dt), c.expected) << c.what;
        // Whatever the verdict, the face becomes the last one.
        EXPECT_EQ(tracker.lastCx, c.to.cx) << c.what;
        EXPECT_EQ(tracker.lastCov, c.to.coverage) << c.what;
        EXPECT_EQ(tracker.lastT, t0 + c.dt) << c.what;
    }
}

// Both steps go back in time, since the first accepted face moves lastT to t0 - 5000. With the
// limit at 0.07, a move of 0.05 passes and one of 0.1 doesn't. An unsigned difference that wrapped
// would look like a very long gap and let the second move through under the 0.45 cap.
TEST(ContinuityTracker, ClockGoingBackUsesTheSmallestLimit) {
    ContinuityTracker tracker = lockedOn(face(0.5f, 0.5f, 0.2f), t0);
    EXPECT_EQ(tracker.update(face(0.55f, 0.5f, 0.2f), t0 - 5000), Status::ok);
    EXPECT_EQ(tracker.update(face(0.65f, 0.5f, 0.2f), t0 - 10'000), Status::teleport);
}

TEST(ContinuityTracker, LockResetsTheLostCount) {
    ContinuityTracker tracker = lockedOn(face(0.5f, 0.5f, 0.2f));
    // All four frames carry the same time stamp; faceless frames are counted per call, not by
    // time.
    for (int i = 0; i < 4; ++i) tracker.update(FaceState::noFace(), t0 + 1);
    tracker.lock(face(0.3f, 0.4f, 0.25f), t0 + 500);
    EXPECT_TRUE(tracker.locked);
    EXPECT_EQ(tracker.lostFrames, 0);
    EXPECT_EQ(tracker.lastCy, 0.4f);
    EXPECT_EQ(tracker.lastT, t0 + 500);
}

TEST(ContinuityTracker, StatusNames) {
    EXPECT_EQ(statusName(Status::ok), "ok");
    EXPECT_EQ(statusName(Status::lost), "lost");
    EXPECT_EQ(statusName(Status::teleport), "teleport");
    EXPECT_EQ(statusName(Status::identityChanged), "identityChanged");
    EXPECT_EQ(statusName(Status::multi), "multi");
}

}  // namespace
}  // namespace kestrovan
