#include "KestrovanLive/capture/ClipFile.h"

#include "ClipFileProbe.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace kestrovan {
namespace {

namespace fs = std::filesystem;
using cliptest::entriesOf;
using cliptest::heldFiles;

/// Named clips: the files made where the temporary folder has no unnamed files.
class NamedClipTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kv-clipfile-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        private_ = ClipFile::privateFolder(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    /// A file in the private folder that a process, now dead, was writing: nothing locks it.
    fs::path leftByADeadProcess(const std::string& name) {
        fs::create_directories(private_);
        fs::permissions(private_, fs::perms::owner_all);
        std::ofstream(private_ / name) << "partial clip";
        return private_ / name;
    }

    fs::path dir_, private_;
};

TEST_F(NamedClipTest, IsPrivateLockedAndNamedAfterAUuid) {
    auto file = ClipFile::createNamed(dir_);
    ASSERT_TRUE(file);
    const fs::path path = file->path();
    EXPECT_EQ(path.parent_path(), private_);
    EXPECT_EQ(private_.filename().string(), "kv-clips-" + std::to_string(::geteuid()));
    EXPECT_TRUE(std::regex_match(path.filename().string(),
                                 std::regex("kv-clip-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-"
                                            "[0-9A-F]{12}\\.mp4")))
        << path;
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(::lstat(private_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    // Any other open of the file, as a sweep in another process makes, finds it locked.
    const int probe = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    EXPECT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0);
    ::close(probe);

    auto other = ClipFile::createNamed(dir_);
    ASSERT_TRUE(other);
    EXPECT_NE(other->path(), path);
    file->remove();
    EXPECT_EQ(file->fd(), -1);
    EXPECT_FALSE(fs::exists(path));
    other.reset();
    EXPECT_EQ(entriesOf(private_), std::vector<std::string>());
}

// A new clip first removes the clips that no process holds; those of running hosts stay,
// and so does anything that is not a clip.
TEST_F(NamedClipTest, ANewClipRemovesOnlyStaleClips) {
    const fs::path stale = leftByADeadProcess("kv-clip-00000000-0000-4000-8000-000000000000.mp4");
    auto ours = ClipFile::createNamed(dir_);  // this host, still recording
    ASSERT_TRUE(ours);
    const fs::path foreign = leftByADeadProcess("kv-clip-11111111-1111-4111-8111-111111111111.mp4");
    const int foreignLock = ::open(foreign.c_str(), O_RDONLY | O_CLOEXEC);  // another host, recording
    ASSERT_GE(foreignLock, 0);
    ASSERT_EQ(::flock(foreignLock, LOCK_EX | LOCK_NB), 0);
    const fs::path notAClip = leftByADeadProcess("notes.txt");
    fs::create_directory(private_ / "kv-clip-folder.mp4");

    auto next = ClipFile::createNamed(dir_);
    ASSERT_TRUE(next);
    EXPECT_FALSE(fs::exists(stale));
    for (const fs::path& kept : {ours->path(), foreign, notAClip, private_ / "kv-clip-folder.mp4"}) {
        EXPECT_TRUE(fs::exists(kept)) << kept;
    }

    ::close(foreignLock);  // that host died
    next.reset();
    auto last = ClipFile::createNamed(dir_);
    ASSERT_TRUE(last);
    EXPECT_FALSE(fs::exists(foreign));
    EXPECT_TRUE(fs::exists(ours->path()));
}

TEST_F(NamedClipTest, ThePrivateFolderMustBeTheUsersOwn) {
    {
        SCOPED_TRACE("a symbolic link in its place");
        const fs::path elsewhere = dir_ / "elsewhere";
        fs::create_directory(elsewhere);
        fs::create_directory_symlink(elsewhere, private_);
        EXPECT_FALSE(ClipFile::createNamed(dir_));
        EXPECT_EQ(entriesOf(elsewhere), std::vector<std::string>());
        fs::remove(private_);
    }
    {
        SCOPED_TRACE("a file in its place");
        std::ofstream(private_) << "x";
        EXPECT_FALSE(ClipFile::createNamed(dir_));
        fs::remove(private_);
    }
    {
        SCOPED_TRACE("open to others: closed again");
        fs::create_directory(private_);
        fs::permissions(private_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
        EXPECT_TRUE(ClipFile::createNamed(dir_));
        EXPECT_EQ(fs::status(private_).permissions(), fs::perms::owner_all);
    }
    EXPECT_FALSE(ClipFile::createNamed(dir_ / "missing"));
}

// A host killed while it records into a named clip leaves it behind, locked by nobody;
// another host starting meanwhile keeps it, and the next start after the death removes it.
TEST_F(NamedClipTest, AHostKilledWhileRecordingLeavesAClipTheNextStartRemoves) {
    cliptest::RecordingChild child("named", dir_);
    ASSERT_TRUE(child.waitUntilRecording());
    const auto clips = entriesOf(private_);
    ASSERT_EQ(clips.size(), 1u);
    ASSERT_EQ(heldFiles(child.pid(), private_).size(), 1u);

    ClipFile::createNamed(dir_).reset();  // another host starts while the child records
    EXPECT_EQ(entriesOf(private_), clips);

    ASSERT_TRUE(child.kill());
    EXPECT_EQ(entriesOf(private_), clips);  // nothing removed it at the death
    ClipFile::createNamed(dir_).reset();    // the next start
    EXPECT_EQ(entriesOf(private_), std::vector<std::string>());
}

TEST(UnnamedClipTest, FallsBackToANamedClipOnlyWhereUnnamedFilesAreMissing) {
    std::string pattern = (fs::temp_directory_path() / "kv-clipfile-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    {
        auto file = ClipFile::create(dir);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->path().empty(), cliptest::unnamedFilesIn(dir));
        EXPECT_GE(file->fd(), 0);
    }
    EXPECT_FALSE(ClipFile::create(dir / "missing"));
    std::ofstream(dir / "plain") << "x";
    EXPECT_FALSE(ClipFile::create(dir / "plain"));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace kestrovan
