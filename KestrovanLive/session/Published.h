#pragma once
// Observable values: a property that tells its subscribers of every assignment before the
// value changes, and the object-wide "will change" signal that screens redraw on.

#include "KestrovanLive/platform/runtime/ThreadAffinity.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace kestrovan {

namespace detail {

/// The subscribers of one stream. Shared with the tokens, so a token may outlive the
/// stream and a stream may outlive its tokens.
template <class... Args>
class SubscriberList {
public:
    using Observer = std::function<void(const Args&...)>;

    std::size_t add(Observer observer) {
        const std::size_t id = ++lastId_;
        entries_.push_back({id, std::make_shared<Observer>(std::move(observer))});
        return id;
    }

    /// Ends a subscription. During a notification the entry is only emptied, and the list
    /// is compacted once the outermost notification is over.
    void remove(std::size_t id) noexcept {
        for (Entry& e : entries_) {
            if (e.id != id) continue;
            if (notifying_ > 0) {
                e.observer.reset();
                compactLater_ = true;
            } else {
                std::erase_if(entries_, [id](const Entry& entry) { return entry.id == id; });
            }
            return;
        }
    }

    /// Calls every observer subscribed when the call began and still subscribed when its
    /// turn comes; observers may subscribe and unsubscribe from inside. Allocates nothing.
    void notify(const Args&... args) const {
        if (entries_.empty()) return;
        ++notifying_;
        const std::size_t count = entries_.size();  // later subscribers wait for the next call
        for (std::size_t i = 0; i < count; ++i) {
            // A copy keeps the observer alive if it unsubscribes itself while it runs.
            if (const std::shared_ptr<Observer> observer = entries_[i].observer) (*observer)(args...);
        }
        if (--notifying_ == 0 && compactLater_) {
            compactLater_ = false;
            std::erase_if(entries_, [](const Entry& e) { return !e.observer; });
        }
    }

    std::size_t size() const noexcept { return entries_.size(); }

private:
    struct Entry {
        std::size_t id;
        std::shared_ptr<Observer> observer;  ///< empty once removed during a notification
    };

    mutable std::vector<Entry> entries_;
    std::size_t lastId_ = 0;
    mutable int notifying_ = 0;
    mutable bool compactLater_ = false;
};

}  // namespace detail

/// Ends one subscription when destroyed (or on `cancel`). Move-only; a default token
/// holds nothing.
class Subscription {
public:
    Subscription() = default;
    Subscription(Subscription&&) noexcept = default;
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            cancel();
            cancel_ = std::move(other.cancel_);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    /// Ends the subscription now; later calls do nothing.
    void cancel() noexcept {
        if (auto c = std::exchange(cancel_, nullptr)) c();
    }

    /// Whether the token still holds a subscription.
    explicit operator bool() const noexcept { return static_cast<bool>(cancel_); }

    /// The runtime's own use: a token that runs `cancel` once.
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}

private:
    std::function<void()> cancel_;
};

namespace detail {

template <class... Args>
Subscription subscribeTo(const std::shared_ptr<SubscriberList<Args...>>& list,
                         typename SubscriberList<Args...>::Observer observer) {
    const std::size_t id = list->add(std::move(observer));
    return Subscription([weak = std::weak_ptr<SubscriberList<Args...>>(list), id] {
        if (auto l = weak.lock()) l->remove(id);
    });
}

}  // namespace detail

/// The signal an observable object sends before any of its published properties changes.
/// Main thread.
class ObjectWillChange {
public:
    ObjectWillChange() = default;
    ObjectWillChange(const ObjectWillChange&) = delete;
    ObjectWillChange& operator=(const ObjectWillChange&) = delete;

    /// Calls `observer` before each change, until the token goes.
    [[nodiscard]] Subscription subscribe(std::function<void()> observer) {
        return detail::subscribeTo(list_, std::move(observer));
    }

    /// Tells every subscriber.
    void send() const { list_->notify(); }

private:
    std::shared_ptr<detail::SubscriberList<>> list_ = std::make_shared<detail::SubscriberList<>>();
};

/// A published property. Every assignment, also of an equal value, first sends the
/// owner's `ObjectWillChange` and then the new value to the property's own subscribers,
/// and only then stores it: observers see the old value through `get()`. Main thread (the
/// thread that constructs it; debug builds stop the program on any other).
template <class T>
class Published {
public:
    /// Receives the value about to be stored.
    using Observer = std::function<void(const T&)>;

    /// A property holding `initial`; `owner` (optional) is told before every change.
    explicit Published(T initial, ObjectWillChange* owner = nullptr)
        : value_(std::move(initial)), owner_(owner) {}

    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    /// The current value.
    const T& get() const noexcept { return value_; }
    const T& operator*() const noexcept { return value_; }
    const T* operator->() const noexcept { return &value_; }

    /// Announces `value` and then stores it.
    void set(T value) {
        affinity_.check("Published::set");
        if (owner_) owner_->send();
        changes_->notify(value);
        value_ = std::move(value);
    }

    /// The change stream: `observer` gets each value about to be stored, until the token goes.
    [[nodiscard]] Subscription subscribe(Observer observer) {
        affinity_.check("Published::subscribe");
        return detail::subscribeTo(changes_, std::move(observer));
    }

private:
    ThreadAffinity affinity_;
    T value_;
    ObjectWillChange* owner_;
    std::shared_ptr<detail::SubscriberList<T>> changes_ = std::make_shared<detail::SubscriberList<T>>();
};

}  // namespace kestrovan
