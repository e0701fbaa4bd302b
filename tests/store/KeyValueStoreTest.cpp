/*
 * Runs the file-backed key-value store against real files: what it keeps across instances and
 * processes, how it treats contents it cannot use, and which path it derives from an application
 * identifier. The fixture gives each test a new folder under /tmp. Two tests change environment
 * variables, and the last also swaps the main bundle and the standard store. That state belongs to
 * the whole process, so the last test puts the bundle and the store back to null before it ends.
 */
#include "KestrovanLive/platform/store/KeyValueStore.h"

#include "KestrovanLive/platform/host/HostBundle.h"
#include "KestrovanLive/platform/host/MemoryBundle.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace kestrovan {
namespace {

class FileStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kv-store-XXXXXX";
        // mkdtemp writes the final name over the X characters, so the template has to be a
        // writable array and not a pointer to a literal.
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // The "app" folder is not made here, so a test that starts with setData also needs the
        // store to create missing parent folders.
        file = dir / "app" / "defaults.json";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // Plants contents behind the store's back. The stream is a temporary, so it is closed, and the
    // bytes written out, before the function returns.
    void writeRaw(const std::string& text) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }
    std::filesystem::path dir, file;
};

TEST_F(FileStoreTest, SurvivesANewInstanceAndKeepsOtherKeys) {
    const Bytes a{1, 2, 3}, b{0, 255};
    {
        FileKeyValueStore store(file);
        // The file does not exist yet; reading must give no value rather than throw.
        EXPECT_FALSE(store.data("a"));
        store.setData("a", a);
        store.setData("b", b);
        // Overwrites "a" after "b" was saved: the shorter value must replace the old one without
        // dropping "b" from the same file.
        store.setData("a", Bytes{9});
    }
    FileKeyValueStore reopened(file);
    EXPECT_EQ(reopened.data("a"), Bytes{9});
    EXPECT_EQ(reopened.data("b"), b);

    // The store and its lock file, both private; no temporary file is left behind.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
        names.insert(entry.path().filename().string());
        struct stat st{};
        ASSERT_EQ(::stat(entry.path().c_str(), &st), 0);
        // st_mode also carries the file type, so the mask leaves the permission bits: 0100600 &
        // 0777 is 0600.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << entry.path();
    }
    EXPECT_EQ(names, (std::set<std::string>{"defaults.json", "defaults.json.lock"}));
}

