#pragma once
// Task<T>: a lazy coroutine that runs on a MainLoop, with cooperative cancellation.
//
//   Task<int> answer() { co_await sleepFor(60ms); co_return 42; }
//   Task<> flow() { int a = co_await answer(); ... }
//
// A task starts when it is awaited (it then runs as part of the awaiting task and shares
// its cancellation), when it is spawned (TaskHandle.h) or when it is added to a group
// (TaskGroup.h). Its value or error reaches whoever awaits it. Every resumption happens on
// the task's loop. The waits (sleepFor, awaiting a task or a task's value, external
// operations) are cancellation points: in a cancelled task they throw `Cancelled`.

#include "KestrovanLive/platform/runtime/CancelScope.h"
#include "KestrovanLive/platform/runtime/MainLoop.h"

#include <concepts>
#include <coroutine>
#include <exception>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

namespace kestrovan {

template <class T = void>
class Task;

namespace detail {

/// Where a running task lives: its loop and the cancellation state it shares with the
/// task that runs it.
struct TaskContext {
    MainLoop* loop = nullptr;
    CancelScope* scope = nullptr;
};

/// Told when a task that nobody awaits (a spawned task, a group child) reaches its end.
/// It may destroy the task's frame: the frame is suspended at its end by then.
class FinishHook {
public:
    virtual ~FinishHook() = default;
    virtual void taskFinished() noexcept = 0;
};

/// The value or the error a task ended with.
template <class T>
class Outcome {
public:
    bool ready() const noexcept { return state_.index() != 0; }
    void setValue(T value) { state_.template emplace<1>(std::move(value)); }
    void setError(std::exception_ptr error) { state_.template emplace<2>(std::move(error)); }

    /// Moves the value out, or rethrows the error.
    T take() {
        check();
        return std::move(std::get<1>(state_));
    }

    /// A copy of the value, or rethrows the error.
    T get() const
        requires std::copy_constructible<T>
    {
        check();
        return std::get<1>(state_);
    }

private:
    void check() const {
        if (state_.index() == 2) std::rethrow_exception(std::get<2>(state_));
        if (state_.index() == 0) throw std::logic_error("task outcome read before the task ended");
    }

    std::variant<std::monostate, T, std::exception_ptr> state_;
};

template <>
class Outcome<void> {
public:
    bool ready() const noexcept { return state_.index() != 0; }
    void setValue() { state_.emplace<1>(); }
    void setError(std::exception_ptr error) { state_.emplace<2>(std::move(error)); }
    void take() { check(); }
    void get() const { check(); }

private:
    struct Done {};
    void check() const {
        if (state_.index() == 2) std::rethrow_exception(std::get<2>(state_));
        if (state_.index() == 0) throw std::logic_error("task outcome read before the task ended");
    }

    std::variant<std::monostate, Done, std::exception_ptr> state_;
};

/// A suspended coroutine that is resumed at most once. Whatever may resume it holds a
/// shared reference; a wait that is abandoned (its frame destroyed) clears `handle`, which
/// turns every pending resumption into nothing.
struct Resumer {
    explicit Resumer(std::coroutine_handle<> h) noexcept : handle(h) {}
    std::coroutine_handle<> handle;

    void resume() {
        if (auto h = std::exchange(handle, nullptr)) h.resume();
    }
};
using ResumerPtr = std::shared_ptr<Resumer>;

/// Resumes `resumer` from a job on `loop`.
inline void resumeLater(MainLoop& loop, ResumerPtr resumer) {
    loop.post([r = std::move(resumer)] { r->resume(); });
}

struct PromiseBase {
    TaskContext context;
    std::coroutine_handle<> continuation;  ///< the awaiting coroutine, if any
    FinishHook* finishHook = nullptr;      ///< told of the end when nobody awaits
    bool awaited = false;

    struct FinalAwaiter {
        bool await_ready() const noexcept { return false; }
        template <class P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> self) noexcept {
            PromiseBase& promise = self.promise();
            if (promise.continuation) return promise.continuation;
            if (promise.finishHook) promise.finishHook->taskFinished();  // may destroy self
            return std::noop_coroutine();
        }
        void await_resume() const noexcept {}
    };

    std::suspend_always initial_suspend() const noexcept { return {}; }
    FinalAwaiter final_suspend() const noexcept { return {}; }
};

/// The promise types of Task; the waits of this runtime can only be awaited in a Task.
template <class P>
concept TaskPromise = std::derived_from<P, PromiseBase>;

template <TaskPromise P>
const TaskContext& contextOf(std::coroutine_handle<P> h) noexcept {
    return h.promise().context;
}

template <class T>
struct Promise : PromiseBase {
    Outcome<T> outcome;

    Task<T> get_return_object() noexcept;
    void return_value(T value) { outcome.setValue(std::move(value)); }
    void unhandled_exception() noexcept { outcome.setError(std::current_exception()); }
};

template <>
struct Promise<void> : PromiseBase {
    Outcome<void> outcome;

    Task<void> get_return_object() noexcept;
    void return_void() { outcome.setValue(); }
    void unhandled_exception() noexcept { outcome.setError(std::current_exception()); }
};

/// Lets the runtime (spawn, task groups) drive a task's frame.
struct TaskAccess {
    template <class T>
    static std::coroutine_handle<Promise<T>> handle(const Task<T>& task) noexcept {
        return task.handle_;
    }
};

}  // namespace detail

