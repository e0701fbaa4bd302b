#pragma once
// A fake sysfs or /dev tree in a temporary folder, removed with the object.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace kestrovan::test {

class SysfsTree {
public:
    SysfsTree() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kv-sysfs-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
    }
    SysfsTree(const SysfsTree&) = delete;
    SysfsTree& operator=(const SysfsTree&) = delete;
    ~SysfsTree() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    const std::filesystem::path& root() const { return root_; }

    /// Writes `text` to `relative` (folders made as needed).
    void write(const std::string& relative, const std::string& text) const {
        const auto p = root_ / relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    void mkdir(const std::string& relative) const { std::filesystem::create_directories(root_ / relative); }
    /// A symbolic link at `relative` pointing to `target` (as written).
    void link(const std::string& relative, const std::string& target) const {
        const auto p = root_ / relative;
        std::filesystem::create_directories(p.parent_path());
        std::filesystem::create_symlink(target, p);
    }

private:
    std::filesystem::path root_;
};

}  // namespace kestrovan::test
