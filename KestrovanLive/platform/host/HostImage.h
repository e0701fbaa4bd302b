#pragma once
// An image that the host application ships, found by asset name.

#include <filesystem>
#include <string>

namespace kestrovan {

/// A host image asset: the name it was asked for and the file that holds it (PNG or JPEG).
/// Screens load the file when they draw it.
struct HostImage {
    std::string name;
    std::filesystem::path file;

    bool operator==(const HostImage&) const = default;
};

}  // namespace kestrovan
