#pragma once
// Reading the small text files the platform layers look at: sysfs attributes, os-release,
// strings tables, the key-value store. Never throws; every failure is no value.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace kestrovan {

/// The first `maxBytes` bytes of the file (all of it when shorter). Suits sysfs and procfs
/// attributes, whose reported size says nothing about their contents. None when the file
/// cannot be opened or read.
std::optional<std::string> readFilePrefix(const std::filesystem::path& file, std::size_t maxBytes);

/// The whole regular file, or none when it is missing, not a regular file, unreadable or
/// larger than `limit` bytes (also when it grows past `limit` while being read).
std::optional<std::string> readWholeFile(const std::filesystem::path& file, std::size_t limit);

}  // namespace kestrovan
