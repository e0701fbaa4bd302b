#pragma once
// The file-descriptor operations the V4L2 camera makes, behind one seam so that tests can
// stand a fake device behind it.

#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace kestrovan {

/// The system calls of V4L2 capture. Each behaves as its POSIX namesake: -1 (or
/// MAP_FAILED) with `errno` set on failure. Implementations are thread-safe.
class V4l2Io {
public:
    virtual ~V4l2Io() = default;

    virtual int open(const std::string& path, int flags) = 0;
    virtual int close(int fd) = 0;
    virtual int ioctl(int fd, unsigned long request, void* argument) = 0;
    virtual void* mmap(std::size_t length, int protection, int flags, int fd, off_t offset) = 0;
    virtual int munmap(void* address, std::size_t length) = 0;
    virtual int poll(pollfd* fds, nfds_t count, int timeoutMs) = 0;
    virtual ssize_t read(int fd, void* buffer, std::size_t length) = 0;
    /// The V4L2 device nodes present ("/dev/video0", "/dev/video1", ...), in number order.
    virtual std::vector<std::string> deviceNodes() = 0;

    /// The machine's own.
    static const std::shared_ptr<V4l2Io>& system();
};

}  // namespace kestrovan
