// A process that starts recording a clip and waits to be killed, for the tests that check
// what a host killed mid-recording leaves in the temporary folder.
//
//   clip_recording_child recorder FOLDER   a ClipRecorder with FOLDER as its TMPDIR
//   clip_recording_child named FOLDER      a clip writer on a named clip file of FOLDER
//
// It writes three frames, then "ready\n" to standard output, and waits until its standard
// input ends (the test kills it first; the end of input only stops an orphan).

#include "KestrovanLive/capture/ClipFile.h"
#include "KestrovanLive/capture/ClipRecorder.h"
#include "KestrovanLive/capture/ClipWriter.h"
#include "KestrovanLive/platform/image/Bitmap.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

using namespace kestrovan;

/// What keeps the recording open.
struct Recording {
    std::shared_ptr<ClipRecorder> recorder;
    std::shared_ptr<ClipWriter> writer;
};

bool startRecorder(const char* folder, Recording& recording) {
    ::setenv("TMPDIR", folder, 1);
    ClipRecorder::Options options;
    options.clock = [step = 0]() mutable { return 0.1 * step++; };
    options.realTime = false;
    recording.recorder = ClipRecorder::create(std::move(options));
    const auto image = Bitmap::filled(36, 48, Bgra{0, 255, 0, 255});
    if (!recording.recorder || !image) return false;
    for (int k = 0; k < 3; ++k) recording.recorder->append(*image);
    return recording.recorder->frames() == 3;
}

bool startNamedWriter(const char* folder, Recording& recording) {
    auto file = ClipFile::createNamed(folder);
    if (!file) return false;
    ClipWriter::Settings settings;
    settings.width = ClipRecorder::w;
    settings.height = ClipRecorder::h;
    settings.averageBitRate = ClipRecorder::averageBitRate;
    settings.timeScale = ClipRecorder::timeScale;
    settings.maxFrameRate = 10;
    settings.realTime = false;
    recording.writer = ClipWriter::open(std::move(*file), settings);
    if (!recording.writer) return false;
    for (int k = 0; k < 3; ++k) {
        auto frame = recording.writer->nextFrame();
        if (!frame) return false;
        const I420Planes& planes = frame->planes();  // mid grey
        std::memset(planes.y, 0x80, planes.yStride * ClipRecorder::h);
        std::memset(planes.u, 0x80, planes.uStride * (ClipRecorder::h / 2));
        std::memset(planes.v, 0x80, planes.vStride * (ClipRecorder::h / 2));
        if (!recording.writer->push(std::move(*frame), k * 60, 60)) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string_view mode = argv[1];
    Recording recording;
    const bool started = mode == "recorder"  ? startRecorder(argv[2], recording)
                         : mode == "named"   ? startNamedWriter(argv[2], recording)
                                             : false;
    if (!started) return 3;
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    char byte;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return 0;
}
