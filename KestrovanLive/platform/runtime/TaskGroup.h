#pragma once
// TaskGroup<T>: child tasks that run concurrently inside the task that owns the group.
//
//   auto group = co_await TaskGroup<bool>::open();
//   group.add(flowChild());
//   group.add(watchdogChild());
//   std::optional<bool> first = co_await group.next();  // the first child to end
//   group.cancelAll();
//   ...
//   co_await group.join();                              // every child has ended
//
// The children are children of the owning task: cancelling the owner cancels them (and
// only them; the owner's waits on the group do not throw). A group is used by its owner
// only, on the loop thread.

#include "KestrovanLive/platform/runtime/Task.h"

#include <deque>
#include <iterator>
#include <list>
#include <memory>
#include <optional>

namespace kestrovan {

namespace detail {

template <class T>
struct GroupState;

/// One child of a group: its own cancellation scope and frame.
template <class T>
class GroupChild final : public FinishHook {
public:
    GroupChild(GroupState<T>& group, TaskBody<T> body) : group_(&group), body_(std::move(body)) {}
    GroupChild(const GroupChild&) = delete;
    GroupChild& operator=(const GroupChild&) = delete;
    ~GroupChild() override {
        if (starter_) starter_->handle = nullptr;
    }

    /// Where the group keeps this child, so that it leaves the group without a search.
    void setPlace(typename std::list<std::unique_ptr<GroupChild>>::iterator place) noexcept { place_ = place; }

    /// Queues the child's first step on the loop.
    void start() {
        auto h = TaskAccess::handle(body_.task);
        h.promise().context = TaskContext{group_->owner.loop, &scope_};
        h.promise().finishHook = this;
        starter_ = std::make_shared<Resumer>(h);
        resumeLater(*group_->owner.loop, starter_);
    }

    void cancel() noexcept { scope_.cancel(); }

private:
    void taskFinished() noexcept override {
        GroupState<T>& group = *group_;
        group.finished.push_back(std::move(TaskAccess::handle(body_.task).promise().outcome));
        body_.reset();         // the frame is suspended at its end
        group.remove(place_);  // destroys *this
        group.wakeWaiter();
    }

    GroupState<T>* group_;
    typename std::list<std::unique_ptr<GroupChild>>::iterator place_;
    CancelScope scope_;
    TaskBody<T> body_;  // after scope_: the frame goes first
    ResumerPtr starter_;
};

template <class T>
struct GroupState {
    TaskContext owner;
    CancelScope::Registration ownerCancel;
    bool cancelled = false;
    std::list<std::unique_ptr<GroupChild<T>>> running;
    std::deque<Outcome<T>> finished;  ///< results not read yet, in the order the children ended
    ResumerPtr waiter;                ///< the owner, suspended in next() or join()
    bool waitingForAll = false;

    void cancelAll() noexcept {
        cancelled = true;
        for (auto& child : running) child->cancel();
    }

    void remove(typename std::list<std::unique_ptr<GroupChild<T>>>::iterator child) noexcept { running.erase(child); }

    void wakeWaiter() {
        if (waiter && (!waitingForAll || running.empty())) resumeLater(*owner.loop, std::exchange(waiter, nullptr));
    }
};

}  // namespace detail

/// A set of child tasks with results of type T (not void), run concurrently as children of
/// the task that opened the group.
///
/// Leave a group with `co_await join()`. A group destroyed while children still run (an
/// error thrown past it, the owner's frame destroyed at loop shutdown) cancels them and
/// destroys their frames at once: their pending waits are withdrawn (timers withdrawn,
/// external operations' cancel hooks run, late completions dropped), the code after those
/// waits never runs, and the destructors of their locals do.
template <class T>
class TaskGroup {
    static_assert(!std::is_void_v<T>, "TaskGroup needs a result type");

public:
    class Opener {
    public:
        bool await_ready() const noexcept { return false; }
        template <detail::TaskPromise P>
        bool await_suspend(std::coroutine_handle<P> h) noexcept {
            context_ = detail::contextOf(h);
            return false;
        }
        TaskGroup await_resume() const { return TaskGroup(context_); }

    private:
        detail::TaskContext context_;
    };

    /// `co_await TaskGroup<T>::open()`: a new group owned by the current task. Never suspends.
    static Opener open() noexcept { return {}; }

