#include "examples/host/XvfbServer.h"

#include "KestrovanLive/platform/files/UniqueFd.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

namespace kestrovan::host {
namespace {

/// The descriptor on which Xvfb writes its display number (-displayfd).
constexpr int kDisplayFd = 3;

/// Reads the display number Xvfb writes once it listens; "" when it exits or times out first.
std::string readDisplayNumber(int fd, int timeoutMs) {
    std::string text;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, timeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return {};
        char buffer[32];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {};
        text.append(buffer, static_cast<std::size_t>(n));
        if (const auto end = text.find('\n'); end != std::string::npos) return text.substr(0, end);
    }
}

}  // namespace

XvfbServer::XvfbServer(const Options& options) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw XvfbError(std::string("pipe: ") + std::strerror(errno));
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copy, so only it reaches the server.
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), kDisplayFd);
    // Xvfb's start-up notes (font paths, keymaps) are not the host's output.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    const std::string screen = std::to_string(options.width) + "x" + std::to_string(options.height) + "x24";
    std::vector<std::string> args = {options.executable, "-displayfd", std::to_string(kDisplayFd), "-screen", "0",
                                     screen, "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    const int spawned = ::posix_spawnp(&pid_, options.executable.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        pid_ = -1;
        throw XvfbError("cannot run " + options.executable + ": " + std::strerror(spawned));
    }
    writeEnd.reset();  // the server holds the only write end now

    const std::string number = readDisplayNumber(readEnd.get(), options.startTimeoutMs);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        throw XvfbError(options.executable + " did not start a display");
    }
    display_ = ":" + number;
}

XvfbServer::~XvfbServer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace kestrovan::host
