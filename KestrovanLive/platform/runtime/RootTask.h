#pragma once
// Internal: the link between a loop and the unstructured tasks it owns.

#include "KestrovanLive/platform/runtime/MainLoop.h"

#include <list>
#include <memory>

namespace kestrovan::detail {

/// A running unstructured task. Its loop holds it from its start to its end, so its frame
/// lives on when every handle is dropped.
class RootTask {
public:
    virtual ~RootTask() = default;

    /// Loop shutdown: destroys the task's frame without resuming it.
    virtual void abandon() noexcept = 0;

private:
    friend struct LoopAccess;
    std::list<std::shared_ptr<RootTask>>::iterator where_{};
    bool adopted_ = false;
};

/// What the task machinery needs of a loop beyond its public interface. Loop thread only.
struct LoopAccess {
    /// The loop takes `root` into its care; a closing loop abandons it at once.
    static void adopt(MainLoop& loop, const std::shared_ptr<RootTask>& root);
    /// The loop lets go of a task that has ended.
    static void release(MainLoop& loop, RootTask& root) noexcept;
    /// Abandons every task the loop holds (MainLoop::closeTasks).
    static void abandonAll(MainLoop& loop) noexcept;
};

}  // namespace kestrovan::detail
