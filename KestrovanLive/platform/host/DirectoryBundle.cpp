/*
 * Serves resources, localized strings and images from a folder, with the identifier, info values
 * and language order taken from a description given at construction. Lookups check requested names
 * before joining them to the root, and report a missing item as no value or as the fallback text.
 * String tables are parsed on first use and cached under a lock, which lets const lookups share
 * them.
 */
#include "KestrovanLive/platform/host/DirectoryBundle.h"

#include "KestrovanLive/platform/files/SmallFile.h"


namespace kestrovan {
namespace {

constexpr std::string_view kImageExtensions[] = {".png", ".jpg", ".jpeg"};

bool isRegularFile(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// Compares from the last dot in lower case, ASCII only: "Photo.JPG" gives ".jpg" and matches,
// while "icon.v2" does not.
bool hasImageExtension(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::string ext(name.substr(dot));
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    for (const auto known : kImageExtensions) {
        if (ext == known) return true;
    }
    return false;
}

}  // namespace

DirectoryBundle::DirectoryBundle(std::filesystem::path root) : DirectoryBundle(std::move(root), Description{}) {}

DirectoryBundle::DirectoryBundle(std::filesystem::path root, Description description)
    : root_(std::move(root)), description_(std::move(description)) {}

std::string DirectoryBundle::bundleIdentifier() const { return description_.identifier; }

std::optional<Value> DirectoryBundle::infoValue(std::string_view key) const {
    // A description whose info is not an object has no keys to search, so every lookup gives none.
    if (!description_.info.is_object()) return std::nullopt;
    const auto it = description_.info.find(key);
    if (it == description_.info.end()) return std::nullopt;
    return *it;
}

std::vector<std::string> DirectoryBundle::preferredLocalizations() const {
    return description_.preferredLocalizations;
}

std::optional<std::filesystem::path> DirectoryBundle::pathForResource(std::string_view name,
                                                                      std::string_view extension) const {
    if (!isPlainResourceName(name) || extension.find('/') != std::string_view::npos ||
        extension.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    std::string entry(name);
    if (!extension.empty()) entry.append(".").append(extension);
    // The joined name is checked again because adding the extension makes a new name.
    if (!isPlainResourceName(entry)) return std::nullopt;
    const auto path = root_ / entry;
    std::error_code ec;
    // Existence is enough here, so a folder is also found, unlike in imageNamed.
    if (!std::filesystem::exists(path, ec)) return std::nullopt;
    return path;
}

std::shared_ptr<const HostBundle> DirectoryBundle::bundleAt(const std::filesystem::path& path) const {
    std::error_code ec;
    if (!std::filesystem::is_directory(path, ec)) return nullptr;
    // The nested bundle gets a default description; this bundle's identifier, info and languages
    // are not passed on.
    return std::make_shared<DirectoryBundle>(path);
}

// A missing, unreadable or oversized file is cached as an empty table, so it is not read again and
// later changes on disk go unnoticed. The lock is held through the read, so concurrent callers do
// not parse the same file twice.
const StringsFile& DirectoryBundle::tableAt(const std::filesystem::path& file) const {
    std::lock_guard guard(lock_);
    const auto it = tables_.find(file);
    if (it != tables_.end()) return it->second;
    StringsFile table;
    if (const auto bytes = readWholeFile(file, maxStringsFileSize)) table = StringsFile::parse(*bytes);
    return tables_.emplace(file, std::move(table)).first->second;
}

std::string DirectoryBundle::localizedString(std::string_view key, std::string_view table,
                                             std::string_view defaultValue) const {
    // Without a default value the key itself becomes the text shown.
    const std::string fallback(defaultValue.empty() ? key : defaultValue);
    const std::string fileName = std::string(table) + ".strings";
    if (!isPlainResourceName(table) || !isPlainResourceName(fileName)) return fallback;

    std::vector<std::filesystem::path> files;
    for (const auto& tag : description_.preferredLocalizations) {
        if (isPlainResourceName(tag)) files.push_back(root_ / (tag + ".lproj") / fileName);
    }
    // The root table comes last: with languages de and en, table "Main" is sought in de.lproj,
    // en.lproj and then the root. A key absent from one file is still looked for in the next.
    files.push_back(root_ / fileName);
    for (const auto& file : files) {
        // Entries are never removed from the cache, so the reference stays valid.
        const StringsFile& strings = tableAt(file);
        if (const auto it = strings.entries.find(key); it != strings.entries.end()) return it->second;
    }
    return fallback;
}

std::optional<HostImage> DirectoryBundle::imageNamed(std::string_view name) const {
    if (!isPlainResourceName(name)) return std::nullopt;
    // A name that already has an image extension is tried as it stands; if no such file exists,
    // the loop below still appends extensions to it.
    if (hasImageExtension(name) && isRegularFile(root_ / name)) return HostImage{std::string(name), root_ / name};
    // The order sets the preference: "logo" finds logo.png before logo.jpg.
    for (const auto extension : kImageExtensions) {
        auto file = root_ / (std::string(name) + std::string(extension));
        if (isRegularFile(file)) return HostImage{std::string(name), std::move(file)};
    }
    return std::nullopt;
}

}  // namespace kestrovan
