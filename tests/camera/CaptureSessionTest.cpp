/*
 * Runs a CaptureSession over a V4l2Camera on the fake driver and follows frames from the device
 * through the capture thread to a delegate on its own serial queue. The fixture builds the parts,
 * configure() wires them together, and each test then starts the session and makes the device
 * produce frames, vanish or become busy. Since delivery and most errors come from other threads,
 * the tests wait on latches, on the delegate's sample count or on the fake's counters instead of
 * sleeping.
 */
#include "KestrovanLive/platform/camera/CaptureSession.h"
#include "KestrovanLive/platform/camera/V4l2Camera.h"
#include "KestrovanLive/platform/runtime/SerialQueue.h"

#include "FakeV4l2.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace kestrovan {
namespace {

using camera_testing::FakeNode;
using camera_testing::FakeV4l2;

constexpr const char* kNode = "/dev/video0";
// Bounds the waits made here, so a session that never delivers fails the test instead of hanging
// it.
constexpr auto kWaitLimit = std::chrono::seconds(20);

/// Something one thread waits for and another signals.
class Latch {
public:
    void open() {
        {
            // The flag changes under the lock, so a waiter cannot check it, miss the change and
            // then sleep through the signal.
            std::lock_guard guard(lock_);
            open_ = true;
        }
        signal_.notify_all();
    }
    /// False after the safety limit.
    bool wait() {
        std::unique_lock lock(lock_);
        // The latch never closes again, so a wait that begins after open() returns true at once.
        return signal_.wait_for(lock, kWaitLimit, [this] { return open_; });
    }

private:
    std::mutex lock_;
    std::condition_variable signal_;
    bool open_ = false;
};

/// Records the samples it receives and on which thread.
class RecordingDelegate final : public SampleBufferDelegate {
public:
    // Keeps a reference, so the queue has to outlive the delegate; the fixture declares the queue
    // first for that reason.
    explicit RecordingDelegate(const SerialQueue& queue) : queue_(queue) {}

    void captureOutput(const VideoSample& sample) override {
        // Checked on each delivery, so one sample on the wrong thread is enough to fail the
        // running test.
        EXPECT_TRUE(queue_.isCurrent());
        {
            std::lock_guard guard(lock_);
            samples_.push_back(sample);
        }
        changed_.notify_all();
    }
    // Returns a copy, which the test can read while further samples arrive.
    std::vector<VideoSample> samples() const {
        std::lock_guard guard(lock_);
        return samples_;
    }
    bool waitForCount(std::size_t n) {
        std::unique_lock lock(lock_);
        // Counts all samples since the delegate was made, not new ones: after one delivery,
        // waitForCount(2) waits for one more.
        return changed_.wait_for(lock, kWaitLimit, [&] { return samples_.size() >= n; });
    }

private:
    const SerialQueue& queue_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<VideoSample> samples_;
};

/// Waits until every job posted to `queue` before this call has run.
bool drain(SerialQueue& queue) {
    Latch done;
    // Relies on the queue running its jobs in the order they were posted, so this job comes after
    // the ones already there.
    queue.post([&] { done.open(); });
    return done.wait();
}

// Members are destroyed in reverse order of declaration, so the session goes first, while its
// camera, output, delegate and queue still exist.
class CaptureSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fake keeps its own copy of the node, so later changes go through editNode() and not
        // through the member.
        io->addNode(kNode, node);
        camera = std::make_shared<V4l2Camera>(io, kNode, 30, FrameRotation::none);
    }

    /// The session with the camera's input and one output to `delegate` on `queue`.
    void configure() {
        session.beginConfiguration();
        session.addInput(std::make_shared<CaptureDeviceInput>(camera));
        output->setSampleBufferDelegate(delegate, queue);
        session.addOutput(output);
        session.commitConfiguration();
    }

    FakeNode node;
    std::shared_ptr<FakeV4l2> io = std::make_shared<FakeV4l2>();
    std::shared_ptr<V4l2Camera> camera;
    std::shared_ptr<SerialQueue> queue = std::make_shared<SerialQueue>("test.camera");
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>(*queue);
    std::shared_ptr<VideoDataOutput> output = std::make_shared<VideoDataOutput>();
    CaptureSession session;
};

TEST_F(CaptureSessionTest, FramesReachTheDelegateOnItsQueueInBgraPortraitAndMirrored) {
    configure();
    const auto connection = output->connection();
    ASSERT_TRUE(connection);
    connection->setVideoOrientation(VideoOrientation::portrait);
    connection->setAutomaticallyAdjustsVideoMirroring(false);
    connection->setVideoMirrored(true);
    EXPECT_EQ(connection->frameOrientation(), (FrameOrientation{FrameRotation::none, true, true}));
    session.startRunning();
    EXPECT_TRUE(session.isRunning());
    EXPECT_TRUE(io->streaming(kNode));

    io->produce(kNode, 1);
    ASSERT_TRUE(delegate->waitForCount(1));
    const VideoSample sample = delegate->samples().front();
    ASSERT_TRUE(sample.pixelBuffer);
    // The 640x480 landscape frame comes out as 3:4 portrait: the height stays 480 and the width
    // becomes 480 x 3 / 4 = 360.
    EXPECT_EQ(sample.pixelBuffer->width(), 360);
    EXPECT_EQ(sample.pixelBuffer->height(), 480);
    EXPECT_EQ(sample.sequence, 0u);

    session.stopRunning();
    EXPECT_FALSE(session.isRunning());
    EXPECT_FALSE(io->streaming(kNode));
}