// Processes of one application writing the same file at once: every entry survives.
TEST_F(FileStoreTest, WritersInOtherProcessesLoseNoEntry) {
    constexpr int kWriters = 4;
    constexpr int kKeysEach = 40;
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child must leave through _exit: falling out of the block would make it fork children
        // of its own, and a normal exit would run the parent's exit handlers in the child.
        if (pid == 0) {
            FileKeyValueStore store(file);
            for (int k = 0; k < kKeysEach; ++k) {
                store.setData("w" + std::to_string(w) + "-" + std::to_string(k), Bytes{static_cast<std::uint8_t>(k)});
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    // All children are reaped before the file is read, otherwise entries still being written would
    // count as lost.
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    FileKeyValueStore store(file);
    // The keys run from "w0-0" to "w3-39", so no two writers share one and 160 entries are
    // expected; the count shows how many are gone.
    int missing = 0;
    for (int w = 0; w < kWriters; ++w) {
        for (int k = 0; k < kKeysEach; ++k) {
            if (store.data("w" + std::to_string(w) + "-" + std::to_string(k)) != Bytes{static_cast<std::uint8_t>(k)}) {
                ++missing;
            }
        }
    }
    EXPECT_EQ(missing, 0);
}

TEST_F(FileStoreTest, UnreadableContentsReadAsEmptyAndAreReplacedOnWrite) {
    // Empty, not JSON, JSON but no object, a value that is no text, a text outside the base64
    // alphabet, and 2097152 spaces.
    const std::string contents[] = {"", "not json", "[1,2]", R"({"k":5})", R"({"k":"%%%"})",
                                    std::string(2 << 20, ' ')};
    for (const auto& text : contents) {
        writeRaw(text);
        FileKeyValueStore store(file);
        EXPECT_FALSE(store.data("k")) << text.substr(0, 20);
        store.setData("k", Bytes{7});
        EXPECT_EQ(store.data("k"), Bytes{7});
    }
}

TEST_F(FileStoreTest, WriteIntoAnUnwritablePlaceIsSilent) {
    // Folders cannot be created under /proc even by root, so the write fails whoever runs the
    // test.
    FileKeyValueStore store("/proc/kv-no-such/defaults.json");
    store.setData("k", Bytes{1});
    EXPECT_FALSE(store.data("k"));
}

TEST(FileStorePath, FollowsXdgAndRejectsPathLikeNames) {
    ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(FileKeyValueStore::defaultPath("com.example.host"), "/cfg/com.example.host/defaults.json");
    // Joined as it stands, this name would lead out of the configuration folder to /evil, so the
    // fixed folder name is used instead.
    EXPECT_EQ(FileKeyValueStore::defaultPath("../evil"), "/cfg/KestrovanLive/defaults.json");
    EXPECT_EQ(FileKeyValueStore::defaultPath(".."), "/cfg/KestrovanLive/defaults.json");
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    ::setenv("HOME", "/home/u", 1);
    // A relative XDG_CONFIG_HOME is ignored and the path falls back to .config under HOME.
    EXPECT_EQ(FileKeyValueStore::defaultPath("app"), "/home/u/.config/app/defaults.json");
    ::unsetenv("XDG_CONFIG_HOME");
}

// The standard store is the host application's: its file follows the bundle identifier
// at the time of each call.
TEST_F(FileStoreTest, TheStandardStoreIsTheHostApplications) {
    ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    auto fileOfStandard = [](const std::string& identifier) {
        HostBundle::setMain(std::make_shared<MemoryBundle>(identifier));
        const auto store = std::dynamic_pointer_cast<FileKeyValueStore>(KeyValueStore::standard());
        // A standard store of another type gives an empty path, which fails the comparison instead
        // of crashing.
        return store ? store->file() : std::filesystem::path();
    };
    struct Case {
        std::string identifier;
        std::string folder;
    };
    // The name with a NUL needs its explicit length of 3; a plain literal would end at the NUL and
    // become the acceptable name "a".
    const std::vector<Case> cases = {
        {"com.example.a", "com.example.a"}, {"com.example.b", "com.example.b"}, {"", "KestrovanLive"},
        {"../escape", "KestrovanLive"},     {"..", "KestrovanLive"},            {std::string("a\0b", 3), "KestrovanLive"},
    };
    for (const auto& c : cases) EXPECT_EQ(fileOfStandard(c.identifier), dir / c.folder / "defaults.json") << c.folder;

    HostBundle::setMain(std::make_shared<MemoryBundle>("com.example.a"));
    const auto a = KeyValueStore::standard();
    a->setData("k", Bytes{1});
    EXPECT_EQ(KeyValueStore::standard(), a);  // one store per file
    HostBundle::setMain(std::make_shared<MemoryBundle>("com.example.b"));
    EXPECT_FALSE(KeyValueStore::standard()->data("k"));

    auto memory = std::make_shared<MemoryKeyValueStore>();
    KeyValueStore::setStandard(memory);
    EXPECT_EQ(KeyValueStore::standard(), memory);
    // Null lifts the override, so the bundle decides again and the value saved earlier for
    // com.example.a is back.
    KeyValueStore::setStandard(nullptr);
    HostBundle::setMain(std::make_shared<MemoryBundle>("com.example.a"));
    EXPECT_EQ(KeyValueStore::standard()->data("k"), Bytes{1});

    HostBundle::setMain(nullptr);
    ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace kestrovan
