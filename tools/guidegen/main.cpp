// kv_guidegen: draws the head-movement guide and writes what the library embeds.
//
//   kv_guidegen source FILE            the C++ source of the embedded chunks
//   kv_guidegen preview DIR [FRAME...] PNG pictures of frames (default 90 120 276 420 576)
//                                      and their contact sheet, through the library's loader
#include "KestrovanLive/guide/GuideFrames.h"
#include "KestrovanLive/platform/compression/RawDeflate.h"
#include "tools/guidegen/GuideArt.h"
#include "tools/guidegen/KvgaWriter.h"
#include "tools/guidegen/RasterCanvas.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace kestrovan;

// Returns the process exit code. A failed open leaves the stream in a failed state and turns the
// insertion into a no-op, so the one check after writing covers both a bad path and a failed
// write.
int writeSource(const std::string& file) {
    const std::vector<std::uint8_t> kvga = guidegen::encodeKvga(guidegen::drawGuideAnimation());
    const std::vector<std::string> chunks = guidegen::embeddedChunks(kvga);
    // Binary mode keeps the line endings exactly as generated on every platform.
    std::ofstream out(file, std::ios::binary);
    out << guidegen::embeddedSource(chunks, kvga.size());
    if (!out) {
        std::fprintf(stderr, "kv_guidegen: cannot write %s\n", file.c_str());
        return 1;
    }
    std::printf("kv_guidegen: %zu bytes of KVGA, %zu chunks -> %s\n", kvga.size(), chunks.size(), file.c_str());
    return 0;
}

// Takes `frames` by value so that an empty list can be replaced by the defaults. Stops at the
// first picture that cannot be written; those already written stay in `dir`.
int writePreview(const std::string& dir, std::vector<int> frames) {
    if (frames.empty()) frames = {90, 120, 276, 420, 576};
    // Through the bytes and the loader, so that the pictures show what the library draws.
    std::vector<std::string> chunks = guidegen::embeddedChunks(guidegen::encodeKvga(guidegen::drawGuideAnimation()));
    // The views point into the strings of `chunks`, which must stay alive and unchanged while they
    // are used.
    const std::vector<std::string_view> views(chunks.begin(), chunks.end());
    const std::optional<GuideFrames> guide = GuideFrames::init(views);
    if (!guide) {
        std::fprintf(stderr, "kv_guidegen: the written data does not load\n");
        return 1;
    }
    const std::vector<Color> palette =
        guide->paletteColors(GuideColors::defaultSet(), Color::srgb(0.118, 0.392, 0.855));
    const Color page = GuideColors::defaultSet().background;
    std::vector<guidegen::Image> images;
    // Each picture is also kept in memory for the sheet. With the five defaults, pictures and the
    // gaps between them span 5 × 334 + 4 × 8 = 1702 pixels. A frame listed twice overwrites its
    // own file but appears twice in the sheet.
    for (const int frame : frames) {
        images.push_back(guidegen::renderFrame(*guide, frame, palette, 334, 364, page));
        const std::string file = dir + "/guide-frame-" + std::to_string(frame) + ".png";
        if (!guidegen::writePng(images.back(), file)) {
            std::fprintf(stderr, "kv_guidegen: cannot write %s\n", file.c_str());
            return 1;
        }
    }
    const std::string sheet = dir + "/guide-contact-sheet.png";
    if (!guidegen::writePng(guidegen::contactSheet(images, 8, Color::white()), sheet)) return 1;
    std::printf("kv_guidegen: %zu frames -> %s\n", frames.size(), sheet.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Exit codes: 0 for success, 1 when a command fails, 2 when the arguments match neither form.
    if (args.size() == 2 && args[0] == "source") return writeSource(args[1]);
    if (args.size() >= 2 && args[0] == "preview") {
        std::vector<int> frames;
        // `preview out 90 120` gives four arguments, so reading from index 2 yields {90, 120};
        // `preview out` leaves the list empty, which selects the defaults.
        for (std::size_t i = 2; i < args.size(); ++i) frames.push_back(std::atoi(args[i].c_str()));
        return writePreview(args[1], frames);
    }
    std::fprintf(stderr, "usage: kv_guidegen source FILE | preview DIR [FRAME...]\n");
    return 2;
}
