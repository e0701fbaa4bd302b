#include "KestrovanLive/capture/ClipFile.h"

#include "KestrovanLive/platform/random/Uuid.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kestrovan {
namespace {

constexpr mode_t kFileMode = S_IRUSR | S_IWUSR;
constexpr mode_t kFolderMode = S_IRWXU;

struct DirClose {
    void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};

bool isClipName(std::string_view name) {
    return name.size() > ClipFile::namePrefix.size() + ClipFile::nameSuffix.size() &&
           name.starts_with(ClipFile::namePrefix) && name.ends_with(ClipFile::nameSuffix);
}

/// The private folder, opened; empty when it cannot be made or is not the user's own.
UniqueFd openPrivateFolder(const std::filesystem::path& folder) {
    const std::filesystem::path path = ClipFile::privateFolder(folder);
    if (::mkdir(path.c_str(), kFolderMode) != 0 && errno != EEXIST) return UniqueFd();
    UniqueFd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!dir || ::fstat(dir.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return UniqueFd();
    if ((st.st_mode & 07777) != kFolderMode && ::fchmod(dir.get(), kFolderMode) != 0) return UniqueFd();
    return dir;
}

/// Removes the clips in the folder `dir` that no descriptor locks: their writers died.
void removeStaleClips(int dir) {
    std::vector<std::string> names;
    {
        UniqueFd listing(::dup(dir));
        if (!listing) return;
        std::unique_ptr<DIR, DirClose> stream(::fdopendir(listing.get()));
        if (!stream) return;
        static_cast<void>(listing.release());  // the stream owns it now
        ::rewinddir(stream.get());
        while (const dirent* entry = ::readdir(stream.get())) {
            if (isClipName(entry->d_name)) names.emplace_back(entry->d_name);
        }
    }
    for (const std::string& name : names) {
        const UniqueFd clip(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st {};
        if (!clip || ::fstat(clip.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // A live writer holds the lock; a dead one released it with its descriptors.
        if (::flock(clip.get(), LOCK_EX | LOCK_NB) == 0) ::unlinkat(dir, name.c_str(), 0);
    }
}

}  // namespace

ClipFile::ClipFile(UniqueFd fd, std::filesystem::path path) noexcept : fd_(std::move(fd)), path_(std::move(path)) {}

ClipFile::ClipFile(ClipFile&& other) noexcept
    : fd_(std::move(other.fd_)), path_(std::exchange(other.path_, std::filesystem::path())) {}

std::filesystem::path ClipFile::privateFolder(const std::filesystem::path& folder) {
    return folder / ("kv-clips-" + std::to_string(::geteuid()));
}

std::optional<ClipFile> ClipFile::create(const std::filesystem::path& folder) {
    // O_EXCL: the file can never be given a name later (linkat).
    UniqueFd fd(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, kFileMode));
    if (fd) return ClipFile(std::move(fd), std::filesystem::path());
    // EOPNOTSUPP: the file system has no unnamed files; EISDIR: the kernel has none.
    if (errno == EOPNOTSUPP || errno == EISDIR) return createNamed(folder);
    return std::nullopt;
}

std::optional<ClipFile> ClipFile::createNamed(const std::filesystem::path& folder) {
    const UniqueFd dir = openPrivateFolder(folder);
    if (!dir) return std::nullopt;
    removeStaleClips(dir.get());

    std::string name;
    try {
        name = std::string(namePrefix) + randomUuidText() + std::string(nameSuffix);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    UniqueFd fd(::openat(dir.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
    if (!fd) return std::nullopt;
    // Held until the descriptor closes. A sweep in another process may take the lock
    // first and remove the name; the file then lives on unnamed, which is as good.
    int rc;
    do {
        rc = ::flock(fd.get(), LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    ClipFile file(std::move(fd), privateFolder(folder) / name);
    if (rc != 0) return std::nullopt;  // the destructor removes it
    return file;
}

void ClipFile::remove() noexcept {
    // The name goes first: while the descriptor is open, the lock marks the file as live.
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
    fd_.reset();
}

}  // namespace kestrovan
