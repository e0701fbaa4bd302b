#include "KestrovanLive/platform/store/KeyValueStore.h"

#include "KestrovanLive/platform/files/SmallFile.h"
#include "KestrovanLive/platform/value/Value.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <random>

namespace kestrovan {
namespace {

constexpr std::size_t kMaxFileSize = 1 << 20;

std::mutex standardLock;
std::shared_ptr<KeyValueStore> standardStore;

bool plainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Writes `text` to a fresh owner-only file beside `target`, then renames it over `target`.
bool replaceAtomically(const std::filesystem::path& target, const std::string& text) {
    std::error_code ec;
    std::filesystem::create_directories(target.parent_path(), ec);
    ::chmod(target.parent_path().c_str(), 0700);

    std::string tmpl = (target.parent_path() / (target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);  // 0600, exclusive
    if (fd < 0) return false;
    bool ok = true;
    for (std::size_t done = 0; ok && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) ok = false; else done += static_cast<std::size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(tmpl.c_str(), target.c_str()) == 0;
    if (!ok) ::unlink(tmpl.c_str());
    return ok;
}

}  // namespace

std::shared_ptr<KeyValueStore> KeyValueStore::standard() {
    std::lock_guard guard(standardLock);
    if (!standardStore) {
        standardStore = std::make_shared<FileKeyValueStore>(FileKeyValueStore::defaultPath("KestrovanLive"));
    }
    return standardStore;
}

void KeyValueStore::setStandard(std::shared_ptr<KeyValueStore> store) {
    std::lock_guard guard(standardLock);
    standardStore = std::move(store);
}

FileKeyValueStore::FileKeyValueStore(std::filesystem::path file) : file_(std::move(file)) {}

std::filesystem::path FileKeyValueStore::defaultPath(const std::string& application) {
    const std::string app = plainName(application) ? application : "KestrovanLive";
    std::filesystem::path base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        base = std::filesystem::path(home) / ".config";
    } else {
        base = std::filesystem::temp_directory_path();
    }
    return base / app / "defaults.json";
}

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
    return it->second;
}

void MemoryKeyValueStore::setData(const std::string& key, const Bytes& value) {
    std::lock_guard guard(lock_);
    values_[key] = value;
}

}  // namespace kestrovan
