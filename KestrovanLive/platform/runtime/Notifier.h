#pragma once
// Thread-safe notifications: observers that any thread may add, remove and notify.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace kestrovan {

/// Ends one observation when destroyed (or on `cancel`). Move-only; a default token holds
/// nothing. Any thread.
class ObserverToken {
public:
    ObserverToken() = default;
    explicit ObserverToken(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    ObserverToken(ObserverToken&&) noexcept = default;
    ObserverToken& operator=(ObserverToken&& other) noexcept {
        if (this != &other) {
            cancel();
            cancel_ = std::move(other.cancel_);
        }
        return *this;
    }
    ObserverToken(const ObserverToken&) = delete;
    ObserverToken& operator=(const ObserverToken&) = delete;
    ~ObserverToken() { cancel(); }

    /// Ends the observation now; later calls do nothing.
    void cancel() noexcept {
        if (auto c = std::exchange(cancel_, nullptr)) c();
    }

    explicit operator bool() const noexcept { return static_cast<bool>(cancel_); }

private:
    std::function<void()> cancel_;
};

/// The observers of one kind of event. `notify` calls, on the notifying thread and in the
/// order they were added, the observers present when it begins; it holds no lock while an
/// observer runs, so observers may add and remove observers. An observer removed while a
/// notification runs on another thread may still be called by that notification once.
template <class... Args>
class Notifier {
public:
    using Observer = std::function<void(const Args&...)>;

    Notifier() : list_(std::make_shared<List>()) {}
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    /// Adds `observer` until the token ends (the token may outlive the notifier).
    [[nodiscard]] ObserverToken observe(Observer observer) {
        std::uint64_t id = 0;
        {
            std::lock_guard lock(list_->mutex);
            id = ++list_->lastId;
            list_->entries.push_back({id, std::make_shared<const Observer>(std::move(observer))});
        }
        return ObserverToken([weak = std::weak_ptr<List>(list_), id] {
            const auto list = weak.lock();
            if (!list) return;
            std::shared_ptr<const Observer> removed;  // released after the lock
            std::lock_guard lock(list->mutex);
            for (auto it = list->entries.begin(); it != list->entries.end(); ++it) {
                if (it->id != id) continue;
                removed = std::move(it->observer);
                list->entries.erase(it);
                break;
            }
        });
    }

    void notify(const Args&... args) const {
        std::vector<std::shared_ptr<const Observer>> observers;
        {
            std::lock_guard lock(list_->mutex);
            observers.reserve(list_->entries.size());
            for (const auto& entry : list_->entries) observers.push_back(entry.observer);
        }
        for (const auto& observer : observers) (*observer)(args...);
    }

    /// Observers present now.
    std::size_t size() const {
        std::lock_guard lock(list_->mutex);
        return list_->entries.size();
    }

private:
    struct Entry {
        std::uint64_t id;
        std::shared_ptr<const Observer> observer;
    };
    struct List {
        std::mutex mutex;
        std::uint64_t lastId = 0;
        std::vector<Entry> entries;
    };

    std::shared_ptr<List> list_;
};

}  // namespace kestrovan
