#include "KestrovanLive/platform/image/StreamedJpeg.h"

#include "KestrovanLive/platform/image/Jpeg.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>

namespace kestrovan {
namespace {

// The encoder's block rows: 16 luma rows (8 chroma rows).
constexpr int kBlockRows = 16;
// Threads filling beside the encoder: enough to keep ahead of it on camera-sized pictures.
constexpr int kMaxFillers = 3;

// Block rows are claimed in order by whoever comes first; the encoder fills one itself
// rather than wait for a row nobody has claimed, so that no schedule of the pool's tasks
// can leave it waiting for a filler that has not started.
class Pieces {
public:
    Pieces(int height, const PlaneFiller& fill)
        : height_(height), count_((height + kBlockRows - 1) / kBlockRows), fill_(fill),
          done_(std::make_unique<std::atomic<bool>[]>(static_cast<std::size_t>(count_))) {}

    // Fills the next unclaimed block row; false when every one is claimed.
    bool fillNext() {
        const int piece = next_.fetch_add(1, std::memory_order_relaxed);
        if (piece >= count_) return false;
        const int first = piece * kBlockRows;
        bool filled = false;
        try {
            filled = fill_(first, std::min(first + kBlockRows, height_));
        } catch (...) {
            // Marked done all the same: the encoder may be waiting for this row.
        }
        if (!filled) failed_.store(true, std::memory_order_relaxed);
        std::atomic<bool>& done = done_[static_cast<std::size_t>(piece)];
        done.store(true, std::memory_order_release);
        done.notify_all();
        return true;
    }

    // Returns once rows [0, end) are set: true unless a fill failed.
    bool await(int end) {
        const int needed = (end + kBlockRows - 1) / kBlockRows;
        for (; ready_ < needed; ++ready_) {
            std::atomic<bool>& done = done_[static_cast<std::size_t>(ready_)];
            while (!done.load(std::memory_order_acquire)) {
                if (next_.load(std::memory_order_relaxed) <= ready_ && fillNext()) continue;
                done.wait(false, std::memory_order_acquire);  // claimed, being filled
            }
        }
        return !failed_.load(std::memory_order_relaxed);
    }

private:
    const int height_;
    const int count_;
    const PlaneFiller& fill_;
    std::unique_ptr<std::atomic<bool>[]> done_;
    std::atomic<int> next_{0};
    std::atomic<bool> failed_{false};
    int ready_ = 0;  // the encoder's own count of block rows known to be set
};

}  // namespace

std::optional<std::vector<std::uint8_t>> encodeJpegWhileFilling(Ycc420Image& planes, double quality,
                                                                const PlaneFiller& fill) {
    try {
        Pieces pieces(planes.height(), fill);
        std::optional<std::vector<std::uint8_t>> jpeg;
        const auto code = [&] {
            jpeg = encodeJpeg(planes, quality, [&](int end) { return pieces.await(end); });
        };
        const int fillers = std::clamp(cv::getNumThreads() - 1, 0, kMaxFillers);
        if (fillers == 0) {
            code();
            return jpeg;
        }
        // Task 0 codes, the others fill; which thread runs which does not matter.
        cv::parallel_for_(
            cv::Range(0, fillers + 1),
            [&](const cv::Range& tasks) {
                for (int task = tasks.start; task < tasks.end; ++task) {
                    if (task == 0) {
                        code();
                    } else {
                        while (pieces.fillNext()) {
                        }
                    }
                }
            },
            fillers + 1);
        return jpeg;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

}  // namespace kestrovan
