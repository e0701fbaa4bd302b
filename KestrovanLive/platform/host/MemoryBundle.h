#pragma once
// A bundle held in memory: the default main bundle, and the fake that tests fill in.

#include "KestrovanLive/platform/host/HostBundle.h"

#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace kestrovan {

/// A bundle whose identifier, information values, preferred localisations, strings tables,
/// localisation folders and image names are set in code. Localisation folders are nested
/// `MemoryBundle`s (with identifier ""), found by `pathForResource(tag, "lproj")` under a
/// made-up path "/memory/<tag>.lproj" and opened with `bundleAt` on that path.
/// Every operation is thread-safe; it also records each `pathForResource` request.
class MemoryBundle final : public HostBundle {
public:
    explicit MemoryBundle(std::string identifier = "");
    /// A bundle whose made-up paths lie under `root` instead of "/memory".
    MemoryBundle(std::string identifier, std::filesystem::path root);

    MemoryBundle& setIdentifier(std::string identifier);
    MemoryBundle& setInfoValue(std::string key, Value value);
    MemoryBundle& setPreferredLocalizations(std::vector<std::string> tags);
    /// Puts `text` under `key` in this bundle's table `table`.
    MemoryBundle& setString(std::string table, std::string key, std::string text);
    /// Adds an image asset called `name`; its file is "/memory/<name>.png" (nothing is on disk).
    MemoryBundle& addImage(std::string name);
    /// The localisation folder `<tag>.lproj`, created empty on first use.
    MemoryBundle& localization(const std::string& tag);

    /// Every (name, extension) asked of `pathForResource`, in the order asked.
    std::vector<std::pair<std::string, std::string>> resourceRequests() const;

    std::string bundleIdentifier() const override;
    std::optional<Value> infoValue(std::string_view key) const override;
    std::vector<std::string> preferredLocalizations() const override;
    std::optional<std::filesystem::path> pathForResource(std::string_view name,
                                                         std::string_view extension) const override;
    std::shared_ptr<const HostBundle> bundleAt(const std::filesystem::path& path) const override;
    std::string localizedString(std::string_view key, std::string_view table,
                                std::string_view defaultValue) const override;
    std::optional<HostImage> imageNamed(std::string_view name) const override;

private:
    mutable std::mutex lock_;
    std::filesystem::path root_ = "/memory";
    std::string identifier_;
    std::map<std::string, Value, std::less<>> info_;
    std::vector<std::string> preferred_;
    std::map<std::pair<std::string, std::string>, std::string, std::less<>> strings_;  // (table, key)
    std::set<std::string, std::less<>> images_;
    std::map<std::string, std::shared_ptr<MemoryBundle>, std::less<>> localizations_;  // by tag
    mutable std::vector<std::pair<std::string, std::string>> requests_;
};

}  // namespace kestrovan
