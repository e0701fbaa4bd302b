#include "KestrovanLive/platform/store/KeyValueStore.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

namespace kestrovan {
namespace {

class FileStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kv-store-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        file = dir / "app" / "defaults.json";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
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
        EXPECT_FALSE(store.data("a"));
        store.setData("a", a);
        store.setData("b", b);
        store.setData("a", Bytes{9});
    }
    FileKeyValueStore reopened(file);
    EXPECT_EQ(reopened.data("a"), Bytes{9});
    EXPECT_EQ(reopened.data("b"), b);

    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()),
                            std::filesystem::directory_iterator()), 1);
}

TEST_F(FileStoreTest, UnreadableContentsReadAsEmptyAndAreReplacedOnWrite) {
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
    FileKeyValueStore store("/proc/kv-no-such/defaults.json");
    store.setData("k", Bytes{1});
    EXPECT_FALSE(store.data("k"));
}

TEST(FileStorePath, FollowsXdgAndRejectsPathLikeNames) {
    ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(FileKeyValueStore::defaultPath("com.example.host"), "/cfg/com.example.host/defaults.json");
    EXPECT_EQ(FileKeyValueStore::defaultPath("../evil"), "/cfg/KestrovanLive/defaults.json");
    EXPECT_EQ(FileKeyValueStore::defaultPath(".."), "/cfg/KestrovanLive/defaults.json");
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    ::setenv("HOME", "/home/u", 1);
    EXPECT_EQ(FileKeyValueStore::defaultPath("app"), "/home/u/.config/app/defaults.json");
    ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace kestrovan
