/*
 * Keeps byte values under text keys, either in memory or as base64 strings in a JSON file, and
 * hands out the process's standard store. A file write runs under two locks: the instance's mutex,
 * then a lock file shared with other processes. Inside them it loads the current entries, changes
 * one and renames a complete new file into place. Reads take only the mutex, because the rename
 * lets them see either the old file or the new one.
 */
#include "KestrovanLive/platform/store/KeyValueStore.h"

#include "KestrovanLive/platform/files/SmallFile.h"
#include "KestrovanLive/platform/files/UniqueFd.h"
#include "KestrovanLive/platform/host/HostBundle.h"
#include "KestrovanLive/platform/value/Value.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace kestrovan {
namespace {

constexpr std::size_t kMaxFileSize = 1 << 20;
constexpr const char* kLibraryName = "KestrovanLive";

/// The standard stores: the one a test set, else one file store per application folder.
struct StandardStores {
    std::mutex lock;
    // While set, this is returned ahead of the entries in `byFile`, which stay in place for when
    // it is cleared.
    std::shared_ptr<KeyValueStore> override;
    std::map<std::filesystem::path, std::shared_ptr<FileKeyValueStore>> byFile;
};

StandardStores& standardStores() {
    static StandardStores stores;
    return stores;
}

/// Holds an exclusive lock on "<target>.lock" (created 0600) until destroyed; empty when
/// the lock file cannot be opened or locked.
UniqueFd lockBeside(const std::filesystem::path& target) {
    // The lock sits on a separate file because each write replaces the target: a lock on the
    // target itself would stay with the old file after the rename, and a later writer could lock
    // the new one at once.
    const std::string path = target.string() + ".lock";
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (!fd) return fd;
    int rc;
    do {
        rc = ::flock(fd.get(), LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) fd.reset();
    return fd;
}

// Writes `text` to a fresh owner-only file beside `target`, then renames it over `target`.
bool replaceAtomically(const std::filesystem::path& target, const std::string& text) {
    // The temporary file shares the target's folder so that the rename stays within one file
    // system, where it is atomic. mkostemp overwrites the X characters, so afterwards `tmpl` holds
    // the real name.
    std::string tmpl = (target.parent_path() / (target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);  // 0600, exclusive
    if (fd < 0) return false;
    bool ok = true;
    for (std::size_t done = 0; ok && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // A write may accept fewer bytes than asked, so the loop continues from `done`.
        if (n < 0) ok = false; else done += static_cast<std::size_t>(n);
    }
    // The data is flushed before the rename, so that the new name does not point to contents a
    // crash could lose.
    ok = ok && ::fsync(fd) == 0;
    // The close comes first in the condition so that the descriptor is released even after an
    // earlier failure.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(tmpl.c_str(), target.c_str()) == 0;
    if (!ok) ::unlink(tmpl.c_str());
    return ok;
}

}  // namespace

std::shared_ptr<KeyValueStore> KeyValueStore::standard() {
    const std::string application = HostBundle::main()->bundleIdentifier();
    auto& stores = standardStores();
    std::lock_guard guard(stores.lock);
    if (stores.override) return stores.override;
    const std::filesystem::path file = FileKeyValueStore::defaultPath(application);
    // Creates an empty slot on first use, filled just below; the mutex keeps two threads from
    // creating separate stores for the same file.
    auto& store = stores.byFile[file];
    if (!store) store = std::make_shared<FileKeyValueStore>(file);
    return store;
}

void KeyValueStore::setStandard(std::shared_ptr<KeyValueStore> store) {
    auto& stores = standardStores();
    std::lock_guard guard(stores.lock);
    // Callers that already hold a store keep using it; the change affects later calls to
    // `standard`.
    stores.override = std::move(store);
}

FileKeyValueStore::FileKeyValueStore(std::filesystem::path file) : file_(std::move(file)) {}

std::filesystem::path FileKeyValueStore::defaultPath(const std::string& application) {
    // The name becomes a folder in the path, so one that is not plain is replaced before it is
    // joined.
    const std::string app = isPlainResourceName(application) ? application : kLibraryName;
    std::filesystem::path base;
    // An empty variable also fails the slash test. With "/cfg" and the application "demo" the
    // result is "/cfg/demo/defaults.json".
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        base = std::filesystem::path(home) / ".config";
    } else {
        base = std::filesystem::temp_directory_path();
    }
    return base / app / "defaults.json";
}

// Expects the caller to hold `lock_`. Entries whose value is not a string are skipped.
std::map<std::string, std::string> FileKeyValueStore::load() const {
    std::map<std::string, std::string> entries;
    const auto text = readWholeFile(file_, kMaxFileSize);
    if (!text) return entries;
    const auto parsed = parseJson(*text);
    if (!parsed || !parsed->is_object()) return entries;
    for (const auto& [key, value] : parsed->items()) {
        if (value.is_string()) entries[key] = value.get<std::string>();
    }
    return entries;
}

std::optional<Bytes> FileKeyValueStore::data(const std::string& key) const {
    std::lock_guard guard(lock_);
    const auto entries = load();
    const auto it = entries.find(key);
    if (it == entries.end()) return std::nullopt;
    return base64Decode(it->second);
}

void FileKeyValueStore::setData(const std::string& key, const Bytes& value) {
    std::lock_guard guard(lock_);
    const auto folder = file_.parent_path();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    ::chmod(folder.c_str(), 0700);
    // Must stay alive until the replacement is done, since its destruction releases the lock.
    const UniqueFd held = lockBeside(file_);
    if (!held) return;
    // Loaded after the lock is taken: entries read earlier could miss another process's write,
    // which this one would then undo.
    auto entries = load();
    entries[key] = base64Encode(value);
    Value doc = Value::object();
    for (const auto& [k, v] : entries) doc[k] = v;
    replaceAtomically(file_, toJson(doc));
}

std::optional<Bytes> MemoryKeyValueStore::data(const std::string& key) const {
    std::lock_guard guard(lock_);
    const auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    // The copy is made while the mutex is held, so a later `setData` does not affect the caller's
    // bytes.
    return it->second;
}

void MemoryKeyValueStore::setData(const std::string& key, const Bytes& value) {
    std::lock_guard guard(lock_);
    values_[key] = value;
}

}  // namespace kestrovan
