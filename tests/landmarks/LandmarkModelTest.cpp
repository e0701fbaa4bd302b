// Loading the landmark model, and the typed failures when it cannot be loaded.
#include "LandmarkTestSupport.h"

#include "KestrovanLive/BuildSettings.h"
#include "KestrovanLive/platform/landmarks/DefaultLandmarkDetector.h"
#include "KestrovanLive/platform/landmarks/DlibLandmarkDetector.h"
#include "KestrovanLive/platform/landmarks/LandmarkModelError.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace {

using kestrovan::DlibLandmarkDetector;
using kestrovan::LandmarkModel;
using kestrovan::LandmarkModelError;

// A file in the temporary folder, removed at the end of the test.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& contents) {
        std::random_device seed;
        path_ = std::filesystem::temp_directory_path() / ("kv-model-" + std::to_string(seed()) + ".dat");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a test can load it. Binary mode keeps the bytes as given.
        std::ofstream(path_, std::ios::binary) << contents;
    }
    ~TemporaryFile() { std::filesystem::remove(path_); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

TEST(LandmarkModel, LoadsTheBuildsDefaultModel) {
    const auto& model = landmarktest::model();
    EXPECT_EQ(model->file(), std::filesystem::path(kestrovan::build::landmarkModelFile));
}

// Returns the kind of the error that loading raises, and checks on the way that the error and its
// message name the file. If the file loads, the recorded failure makes the test fail even where
// the returned placeholder, invalid, is the expected kind.
LandmarkModelError::Kind failureOf(const std::filesystem::path& file) {
    try {
        LandmarkModel::load(file);
    } catch (const LandmarkModelError& e) {
        EXPECT_EQ(e.file(), file);
        EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
        return e.kind();
    }
    ADD_FAILURE() << file << " loaded";
    return LandmarkModelError::Kind::invalid;
}

TEST(LandmarkModel, ReportsWhyAFileIsNoModel) {
    using Kind = LandmarkModelError::Kind;
    EXPECT_EQ(failureOf(std::filesystem::temp_directory_path() / "kv-no-such-model.dat"), Kind::notFound);
    // A directory exists, so it is not notFound, but it cannot be read as a file.
    EXPECT_EQ(failureOf(std::filesystem::temp_directory_path()), Kind::unreadable);

    const TemporaryFile text("not a shape predictor\n");
    EXPECT_EQ(failureOf(text.path()), Kind::invalid);
    // An empty file exists and opens, so the fault lies in its contents and the kind is invalid.
    const TemporaryFile empty("");
    EXPECT_EQ(failureOf(empty.path()), Kind::invalid);

    // The real model cut short.
    std::ifstream model(kestrovan::build::landmarkModelFile, std::ios::binary);
    // Only the first 1 << 20 = 1,048,576 bytes are kept. They begin as a genuine model does, so
    // the error has to come from data that ends too early, not from a wrong start as with the text
    // file.
    std::string head(1 << 20, '\0');
    model.read(head.data(), static_cast<std::streamsize>(head.size()));
    const TemporaryFile truncated(head);
    EXPECT_EQ(failureOf(truncated.path()), Kind::invalid);
}

TEST(DlibLandmarkDetector, ThrowsTheModelErrorForTheFileItsOptionsName) {
    DlibLandmarkDetector::Options options;
    options.modelFile = std::filesystem::temp_directory_path() / "kv-no-such-model.dat";
    try {
        DlibLandmarkDetector detector(options);
        // Reached only if the constructor did not throw; without it the test would pass with no
        // error raised.
        FAIL() << "constructed without a model";
    } catch (const LandmarkModelError& e) {
        EXPECT_EQ(e.kind(), LandmarkModelError::Kind::notFound);
        EXPECT_EQ(e.file(), options.modelFile);
    }
}

// The camera engine's default detector is this one, on the build's model.
TEST(DlibLandmarkDetector, IsTheProcesssDefaultDetector) {
    const auto detector = kestrovan::makeDefaultLandmarkDetector();
    // Casting the pointer gives null for another detector type, and the assertion then ends the
    // test before the pointer is used.
    const auto* dlibDetector = dynamic_cast<const DlibLandmarkDetector*>(detector.get());
    ASSERT_NE(dlibDetector, nullptr);
    EXPECT_EQ(dlibDetector->model()->file(), std::filesystem::path(kestrovan::build::landmarkModelFile));
}

}  // namespace
