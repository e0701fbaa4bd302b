#pragma once
// Internal: the time-ordered queue of jobs behind RunLoop and VirtualLoop.

#include "KestrovanLive/platform/runtime/MainLoop.h"

#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

namespace kestrovan::detail {

/// `now + delay`, with a negative delay counted as none and the sum cut to the clock's end.
LoopTime dueAfter(LoopTime now, Duration delay) noexcept;

/// Jobs ordered by due time, equal due times in the order queued. Not thread-safe: its loop
/// guards it. Jobs leave it by value so that they run and are destroyed outside that guard.
class JobQueue {
public:
    /// Queues `job` for `due`; the id withdraws it.
    TimerId push(LoopTime due, Job job);

    /// Takes out the job `id` names, if it is still queued.
    std::optional<Job> take(TimerId id);

    /// Takes out the first job due at `now` or earlier.
    std::optional<Job> popDue(LoopTime now);

    /// Whether a job is due at `now` or earlier.
    bool hasDue(LoopTime now) const noexcept;

    /// Due time of the first job.
    std::optional<LoopTime> nextDue() const noexcept;

    /// Takes out every job.
    std::vector<Job> takeAll();

    std::size_t size() const noexcept { return jobs_.size(); }

private:
    struct Key {
        LoopTime due;
        std::uint64_t seq;
        bool operator<(const Key& other) const noexcept {
            return due != other.due ? due < other.due : seq < other.seq;
        }
    };

    std::map<Key, Job> jobs_;
    std::unordered_map<std::uint64_t, LoopTime> dueOf_;
    std::uint64_t nextSeq_ = 1;
};

}  // namespace kestrovan::detail
