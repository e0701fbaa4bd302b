#pragma once
// Unstructured tasks: spawn() and TaskHandle<T>.
//
//   TaskHandle<std::string> request = spawn(loop, openVerificationRequest());
//   ...
//   std::string id = co_await request.value();
//
// A spawned task is not a child of whoever spawned it or awaits it: cancelling those does
// not cancel it. It runs on its loop to its own end, also when every handle is dropped (its
// result is then dropped). Its first step runs from a job on the loop, not inside spawn().

#include "KestrovanLive/platform/runtime/RootTask.h"
#include "KestrovanLive/platform/runtime/Task.h"

#include <algorithm>
#include <list>
#include <memory>
#include <stdexcept>

namespace kestrovan {

namespace detail {

/// The shared state of a spawned task: its frame, its cancellation and its outcome.
template <class T>
class SpawnedTask final : public RootTask,
                          public FinishHook,
                          public std::enable_shared_from_this<SpawnedTask<T>> {
public:
    SpawnedTask(MainLoop& loop, TaskBody<T> body) : loop_(&loop), ref_(loop.ref()), body_(std::move(body)) {}

    /// Joins the loop's tasks and queues the first step. Loop thread, once.
    void start() {
        auto h = TaskAccess::handle(body_.task);
        h.promise().context = TaskContext{loop_, &scope_};
        h.promise().finishHook = this;
        starter_ = std::make_shared<Resumer>(h);
        LoopAccess::adopt(*loop_, this->shared_from_this());
        if (!done_) resumeLater(*loop_, starter_);
    }

    /// Cancels the task unless it has ended. Loop thread.
    void cancel() noexcept {
        if (!done_) scope_.cancel();
    }

    bool done() const noexcept { return done_; }
    bool cancelled() const noexcept { return scope_.cancelled(); }
    Outcome<T>& outcome() noexcept { return outcome_; }
    MainLoop& loop() const noexcept { return *loop_; }
    const LoopRef& ref() const noexcept { return ref_; }

    /// Registers a wait for the end; each is resumed from the loop once the task ends.
    void addWaiter(ResumerPtr waiter) { waiters_.push_back(std::move(waiter)); }
    void removeWaiter(const ResumerPtr& waiter) noexcept { waiters_.remove(waiter); }

private:
    void taskFinished() noexcept override {
        auto self = this->shared_from_this();  // the loop's reference goes below
        outcome_ = std::move(TaskAccess::handle(body_.task).promise().outcome);
        done_ = true;
        body_.reset();  // the frame is suspended at its end
        auto waiters = std::move(waiters_);
        waiters_.clear();
        for (auto& waiter : waiters) resumeLater(*loop_, std::move(waiter));
        LoopAccess::release(*loop_, *this);
    }

    void abandon() noexcept override {
        if (done_) return;
        done_ = true;
        if (starter_) starter_->handle = nullptr;
        outcome_.setError(std::make_exception_ptr(Cancelled()));
        waiters_.clear();
        body_.reset();
    }

    MainLoop* loop_;
    LoopRef ref_;
    CancelScope scope_;
    TaskBody<T> body_;  // after scope_: the frame goes first
    ResumerPtr starter_;
    Outcome<T> outcome_;
    std::list<ResumerPtr> waiters_;
    bool done_ = false;
};

template <class T>
std::shared_ptr<SpawnedTask<T>> startTask(MainLoop& loop, TaskBody<T> body) {
    if (!body.task) throw std::invalid_argument("spawn: empty Task");
    if (!loop.isLoopThread()) throw std::logic_error("spawn: not on the loop thread");
    auto task = std::make_shared<SpawnedTask<T>>(loop, std::move(body));
    task->start();
    return task;
}

/// The wait of `TaskHandle::value()`.
template <class T>
class ValueAwaiter {
public:
    explicit ValueAwaiter(std::shared_ptr<SpawnedTask<T>> task) noexcept : task_(std::move(task)) {}
    ValueAwaiter(const ValueAwaiter&) = delete;
    ValueAwaiter& operator=(const ValueAwaiter&) = delete;
    ~ValueAwaiter() { leave(); }

    bool await_ready() const noexcept { return false; }

