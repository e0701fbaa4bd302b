#pragma once
// Internal: the temporary file a clip is encoded into and read back from, made so that a
// host killed while it records leaves no clip behind.

#include "KestrovanLive/platform/files/UniqueFd.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace kestrovan {

/// An open, owner-only (0600), seekable regular file, used only through its descriptor.
///
/// Where the file system of the temporary folder can make unnamed files (O_TMPFILE), the
/// file has no name at all and goes with its descriptor, also when the process is killed.
/// Elsewhere it is "kv-clip-<UUID>.mp4" in the private folder "kv-clips-<uid>" (0700, owned
/// by the user) of the temporary folder, and its descriptor holds an flock on it for the
/// file's whole life. A clip there that no descriptor locks was left by a process that
/// died: the next named clip made in that folder removes it first. Clips of processes that
/// still run, in whatever pid namespace, stay locked and are kept.
class ClipFile {
public:
    /// Name prefix and suffix of the named clips.
    static constexpr std::string_view namePrefix = "kv-clip-";
    static constexpr std::string_view nameSuffix = ".mp4";

    /// A new unnamed file in `folder`, or a named one (see `createNamed`) when the folder's
    /// file system has no unnamed files. None when `folder` is missing, not a folder or not
    /// writable.
    static std::optional<ClipFile> create(const std::filesystem::path& folder);

    /// A new named clip in the private folder of `folder` (made when missing), after the
    /// stale clips there are removed. None when the private folder cannot be made, is a
    /// symbolic link or belongs to another user, or the file cannot be made.
    static std::optional<ClipFile> createNamed(const std::filesystem::path& folder);

    /// The private folder of named clips inside `folder`.
    static std::filesystem::path privateFolder(const std::filesystem::path& folder);

    ClipFile(ClipFile&& other) noexcept;
    ClipFile& operator=(ClipFile&&) = delete;
    ClipFile(const ClipFile&) = delete;
    ClipFile& operator=(const ClipFile&) = delete;
    /// Removes the file (see `remove`).
    ~ClipFile() { remove(); }

    /// The open descriptor (read and write); -1 once removed.
    int fd() const noexcept { return fd_.get(); }
    /// The file's path; empty for an unnamed file.
    const std::filesystem::path& path() const noexcept { return path_; }

    /// Removes the file's name, if it has one, and closes the descriptor: the file is gone.
    void remove() noexcept;

private:
    ClipFile(UniqueFd fd, std::filesystem::path path) noexcept;

    UniqueFd fd_;
    std::filesystem::path path_;
};

}  // namespace kestrovan
