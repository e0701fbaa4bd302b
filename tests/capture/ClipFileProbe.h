#pragma once
// What the clip tests look at from outside: the entries of a folder, the files a process
// holds open in it (unnamed ones included), and a child process that records until killed.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace kestrovan::cliptest {

namespace fs = std::filesystem;

/// The names in `folder`, sorted.
inline std::vector<std::string> entriesOf(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

/// One descriptor of a process and the file it is open on.
struct HeldFile {
    fs::path handle;  // /proc/<pid>/fd/<n>: stat() on it reaches the file, named or not
    std::string target;
};

/// The files process `pid` holds open inside `folder` (at any depth); an unnamed or removed
/// file shows as "<folder>/#<inode> (deleted)".
inline std::vector<HeldFile> heldFiles(pid_t pid, const fs::path& folder) {
    std::vector<HeldFile> held;
    const std::string prefix = folder.string() + "/";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code readError;
        const fs::path target = fs::read_symlink(entry.path(), readError);
        if (!readError && target.string().starts_with(prefix)) held.push_back({entry.path(), target.string()});
    }
    return held;
}

/// Whether `folder`'s file system makes unnamed files.
inline bool unnamedFilesIn(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

/// tests/helpers/ClipRecordingChild.cpp, started with `mode` and `folder`: it records until
/// it is killed. Every wait is on the child (its output, its exit), never on time.
class RecordingChild {
public:
    RecordingChild(const std::string& mode, const fs::path& folder) {
        int out[2], in[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        if (::pipe2(in, O_CLOEXEC) != 0) {
            ::close(out[0]);
            ::close(out[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const std::string program = KV_CLIP_RECORDING_CHILD;
        std::vector<std::string> args = {program, mode, folder.string()};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(in[0]);
        output_ = out[0];
        input_ = in[1];
    }
    RecordingChild(const RecordingChild&) = delete;
    RecordingChild& operator=(const RecordingChild&) = delete;
    ~RecordingChild() {
        if (input_ >= 0) ::close(input_);  // an orphaned child stops at the end of its input
        if (pid_ > 0) kill();
        if (output_ >= 0) ::close(output_);
    }

    pid_t pid() const { return pid_; }

    /// Blocks until the child reports that it records; false when it ended instead.
    bool waitUntilRecording() {
        if (pid_ <= 0) return false;
        std::string line;
        char c;
        for (;;) {
            const ssize_t n = ::read(output_, &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            if (c == '\n') return line == "ready";
            line.push_back(c);
        }
    }

    /// Kills the child with SIGKILL and waits for it to end; whether that signal ended it.
    bool kill() {
        if (pid_ <= 0) return false;
        ::kill(pid_, SIGKILL);
        int status = 0;
        pid_t done;
        do {
            done = ::waitpid(pid_, &status, 0);
        } while (done < 0 && errno == EINTR);
        pid_ = -1;
        return done > 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

private:
    pid_t pid_ = -1;
    int output_ = -1;
    int input_ = -1;
};

}  // namespace kestrovan::cliptest