    template <TaskPromise P>
    bool await_suspend(std::coroutine_handle<P> h) {
        const TaskContext& context = contextOf(h);
        scope_ = context.scope;
        if (!task_) return false;
        if (context.loop != &task_->loop()) throw std::logic_error("awaiting a task of another loop");
        if (scope_->cancelled() || task_->done()) return false;
        resumer_ = std::make_shared<Resumer>(h);
        task_->addWaiter(resumer_);
        MainLoop* loop = context.loop;
        onCancel_.arm(*scope_, [this, loop] {
            task_->removeWaiter(resumer_);
            resumeLater(*loop, resumer_);
        });
        return true;
    }

    T await_resume() {
        onCancel_.disarm();
        leave();
        if (!task_) throw std::logic_error("awaiting an empty TaskHandle");
        if (scope_->cancelled()) throw Cancelled();
        if constexpr (std::is_void_v<T>) {
            task_->outcome().get();
        } else {
            return task_->outcome().get();
        }
    }

private:
    void leave() noexcept {
        if (!resumer_) return;
        resumer_->handle = nullptr;
        task_->removeWaiter(resumer_);
        resumer_.reset();
    }

    std::shared_ptr<SpawnedTask<T>> task_;
    CancelScope* scope_ = nullptr;
    ResumerPtr resumer_;
    CancelScope::Registration onCancel_;
};

}  // namespace detail

/// A handle of a spawned task. Copyable; every copy names the same task. Use it on the
/// loop thread, except `cancel()`, which any thread may call.
template <class T>
class TaskHandle {
public:
    /// A handle that names no task.
    TaskHandle() = default;

    /// Whether the handle names a task.
    explicit operator bool() const noexcept { return static_cast<bool>(task_); }

    /// Cancels the task: its current or next wait throws `Cancelled`. It still runs until
    /// it ends. From another thread the cancellation is posted to the loop. Does nothing
    /// once the task has ended or its loop is gone.
    void cancel() const {
        if (!task_) return;
        if (task_->ref().isLoopThread()) {
            task_->cancel();
        } else {
            task_->ref().post([task = task_] { task->cancel(); });
        }
    }

    /// Whether the task has ended (also when its loop destroyed it at shutdown).
    bool done() const noexcept { return task_ && task_->done(); }

    /// Whether the task has been cancelled.
    bool isCancelled() const noexcept { return task_ && task_->cancelled(); }

    /// `co_await handle.value()`: waits for the task's end and gives its value, or rethrows
    /// its error (`Cancelled` for a task its loop destroyed). A cancellation point for the
    /// awaiting task only: when that is cancelled, the wait throws `Cancelled` at once and
    /// the awaited task goes on. A task that has ended gives its value at once. Any number
    /// of tasks may await the same handle; each gets a copy.
    detail::ValueAwaiter<T> value() const
        requires(std::is_void_v<T> || std::copy_constructible<T>)
    {
        return detail::ValueAwaiter<T>(task_);
    }

    /// The value of a task that has ended, or rethrows its error; std::logic_error while it
    /// runs. For code outside tasks (tests, shutdown).
    T result() const
        requires(std::is_void_v<T> || std::copy_constructible<T>)
    {
        if (!done()) throw std::logic_error("TaskHandle::result: the task has not ended");
        return task_->outcome().get();
    }

    /// Wraps the state of a started task (the runtime's own use; see `spawn`).
    explicit TaskHandle(std::shared_ptr<detail::SpawnedTask<T>> task) noexcept : task_(std::move(task)) {}

private:
    std::shared_ptr<detail::SpawnedTask<T>> task_;
};

/// Starts `source` (a Task, or a callable returning one, which is kept alive with the
/// task) as an unstructured task on `loop` and returns its handle. Called on the loop
/// thread (std::logic_error otherwise). On a loop that is shutting down the task is
/// destroyed at once and its handle reports it ended with `Cancelled`.
template <class B>
auto spawn(MainLoop& loop, B&& source) -> TaskHandle<detail::SourceValueT<B>>
    requires detail::TaskSource<B>
{
    using T = detail::SourceValueT<B>;
    return TaskHandle<T>(detail::startTask(loop, detail::makeBody(std::forward<B>(source))));
}

}  // namespace kestrovan
