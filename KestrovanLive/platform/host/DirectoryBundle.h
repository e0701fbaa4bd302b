#pragma once
// A host bundle kept in a folder on disk.
//
// Layout of the folder (every name is case-sensitive):
//
//     <root>/
//         en.lproj/KestrovanLive.strings     the host's texts for one language; the folder
//         fr.lproj/KestrovanLive.strings     is named by the tag as the configuration writes
//         fr-CA.lproj/KestrovanLive.strings  it ("fr", "fr-CA"); keys are "kv_" + text key
//         KestrovanLive.strings              texts that are not tied to a language
//         logo.png                           image assets, found by name without extension
//                                            (.png, .jpg or .jpeg) or with it
//
// Strings files use the format read by `StringsFile` (StringsFile.h); a file larger than
// 1 MiB, or one that cannot be read, counts as an empty table. Tables are read on first
// use and kept.
//
// The identifier, the information values and the preferred localisations are not read
// from the folder: the host passes them in (a Qt host from its application settings and
// the user's interface languages).

#include "KestrovanLive/platform/host/HostBundle.h"
#include "KestrovanLive/platform/host/StringsFile.h"

#include <cstdint>
#include <map>
#include <mutex>

namespace kestrovan {

/// A bundle over the folder `root`; thread-safe.
class DirectoryBundle final : public HostBundle {
public:
    /// What the host tells about itself.
    struct Description {
        /// The application identifier; "" for none.
        std::string identifier;
        /// The information dictionary: a map, e.g. {"NSLocationWhenInUseUsageDescription": "..."}.
        Value info = Value::object();
        /// Interface languages, most preferred first.
        std::vector<std::string> preferredLocalizations;
    };

    /// Largest strings file that is read.
    static constexpr std::uintmax_t maxStringsFileSize = 1 << 20;

    /// A bundle with no identifier, information values or preferred localisations.
    explicit DirectoryBundle(std::filesystem::path root);
    DirectoryBundle(std::filesystem::path root, Description description);

    /// The folder this bundle reads.
    const std::filesystem::path& root() const { return root_; }

    std::string bundleIdentifier() const override;
    std::optional<Value> infoValue(std::string_view key) const override;
    std::vector<std::string> preferredLocalizations() const override;
    /// "<root>/<name>.<extension>" when it exists (a file or a folder).
    std::optional<std::filesystem::path> pathForResource(std::string_view name,
                                                         std::string_view extension) const override;
    /// A `DirectoryBundle` over `path` (with no identifier, information or preferences) when
    /// it is a folder.
    std::shared_ptr<const HostBundle> bundleAt(const std::filesystem::path& path) const override;
    /// Looks in "<p>.lproj/<table>.strings" for each preferred localisation p in order, then
    /// in "<root>/<table>.strings".
    std::string localizedString(std::string_view key, std::string_view table,
                                std::string_view defaultValue) const override;
    std::optional<HostImage> imageNamed(std::string_view name) const override;

private:
    const StringsFile& tableAt(const std::filesystem::path& file) const;

    std::filesystem::path root_;
    Description description_;
    mutable std::mutex lock_;
    mutable std::map<std::filesystem::path, StringsFile> tables_;
};

}  // namespace kestrovan
