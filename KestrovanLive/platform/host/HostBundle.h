#pragma once
// The host application as the library sees it: its identifier, its information values,
// its preferred languages, and the translations and images it ships for the library.
//
// The host fills this in once at start-up with `HostBundle::setMain` (a Qt host from its
// application name, organisation domain and data folder). Until then the main bundle is
// an empty `MemoryBundle`: identifier "", no information values, no preferred
// localisations, no tables, no images.
//
// Two implementations: `DirectoryBundle`, a folder on disk (see DirectoryBundle.h for the
// layout), and `MemoryBundle`, filled in code (tests, hosts without files).

#include "KestrovanLive/platform/host/HostImage.h"
#include "KestrovanLive/platform/value/Value.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrovan {

/// One bundle: the application's main bundle, or a localisation folder opened inside it.
/// Implementations are safe to use from any thread once shared.
class HostBundle {
public:
    virtual ~HostBundle() = default;

    /// The application identifier (reverse-DNS style, e.g. "com.example.app"); "" when the
    /// host has none.
    virtual std::string bundleIdentifier() const = 0;

    /// A value of the host's information dictionary, e.g. the text under
    /// "NSLocationWhenInUseUsageDescription"; none when the key is missing.
    virtual std::optional<Value> infoValue(std::string_view key) const = 0;

    /// The localisation tags the host prefers, most preferred first, as the host wrote them
    /// (e.g. "fr-CA", "en"). May be empty.
    virtual std::vector<std::string> preferredLocalizations() const = 0;

    /// The path of the resource `name`.`extension` in this bundle (a file, or a folder such
    /// as "fr.lproj"), or none. `name` must be a plain name: texts holding "/" or NUL, or
    /// equal to "." or "..", find nothing.
    virtual std::optional<std::filesystem::path> pathForResource(std::string_view name,
                                                                 std::string_view extension) const = 0;

    /// A bundle opened at `path` (typically a path found with `pathForResource`), or null
    /// when no bundle can be opened there.
    virtual std::shared_ptr<const HostBundle> bundleAt(const std::filesystem::path& path) const = 0;

    /// The text of `key` in this bundle's strings table `table`. When the table lacks the key:
    /// `defaultValue`, or the key itself when `defaultValue` is empty.
    virtual std::string localizedString(std::string_view key, std::string_view table,
                                        std::string_view defaultValue) const = 0;

    /// The image asset called `name`, or none (an empty or non-plain name finds nothing).
    virtual std::optional<HostImage> imageNamed(std::string_view name) const = 0;

    /// The host application's main bundle (never null).
    static std::shared_ptr<const HostBundle> main();
    /// Replaces the main bundle; null restores the empty one. Later lookups see the new one.
    static void setMain(std::shared_ptr<const HostBundle> bundle);
};

/// True when `name` can name one entry of a folder: not empty, no "/" and no NUL, and not
/// "." or "..".
bool isPlainResourceName(std::string_view name);

}  // namespace kestrovan
