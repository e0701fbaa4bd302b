#pragma once
// A small persistent key-value store per application, in place of the phone's user
// defaults. Values are opaque bytes; the only user today is the result-key cache.
//
// The standard store belongs to the host application: two hosts on one machine never see
// each other's entries, and every process of one host shares them.

#include "KestrovanLive/platform/value/Base64.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kestrovan {

/// Bytes stored under text keys. Implementations are safe to use from any thread.
class KeyValueStore {
public:
    virtual ~KeyValueStore() = default;
    /// The bytes stored under `key`, or none.
    virtual std::optional<Bytes> data(const std::string& key) const = 0;
    /// Stores `value` under `key`, replacing what was there. Failures are silent: a store
    /// that cannot be written keeps its previous contents.
    virtual void setData(const std::string& key, const Bytes& value) = 0;

    /// The host application's store: the one set by `setStandard`, else the
    /// `FileKeyValueStore` at `FileKeyValueStore::defaultPath(identifier)`, where identifier
    /// is `HostBundle::main()->bundleIdentifier()` read on every call (so a host that sets
    /// its bundle after the first use still gets its own file). One store is kept per file.
    static std::shared_ptr<KeyValueStore> standard();
    /// Makes `store` the standard store whatever the host's identifier (tests); null goes
    /// back to the host application's file.
    static void setStandard(std::shared_ptr<KeyValueStore> store);
};

/// One JSON file ({"key": "<base64>"}) read on every access and replaced atomically on
/// every write (a temporary file in the same folder, flushed, then renamed over the old
/// one), so that a crash never leaves a half-written store and a restart reads what was
/// last saved. Each write reads, changes and replaces the file under an exclusive lock
/// (flock) on "<file>.lock" beside it, so that writers in other processes or other
/// instances lose none of each other's entries; a write that cannot take the lock is not
/// made. The files and their folder are created owner-only (0600, 0700). A file that is
/// missing, larger than 1 MiB, or not such an object reads as empty.
class FileKeyValueStore final : public KeyValueStore {
public:
    explicit FileKeyValueStore(std::filesystem::path file);

    /// $XDG_CONFIG_HOME/<application>/defaults.json, or ~/.config/<application>/... when
    /// XDG_CONFIG_HOME is unset or not absolute. `application` must be a plain name
    /// (see `isPlainResourceName`); anything else, "" included, is replaced with the
    /// library's own name "KestrovanLive".
    static std::filesystem::path defaultPath(const std::string& application);

    std::optional<Bytes> data(const std::string& key) const override;
    void setData(const std::string& key, const Bytes& value) override;

    const std::filesystem::path& file() const { return file_; }

private:
    std::map<std::string, std::string> load() const;

    std::filesystem::path file_;
    mutable std::mutex lock_;
};

/// An in-memory store for tests.
class MemoryKeyValueStore final : public KeyValueStore {
public:
    std::optional<Bytes> data(const std::string& key) const override;
    void setData(const std::string& key, const Bytes& value) override;

private:
    std::map<std::string, Bytes> values_;
    mutable std::mutex lock_;
};

}  // namespace kestrovan
