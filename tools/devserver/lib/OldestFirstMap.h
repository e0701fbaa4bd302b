#pragma once
// A map from text keys that holds at most a fixed number of entries: adding one beyond
// the bound drops the oldest (the first added). Not thread-safe; the owner locks.

#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace kestrovan::devserver {

template <typename Mapped>
class OldestFirstMap {
public:
    /// capacity: the most entries kept; at least 1.
    explicit OldestFirstMap(std::size_t capacity) : capacity_(capacity < 1 ? 1 : capacity) {}

    // The index holds views of the keys in entries_: copies would point into the original.
    OldestFirstMap(const OldestFirstMap&) = delete;
    OldestFirstMap& operator=(const OldestFirstMap&) = delete;

    /// Adds key with value, dropping the oldest entry when the map is full. A key already
    /// present keeps its value and its age; returns false then.
    bool insert(std::string key, Mapped value) {
        if (index_.contains(key)) {
            return false;
        }
        if (entries_.size() == capacity_) {
            index_.erase(entries_.front().first);
            entries_.pop_front();
        }
        entries_.emplace_back(std::move(key), std::move(value));
        const auto newest = std::prev(entries_.end());
        index_.emplace(std::string_view(newest->first), newest);
        return true;
    }

    /// The value of key, or null. The pointer is good until the next insert().
    Mapped* find(std::string_view key) {
        const auto found = index_.find(key);
        return found == index_.end() ? nullptr : &found->second->second;
    }
    const Mapped* find(std::string_view key) const {
        const auto found = index_.find(key);
        return found == index_.end() ? nullptr : &found->second->second;
    }
    bool contains(std::string_view key) const { return index_.contains(key); }

    std::size_t size() const { return entries_.size(); }
    std::size_t capacity() const { return capacity_; }

private:
    using Entries = std::list<std::pair<const std::string, Mapped>>;

    std::size_t capacity_;
    Entries entries_;  // oldest first
    std::unordered_map<std::string_view, typename Entries::iterator> index_;
};

}  // namespace kestrovan::devserver