    TaskGroup(TaskGroup&&) noexcept = default;
    TaskGroup& operator=(TaskGroup&&) = delete;
    ~TaskGroup() {
        if (!state_) return;
        state_->ownerCancel.disarm();
        state_->cancelled = true;
        if (state_->waiter) state_->waiter->handle = nullptr;
        state_->running.clear();
    }

    /// Adds a child made from `source` (a Task, or a callable returning one, kept alive with
    /// the child). Its first step runs from a job on the loop. A child added to a cancelled
    /// group (cancelAll, or a cancelled owner) starts cancelled.
    template <detail::TaskSource B>
        requires std::same_as<detail::SourceValueT<B>, T>
    void add(B&& source) {
        auto body = detail::makeBody(std::forward<B>(source));
        if (!body.task) throw std::invalid_argument("TaskGroup::add: empty Task");
        auto child = std::make_unique<detail::GroupChild<T>>(*state_, std::move(body));
        detail::GroupChild<T>& added = *child;
        state_->running.push_back(std::move(child));
        added.setPlace(std::prev(state_->running.end()));
        if (state_->cancelled) added.cancel();
        added.start();
    }

    /// Cancels every child, and every child added later.
    void cancelAll() noexcept { state_->cancelAll(); }

    /// Whether the group has been cancelled (cancelAll, or the owner cancelled).
    bool isCancelled() const noexcept { return state_->cancelled; }

    /// Number of children that have not ended.
    std::size_t runningCount() const noexcept { return state_->running.size(); }

    class NextAwaiter {
    public:
        explicit NextAwaiter(detail::GroupState<T>& state) noexcept : state_(&state) {}
        NextAwaiter(const NextAwaiter&) = delete;
        NextAwaiter& operator=(const NextAwaiter&) = delete;
        ~NextAwaiter() {
            if (resumer_) resumer_->handle = nullptr;
        }

        bool await_ready() const noexcept { return !state_->finished.empty() || state_->running.empty(); }
        template <detail::TaskPromise P>
        void await_suspend(std::coroutine_handle<P> h) {
            resumer_ = std::make_shared<detail::Resumer>(h);
            state_->waiter = resumer_;
            state_->waitingForAll = false;
        }
        std::optional<T> await_resume() {
            resumer_.reset();
            if (state_->finished.empty()) return std::nullopt;
            detail::Outcome<T> outcome = std::move(state_->finished.front());
            state_->finished.pop_front();
            return outcome.take();
        }

    private:
        detail::GroupState<T>* state_;
        detail::ResumerPtr resumer_;
    };

    /// `co_await group.next()`: the result of the next child to end, in the order they
    /// ended (a result already in is given at once); rethrows that child's error; none when
    /// no child is left. Not a cancellation point: when the owner is cancelled, the
    /// cancellation reaches the children and the first of them to end gives the result.
    NextAwaiter next() noexcept { return NextAwaiter(*state_); }

    class JoinAwaiter {
    public:
        explicit JoinAwaiter(detail::GroupState<T>& state) noexcept : state_(&state) {}
        JoinAwaiter(const JoinAwaiter&) = delete;
        JoinAwaiter& operator=(const JoinAwaiter&) = delete;
        ~JoinAwaiter() {
            if (resumer_) resumer_->handle = nullptr;
        }

        bool await_ready() const noexcept { return state_->running.empty(); }
        template <detail::TaskPromise P>
        void await_suspend(std::coroutine_handle<P> h) {
            resumer_ = std::make_shared<detail::Resumer>(h);
            state_->waiter = resumer_;
            state_->waitingForAll = true;
        }
        void await_resume() noexcept {
            resumer_.reset();
            state_->finished.clear();
        }

    private:
        detail::GroupState<T>* state_;
        detail::ResumerPtr resumer_;
    };

    /// `co_await group.join()`: waits until every child has ended and drops the results and
    /// errors not read with next(). Cancels nothing (call cancelAll() first to end the
    /// children early) and is not a cancellation point.
    JoinAwaiter join() noexcept { return JoinAwaiter(*state_); }

private:
    explicit TaskGroup(const detail::TaskContext& owner) : state_(std::make_unique<detail::GroupState<T>>()) {
        state_->owner = owner;
        detail::GroupState<T>* state = state_.get();
        if (!state->ownerCancel.arm(*owner.scope, [state] { state->cancelAll(); })) state->cancelled = true;
    }

    std::unique_ptr<detail::GroupState<T>> state_;
};

}  // namespace kestrovan
