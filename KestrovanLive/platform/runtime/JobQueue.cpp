/*
 * Keeps each job under its due time and a rising sequence number, with a second map from that
 * number to the due time, so that an id leads to its job without a walk through the queue. Both
 * maps describe the same jobs, so every insertion and removal has to change both.
 */
#include "KestrovanLive/platform/runtime/JobQueue.h"

namespace kestrovan::detail {

LoopTime dueAfter(LoopTime now, Duration delay) noexcept {
    if (delay <= Duration::zero()) return now;
    // Compares with the room left instead of adding first, because the sum could overflow: 5 ns
    // before the clock's end, a delay of 10 ns gives the end itself.
    if (delay > LoopTime::max() - now) return LoopTime::max();
    return now + delay;
}

TimerId JobQueue::push(LoopTime due, Job job) {
    const std::uint64_t seq = nextSeq_++;
    jobs_.emplace(Key{due, seq}, std::move(job));
    dueOf_.emplace(seq, due);
    return TimerId{seq};
}

std::optional<Job> JobQueue::take(TimerId id) {
    const auto found = dueOf_.find(id.value);
    if (found == dueOf_.end()) return std::nullopt;
    const auto job = jobs_.find(Key{found->second, id.value});
    dueOf_.erase(found);
    std::optional<Job> taken(std::move(job->second));
    jobs_.erase(job);
    return taken;
}

std::optional<Job> JobQueue::popDue(LoopTime now) {
    if (!hasDue(now)) return std::nullopt;
    const auto first = jobs_.begin();
    dueOf_.erase(first->first.seq);
    std::optional<Job> taken(std::move(first->second));
    jobs_.erase(first);
    return taken;
}

bool JobQueue::hasDue(LoopTime now) const noexcept { return !jobs_.empty() && jobs_.begin()->first.due <= now; }

std::optional<LoopTime> JobQueue::nextDue() const noexcept {
    if (jobs_.empty()) return std::nullopt;
    return jobs_.begin()->first.due;
}

std::vector<Job> JobQueue::takeAll() {
    std::vector<Job> all;
    all.reserve(jobs_.size());
    for (auto& entry : jobs_) all.push_back(std::move(entry.second));
    jobs_.clear();
    dueOf_.clear();
    return all;
}

}  // namespace kestrovan::detail