TEST_F(CaptureSessionTest, LateFramesAreDroppedNotQueued) {
    configure();
    session.startRunning();
    ASSERT_TRUE(io->waitFor([&] { return io->polls() >= 1; }));  // the capture thread waits for frames

    // The delegate's queue is busy while the device produces five frames.
    Latch busy;
    // Holding the queue inside this job keeps any delivery from running until busy opens.
    queue->post([&] { busy.wait(); });
    for (int i = 1; i <= 5; ++i) {
        io->produce(kNode, 1);
        // Waiting for each dequeue before producing the next frame keeps the fake from running out
        // of queued buffers, so any loss seen below comes from the output.
        ASSERT_TRUE(io->waitFor([&] { return io->dequeued() == i; }));
    }
    // The capture thread has taken all five and waits for a sixth: every one was offered.
    ASSERT_TRUE(io->waitFor([&] { return io->polls() >= 6; }));
    busy.open();
    ASSERT_TRUE(drain(*queue));

    const auto samples = delegate->samples();
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].sequence, 4u);  // only the newest
    // Of the sequences 0 to 4 only 4 is delivered, which leaves four dropped.
    EXPECT_EQ(output->droppedFrames(), 4u);

    io->produce(kNode, 1);
    ASSERT_TRUE(delegate->waitForCount(2));
    // Dropped frames keep their numbers, so the sixth frame is 5 and not 1.
    EXPECT_EQ(delegate->samples()[1].sequence, 5u);
    session.stopRunning();
}

TEST_F(CaptureSessionTest, ADeviceThatVanishesMidStreamIsARuntimeError) {
    configure();
    Latch failed;
    std::optional<CaptureError::Kind> kind;
    const ObserverToken token = session.observeRuntimeError([&](const CaptureError& error) {
        // Written on the thread that reports the error and read by the test only after the latch
        // opens, whose mutex orders the two.
        kind = error.kind();
        failed.open();
    });
    session.startRunning();
    io->produce(kNode, 1);
    ASSERT_TRUE(delegate->waitForCount(1));

    io->unplug(kNode);
    ASSERT_TRUE(failed.wait());
    EXPECT_EQ(kind, CaptureError::Kind::deviceLost);
    EXPECT_FALSE(session.isRunning());
    EXPECT_FALSE(camera->isOpen());  // a lost device is opened afresh

    // Starting while it is gone fails at once, as another runtime error.
    int errors = 0;
    const ObserverToken counting = session.observeRuntimeError([&](const CaptureError&) { ++errors; });
    session.startRunning();
    // No wait comes before this check: the failure has to be reported before startRunning()
    // returns.
    EXPECT_EQ(errors, 1);
    EXPECT_FALSE(session.isRunning());

    io->plugBack(kNode);
    session.startRunning();
    EXPECT_TRUE(session.isRunning());
    io->produce(kNode, 1);
    // One sample came before the unplugging, so a count of two proves that frames flow again.
    EXPECT_TRUE(delegate->waitForCount(2));
    session.stopRunning();
}

TEST_F(CaptureSessionTest, ABusyDeviceInterruptsTheSessionUntilItIsFree) {
    configure();
    // A busy node still opens; it refuses the format and the buffers with EBUSY, so the conflict
    // shows up only when streaming is set up.
    io->editNode(kNode, [](FakeNode& n) { n.busy = true; });
    int interruptions = 0;
    Latch ended;
    const ObserverToken was = session.observeWasInterrupted([&] { ++interruptions; });
    const ObserverToken end = session.observeInterruptionEnded([&] { ended.open(); });
    session.startRunning();
    EXPECT_EQ(interruptions, 1);
    // An interrupted session still counts as running, because it keeps trying to get the device.
    EXPECT_TRUE(session.isRunning());
    EXPECT_TRUE(session.isInterrupted());

    io->editNode(kNode, [](FakeNode& n) { n.busy = false; });
    ASSERT_TRUE(ended.wait());  // the next retry streams
    EXPECT_FALSE(session.isInterrupted());
    io->produce(kNode, 1);
    EXPECT_TRUE(delegate->waitForCount(1));
    session.stopRunning();
}

TEST_F(CaptureSessionTest, ChangesToARunningSessionTakeEffectAtTheCommit) {
    configure();
    session.startRunning();
    ASSERT_TRUE(io->streaming(kNode));

    io->addNode("/dev/video1");
    auto other = std::make_shared<V4l2Camera>(io, "/dev/video1", 30, FrameRotation::none);
    session.beginConfiguration();
    session.removeInput(session.inputs().front());
    EXPECT_TRUE(io->streaming(kNode));  // nothing changes before the commit
    session.addInput(std::make_shared<CaptureDeviceInput>(other));
    session.commitConfiguration();
    EXPECT_FALSE(io->streaming(kNode));
    EXPECT_TRUE(io->streaming("/dev/video1"));
    EXPECT_FALSE(camera->isOpen());  // the removed input closed its device
    // Removing the old input must not leave the output cut off: after the commit it has a
    // connection again.
    EXPECT_TRUE(output->connection());
    session.stopRunning();
}

}  // namespace
}  // namespace kestrovan
