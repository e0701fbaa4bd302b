/*
 * Answers bundle lookups from maps that chained setters fill, holding the bundle's mutex for the
 * length of each call. Localisation folders are child bundles with their own lock and tables:
 * pathForResource turns a known tag into a made-up path, and bundleAt rebuilds the same paths to
 * get from one back to the child. Texts set on a child are not seen through its parent's
 * localizedString.
 */
#include "KestrovanLive/platform/host/MemoryBundle.h"

namespace kestrovan {

MemoryBundle::MemoryBundle(std::string identifier) : identifier_(std::move(identifier)) {}

MemoryBundle::MemoryBundle(std::string identifier, std::filesystem::path root)
    : root_(std::move(root)), identifier_(std::move(identifier)) {}

MemoryBundle& MemoryBundle::setIdentifier(std::string identifier) {
    std::lock_guard guard(lock_);
    identifier_ = std::move(identifier);
    return *this;
}

MemoryBundle& MemoryBundle::setInfoValue(std::string key, Value value) {
    std::lock_guard guard(lock_);
    info_.insert_or_assign(std::move(key), std::move(value));
    return *this;
}

MemoryBundle& MemoryBundle::setPreferredLocalizations(std::vector<std::string> tags) {
    std::lock_guard guard(lock_);
    preferred_ = std::move(tags);
    return *this;
}

MemoryBundle& MemoryBundle::setString(std::string table, std::string key, std::string text) {
    std::lock_guard guard(lock_);
    strings_.insert_or_assign({std::move(table), std::move(key)}, std::move(text));
    return *this;
}

MemoryBundle& MemoryBundle::addImage(std::string name) {
    std::lock_guard guard(lock_);
    images_.insert(std::move(name));
    return *this;
}

MemoryBundle& MemoryBundle::localization(const std::string& tag) {
    std::lock_guard guard(lock_);
    auto& child = localizations_[tag];
    // The child's root nests under this one, so an image "logo" added to the "fr" child of a
    // default bundle gets the file "/memory/fr.lproj/logo.png". Children are never removed, so the
    // returned reference stays valid as long as this bundle lives.
    if (!child) child = std::make_shared<MemoryBundle>("", root_ / (tag + ".lproj"));
    return *child;
}

std::vector<std::pair<std::string, std::string>> MemoryBundle::resourceRequests() const {
    std::lock_guard guard(lock_);
    return requests_;
}

std::string MemoryBundle::bundleIdentifier() const {
    std::lock_guard guard(lock_);
    return identifier_;
}

std::optional<Value> MemoryBundle::infoValue(std::string_view key) const {
    std::lock_guard guard(lock_);
    const auto it = info_.find(key);
    if (it == info_.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> MemoryBundle::preferredLocalizations() const {
    std::lock_guard guard(lock_);
    return preferred_;
}

std::optional<std::filesystem::path> MemoryBundle::pathForResource(std::string_view name,
                                                                   std::string_view extension) const {
    std::lock_guard guard(lock_);
    // Recorded before the checks, so requests that find nothing are listed too.
    requests_.emplace_back(name, extension);
    if (extension != "lproj" || !isPlainResourceName(name)) return std::nullopt;
    if (localizations_.find(name) == localizations_.end()) return std::nullopt;
    return root_ / (std::string(name) + ".lproj");
}

std::shared_ptr<const HostBundle> MemoryBundle::bundleAt(const std::filesystem::path& path) const {
    std::lock_guard guard(lock_);
    for (const auto& [tag, child] : localizations_) {
        // Paths are compared as written, without touching the disk: "/memory/fr.lproj" opens the
        // "fr" child, but "/memory/./fr.lproj" does not.
        if (root_ / (tag + ".lproj") == path) return child;
    }
    return nullptr;
}

std::string MemoryBundle::localizedString(std::string_view key, std::string_view table,
                                          std::string_view defaultValue) const {
    std::lock_guard guard(lock_);
    const auto it = strings_.find(std::pair<std::string, std::string>(table, key));
    // A stored empty text counts as found and is returned as it is; only a missing entry leads to
    // the default or the key.
    if (it != strings_.end()) return it->second;
    return std::string(defaultValue.empty() ? key : defaultValue);
}

std::optional<HostImage> MemoryBundle::imageNamed(std::string_view name) const {
    std::lock_guard guard(lock_);
    if (!isPlainResourceName(name) || images_.find(name) == images_.end()) return std::nullopt;
    return HostImage{std::string(name), root_ / (std::string(name) + ".png")};
}

}  // namespace kestrovan
