#pragma once
// A fresh folder of the test's own under the temporary directory.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace kestrovan::testsupport {

/// A folder made with a unique name under the temporary directory (mkdtemp, 0700), removed
/// with everything in it when the object goes.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "kv-test") {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder from " + pattern);
        path_ = pattern;
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    const std::filesystem::path& path() const { return path_; }

    /// Writes `bytes` to `relative` inside the folder, making the folders on the way.
    void write(const std::filesystem::path& relative, const std::string& bytes) const {
        std::filesystem::create_directories((path_ / relative).parent_path());
        std::ofstream(path_ / relative, std::ios::binary) << bytes;
    }

private:
    std::filesystem::path path_;
};

}  // namespace kestrovan::testsupport