/// A lazy coroutine with a value of type T (or none, for Task<void>). Move-only; owns its
/// frame, which it destroys with itself. Awaited once, as an rvalue: `co_await f()` or
/// `co_await std::move(task)`. Awaiting it is a cancellation point: in a cancelled task
/// it throws `Cancelled` without starting the awaited task; once started, the awaited task
/// gives its own value or error (its waits see the cancellation).
template <class T>
class [[nodiscard]] Task {
public:
    using promise_type = detail::Promise<T>;
    using value_type = T;

    /// A task that holds no coroutine; awaiting it throws std::logic_error.
    Task() noexcept = default;
    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    ~Task() { reset(); }

    /// Whether the task holds a coroutine.
    explicit operator bool() const noexcept { return static_cast<bool>(handle_); }

    class Awaiter {
    public:
        explicit Awaiter(std::coroutine_handle<promise_type> child) noexcept : child_(child) {}

        bool await_ready() const noexcept { return !child_ || child_.promise().awaited; }

        template <detail::TaskPromise P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> parent) noexcept {
            const detail::TaskContext& context = parent.promise().context;
            if (context.scope->cancelled()) {
                cancelledAtEntry_ = true;
                return parent;
            }
            promise_type& promise = child_.promise();
            promise.awaited = true;
            started_ = true;
            promise.context = context;
            promise.continuation = parent;
            return child_;
        }

        T await_resume() {
            if (!child_) throw std::logic_error("awaiting an empty Task");
            if (cancelledAtEntry_) throw Cancelled();
            if (!started_) throw std::logic_error("a Task is awaited only once");
            return child_.promise().outcome.take();
        }

    private:
        std::coroutine_handle<promise_type> child_;
        bool started_ = false;
        bool cancelledAtEntry_ = false;
    };

    Awaiter operator co_await() && noexcept { return Awaiter(handle_); }

private:
    friend promise_type;
    friend struct detail::TaskAccess;

    explicit Task(std::coroutine_handle<promise_type> h) noexcept : handle_(h) {}
    void reset() noexcept {
        if (handle_) std::exchange(handle_, nullptr).destroy();
    }

    std::coroutine_handle<promise_type> handle_;
};

namespace detail {

template <class T>
Task<T> Promise<T>::get_return_object() noexcept {
    return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}

inline Task<void> Promise<void>::get_return_object() noexcept {
    return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}

template <class>
struct IsTask : std::false_type {};
template <class T>
struct IsTask<Task<T>> : std::true_type {};

/// What a task can be made from: a Task, or a callable that returns one (kept alive for as
/// long as the task's frame, so a lambda coroutine's captures stay valid).
template <class B>
concept TaskSource =
    IsTask<std::remove_cvref_t<B>>::value ||
    (std::invocable<std::decay_t<B>&> && IsTask<std::invoke_result_t<std::decay_t<B>&>>::value);

template <class B>
struct SourceValue {};  // not a task source: no type (a substitution failure, not an error)
template <class B>
    requires IsTask<std::remove_cvref_t<B>>::value
struct SourceValue<B> {
    using type = typename std::remove_cvref_t<B>::value_type;
};
template <class B>
    requires(!IsTask<std::remove_cvref_t<B>>::value && TaskSource<B>)
struct SourceValue<B> {
    using type = typename std::invoke_result_t<std::decay_t<B>&>::value_type;
};

/// The value type of the task a source makes.
template <class B>
using SourceValueT = typename SourceValue<B>::type;

/// A task together with what keeps it valid.
template <class T>
struct TaskBody {
    std::shared_ptr<void> keepAlive;  ///< the callable that made the task, if any
    Task<T> task;

    /// Destroys the frame, then the callable.
    void reset() noexcept {
        task = Task<T>();
        keepAlive.reset();
    }
};

template <TaskSource B>
TaskBody<SourceValueT<B>> makeBody(B&& source) {
    if constexpr (IsTask<std::remove_cvref_t<B>>::value) {
        return {nullptr, std::move(source)};
    } else {
        auto holder = std::make_shared<std::decay_t<B>>(std::forward<B>(source));
        auto task = (*holder)();
        return {std::move(holder), std::move(task)};
    }
}

/// Reads the awaiting task's context without suspending it; the queries below say what
/// they give back.
struct ContextQuery {
    const TaskContext* context = nullptr;
    bool await_ready() const noexcept { return false; }
    template <TaskPromise P>
    bool await_suspend(std::coroutine_handle<P> h) noexcept {
        context = &h.promise().context;
        return false;
    }
};

struct CancelledQuery : ContextQuery {
    bool await_resume() const noexcept { return context->scope->cancelled(); }
};

struct CancelCheck : ContextQuery {
    void await_resume() const {
        if (context->scope->cancelled()) throw Cancelled();
    }
};

struct LoopQuery : ContextQuery {
    MainLoop& await_resume() const noexcept { return *context->loop; }
};

}  // namespace detail

/// `co_await isCancelled()`: whether the current task has been cancelled. Never throws
/// and never suspends.
inline detail::CancelledQuery isCancelled() noexcept { return {}; }

/// `co_await checkCancelled()`: throws `Cancelled` when the current task has been
/// cancelled. Never suspends.
inline detail::CancelCheck checkCancelled() noexcept { return {}; }

/// `co_await currentLoop()`: the loop the current task runs on. Never suspends.
inline detail::LoopQuery currentLoop() noexcept { return {}; }

}  // namespace kestrovan
