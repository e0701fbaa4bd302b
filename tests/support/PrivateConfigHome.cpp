// Linked into every test program: what the library keeps for the host (the standard
// key-value store under XDG_CONFIG_HOME) goes to a private temporary folder of the program,
// removed at exit, never under the user's own home. Programs running side by side share
// nothing either, so a key one of them saved is never another's fallback.

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

class PrivateConfigHome {
public:
    PrivateConfigHome() {
        std::error_code error;
        const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
        std::string pattern = ((error ? std::filesystem::path("/tmp") : temporary) / "kv-test-config-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr || ::setenv("XDG_CONFIG_HOME", pattern.c_str(), 1) != 0) {
            std::perror("cannot make the test program's configuration folder");
            std::abort();
        }
        folder_ = pattern;
    }
    PrivateConfigHome(const PrivateConfigHome&) = delete;
    PrivateConfigHome& operator=(const PrivateConfigHome&) = delete;
    ~PrivateConfigHome() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

private:
    std::filesystem::path folder_;
};

const PrivateConfigHome configHome;

}  // namespace
