#pragma once
// Cooperative cancellation of a running task.

#include <exception>
#include <functional>
#include <list>

namespace kestrovan {

/// Thrown by a wait of a task that has been cancelled. Catching it and going on is
/// allowed, but the task's next wait throws it again.
class Cancelled : public std::exception {
public:
    const char* what() const noexcept override;
};

/// The cancellation state of one running task: a spawned task or a task-group child.
/// Every task it awaits shares it. Used on the loop thread only.
class CancelScope {
public:
    class Registration;

    CancelScope() = default;
    CancelScope(const CancelScope&) = delete;
    CancelScope& operator=(const CancelScope&) = delete;
    ~CancelScope();

    /// Whether `cancel()` has been called.
    bool cancelled() const noexcept { return cancelled_; }

    /// Marks the scope cancelled and runs each armed callback once, in the order armed.
    /// Later calls do nothing.
    void cancel() noexcept;

private:
    std::list<Registration*> armed_;
    bool cancelled_ = false;
};

/// A callback run once when its scope is cancelled, for as long as it is armed. Waits arm
/// one to end themselves early; task groups arm one to cancel their children.
class CancelScope::Registration {
public:
    Registration() = default;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration() { disarm(); }

    /// Arms `onCancel` (which must not throw) on `scope`, replacing what was armed before;
    /// false, and nothing armed, when the scope is already cancelled.
    bool arm(CancelScope& scope, std::function<void()> onCancel);

    /// Withdraws the callback if it has not run.
    void disarm() noexcept;

private:
    friend class CancelScope;

    CancelScope* scope_ = nullptr;
    std::list<Registration*>::iterator where_{};
    std::function<void()> onCancel_;
};

}  // namespace kestrovan
