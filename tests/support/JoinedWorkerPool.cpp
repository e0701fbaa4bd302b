// Linked into every test program: TBB's worker threads (OpenCV's parallel loops run on them)
// are joined before the program ends. TBB starts its workers on demand, each new one starting
// the next, and never joins them by itself, so without this a worker can still be starting
// when the sanitizer's exit-time leak check runs, which then reports the thread's start-up
// buffers as leaked. The handle is taken before main; it is finalised after every object made
// later has gone, the library's own queues included.

#include <oneapi/tbb/global_control.h>

#include <cstdio>
#include <new>

namespace {

class JoinedWorkerPool {
public:
    JoinedWorkerPool() : handle_(oneapi::tbb::attach{}) {}
    JoinedWorkerPool(const JoinedWorkerPool&) = delete;
    JoinedWorkerPool& operator=(const JoinedWorkerPool&) = delete;
    ~JoinedWorkerPool() {
        // Blocks until every worker has ended; false when some thread still holds the
        // scheduler, which leaves its workers running.
        if (!oneapi::tbb::finalize(handle_, std::nothrow)) std::fputs("TBB's workers were not joined at exit\n", stderr);
    }

private:
    oneapi::tbb::task_scheduler_handle handle_;
};

const JoinedWorkerPool workerPool;

}  // namespace
