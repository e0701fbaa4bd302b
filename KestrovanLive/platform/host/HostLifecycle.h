#pragma once
// The host application's lifecycle as the library observes it: going to the background
// and coming back to the foreground.

#include "KestrovanLive/platform/runtime/Notifier.h"

#include <functional>
#include <memory>

namespace kestrovan {

/// The application's lifecycle notifications. The host reports its transitions (the Qt
/// screens from the application state; a plain host calls the two methods itself) and
/// the library's components observe them: a camera engine stops capturing while the
/// application is in the background. Observers are called on the reporting thread.
/// Thread-safe.
class HostLifecycle {
public:
    HostLifecycle() = default;
    HostLifecycle(const HostLifecycle&) = delete;
    HostLifecycle& operator=(const HostLifecycle&) = delete;

    /// The process's application (never null).
    static const std::shared_ptr<HostLifecycle>& shared();

    /// The host reports that the application went to the background.
    void didEnterBackground() const { background_.notify(); }
    /// The host reports that the application is coming back to the foreground.
    void willEnterForeground() const { foreground_.notify(); }

    [[nodiscard]] ObserverToken observeDidEnterBackground(std::function<void()> observer) {
        return background_.observe(std::move(observer));
    }
    [[nodiscard]] ObserverToken observeWillEnterForeground(std::function<void()> observer) {
        return foreground_.observe(std::move(observer));
    }

private:
    Notifier<> background_;
    Notifier<> foreground_;
};

}  // namespace kestrovan
