#pragma once
// A private folder that a fuzz target fills from its input before each run, for the readers
// that take a folder (sysfs classes, IIO devices, /etc files) rather than text.
//
// The input describes the folder as text. A line "== PATH" starts a file whose contents are
// the lines up to the next such line (the newline before it belongs to the file, so
// "== type\nBattery\n== status\n..." gives "Battery\n"); "== PATH -> TARGET" makes a
// symbolic link instead. Folders on the way are made. A PATH is relative, its parts plain
// names (no "." or ".."); a TARGET is relative and its parts plain names too, so that no
// link leads out of the folder whatever it points at. Lines before the first header, and
// entries that break these rules or clash with an earlier entry, are skipped.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace kestrovan::fuzzing {

class FuzzFolder {
public:
    /// At most this many entries are made per input.
    static constexpr int maxEntries = 64;

    FuzzFolder() {
        // Memory-backed when the machine has it: every run rewrites the folder.
        std::error_code ec;
        const std::filesystem::path parent =
            std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : std::filesystem::temp_directory_path();
        std::string name = (parent / "kv-fuzz-XXXXXX").string();
        if (::mkdtemp(name.data()) == nullptr) std::abort();
        root_ = name;
    }
    ~FuzzFolder() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    FuzzFolder(const FuzzFolder&) = delete;
    FuzzFolder& operator=(const FuzzFolder&) = delete;

    const std::filesystem::path& root() const { return root_; }

    /// Empties the folder and lays out the entries that `text` describes.
    void fill(std::string_view text) {
        clear();
        int entries = 0;
        std::size_t at = text.starts_with("== ") ? 0 : text.find("\n== ");
        if (at != std::string_view::npos && at != 0) ++at;  // past the newline
        while (at != std::string_view::npos && entries < maxEntries) {
            const std::size_t headerEnd = text.find('\n', at);
            const std::string_view header =
                text.substr(at + 3, headerEnd == std::string_view::npos ? std::string_view::npos : headerEnd - at - 3);
            std::string_view contents;
            std::size_t next = std::string_view::npos;
            if (headerEnd != std::string_view::npos) {
                next = text.find("\n== ", headerEnd);
                contents = text.substr(headerEnd + 1, next == std::string_view::npos ? std::string_view::npos
                                                                                     : next + 1 - (headerEnd + 1));
                if (next != std::string_view::npos) ++next;
            }
            ++entries;
            make(header, contents);
            at = next;
        }
    }

private:
    static bool plainParts(std::string_view path) {
        if (path.empty() || path.front() == '/' || path.back() == '/') return false;
        if (path.find('\0') != std::string_view::npos || path.find("//") != std::string_view::npos) return false;
        for (const auto& part : std::filesystem::path(path)) {
            if (part == "." || part == "..") return false;
        }
        return true;
    }

    void make(std::string_view header, std::string_view contents) {
        std::string_view target;
        const bool link = header.find(" -> ") != std::string_view::npos;
        if (link) {
            target = header.substr(header.find(" -> ") + 4);
            header = header.substr(0, header.find(" -> "));
            if (!plainParts(target)) return;
        }
        if (!plainParts(header)) return;
        const std::filesystem::path entry = root_ / std::filesystem::path(header);
        std::error_code ec;
        if (!isInsideRealFolders(entry.parent_path())) return;
        std::filesystem::create_directories(entry.parent_path(), ec);
        if (ec || std::filesystem::exists(std::filesystem::symlink_status(entry, ec))) return;
        if (link) {
            std::filesystem::create_symlink(std::filesystem::path(target), entry, ec);
            return;
        }
        std::ofstream out(entry, std::ios::binary);
        out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    }

    // No folder on the way to a new entry may be a link: an entry made through one would
    // still land inside, but keeping to real folders keeps the layout plain.
    bool isInsideRealFolders(const std::filesystem::path& folder) const {
        std::error_code ec;
        for (std::filesystem::path at = folder; at != root_ && at.has_relative_path(); at = at.parent_path()) {
            if (std::filesystem::is_symlink(std::filesystem::symlink_status(at, ec))) return false;
        }
        return true;
    }

    void clear() const {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(root_, ec)) {
            std::filesystem::remove_all(entry.path(), ec);
        }
    }

    std::filesystem::path root_;
};

}  // namespace kestrovan::fuzzing
