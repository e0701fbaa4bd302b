/*
 * Forwards the camera's device operations straight to the operating system and finds capture nodes
 * by scanning /dev. Failures come back as the system calls report them, through the return value
 * and errno, except that an ioctl interrupted by a signal is repeated. The implementation holds no
 * state of its own, so callers share one instance.
 */
#include "KestrovanLive/platform/camera/V4l2Io.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <system_error>
#include <utility>

namespace kestrovan {

namespace {

class SystemV4l2Io final : public V4l2Io {
public:
    int open(const std::string& path, int flags) override { return ::open(path.c_str(), flags); }
    int close(int fd) override { return ::close(fd); }
    int ioctl(int fd, unsigned long request, void* argument) override {
        int result = 0;
        // A signal can end a blocking request with EINTR. Repeating it here spares callers that
        // case; other errors reach them with errno untouched.
        do {
            result = ::ioctl(fd, request, argument);
        } while (result == -1 && errno == EINTR);
        return result;
    }
    void* mmap(std::size_t length, int protection, int flags, int fd, off_t offset) override {
        return ::mmap(nullptr, length, protection, flags, fd, offset);
    }
    int munmap(void* address, std::size_t length) override { return ::munmap(address, length); }
    int poll(pollfd* fds, nfds_t count, int timeoutMs) override { return ::poll(fds, count, timeoutMs); }
    ssize_t read(int fd, void* buffer, std::size_t length) override { return ::read(fd, buffer, length); }

    std::vector<std::string> deviceNodes() override {
        std::vector<std::pair<int, std::string>> found;
        std::error_code error;
        // With the error_code overloads an unreadable /dev does not throw: the loop stops and the
        // nodes found so far are returned.
        std::filesystem::directory_iterator it("/dev", error);
        for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (!name.starts_with("video")) continue;
            int number = 0;
            const char* first = name.data() + 5;
            const char* last = name.data() + name.size();
            const auto [end, status] = std::from_chars(first, last, number);
            // The rest of the name must be a number to its last character: "video10" gives 10,
            // while "video" and "video1x" are skipped.
            if (status != std::errc() || end != last || first == last) continue;
            found.emplace_back(number, it->path().string());
        }
        // Pairs compare by number first, so video2 comes before video10; sorting the paths as text
        // would reverse them.
        std::sort(found.begin(), found.end());
        std::vector<std::string> nodes;
        for (auto& [number, path] : found) nodes.push_back(std::move(path));
        return nodes;
    }
};

}  // namespace

const std::shared_ptr<V4l2Io>& V4l2Io::system() {
    static const std::shared_ptr<V4l2Io> io = std::make_shared<SystemV4l2Io>();
    return io;
}

}  // namespace kestrovan
