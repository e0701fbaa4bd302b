// Choosing the frames a submission sends and a result echoes.

#include "KestrovanLive/session/FrameSelection.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kestrovan {
namespace {

/// Frames whose image text is their index and whose tags are `tags` ("" for none).
std::vector<FrameProof> framesTagged(const std::vector<std::string>& tags) {
    // The image text carries each frame's original index, so a later comparison shows both which
    // frames survived and in what order.
    std::vector<FrameProof> frames;
    for (std::size_t i = 0; i < tags.size(); ++i) {
        frames.emplace_back("img" + std::to_string(i),
                            tags[i].empty() ? std::nullopt : std::optional<std::string>(tags[i]));
    }
    return frames;
}

std::vector<std::string> imagesOf(const std::vector<FrameProof>& frames) {
    std::vector<std::string> images;
    for (const FrameProof& f : frames) images.push_back(f.imageB64());
    return images;
}

TEST(LivenessControllerFramesTest, SelectionSendsFirstAndLastFramesAndEchoesTheBestAlone) {
    struct Case {
        const char* name;
        std::vector<std::string> tags;
        // Limits below one are raised to one, so even 0 or -4 still sends the first frame when
        // there is one.
        std::int64_t maxFrames;
        std::vector<std::string> selected;
        std::optional<std::string> selfie;
        // The best frame is picked from the frames left without "illum", not from the selected
        // ones. The rows expect the first action frame, then the first "look" frame, then the
        // untagged selfie.
        std::optional<std::string> best;
    };
    // In the first row six frames meet a limit of 3: img0 stays as the first, img4 and img5 fill
    // the two remaining places, and the best is img3, the first action frame, although it is not
    // sent.
    const Case cases[] = {
        {"first plus the last n-1", {"", "look", "look", "turn_left", "blink", "smile"}, 3,
         {"img0", "img4", "img5"}, "img0", "img3"},
        {"all when they fit", {"", "look", "blink"}, 8, {"img0", "img1", "img2"}, "img0", "img2"},
        {"zero behaves as one", {"", "look", "blink"}, 0, {"img0"}, "img0", "img2"},
        {"negative behaves as one", {"", "look"}, -4, {"img0"}, "img0", "img1"},
        {"illum frames never sent", {"illum", "", "illum", "look"}, 8, {"img1", "img3"}, "img1", "img3"},
        {"only illum frames", {"illum", "illum"}, 8, {}, std::nullopt, std::nullopt},
        {"no selfie: first selected", {"look", "look", "turn_right"}, 8, {"img0", "img1", "img2"}, "img0", "img2"},
        {"only the selfie", {""}, 8, {"img0"}, "img0", "img0"},
        {"look frames: first tagged", {"", "look", "look"}, 8, {"img0", "img1", "img2"}, "img0", "img1"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const FrameSelection plain = selectFrames(framesTagged(k.tags), k.maxFrames, false);
        EXPECT_EQ(imagesOf(plain.selected), k.selected);
        EXPECT_EQ(plain.images, k.selected);
        EXPECT_EQ(plain.selfie, k.selfie);
        EXPECT_EQ(plain.resultImages, k.selected);
        // A missing best frame becomes nullopt, so the row with only "illum" frames compares
        // without dereferencing it.
        EXPECT_EQ(plain.best ? std::optional(plain.best->imageB64()) : std::nullopt, k.best);

        // The last argument narrows just what the result echoes. In the first row the service
        // still gets img0, img4 and img5 while the result carries img3 alone.
        const FrameSelection imagesOnly = selectFrames(framesTagged(k.tags), k.maxFrames, true);
        EXPECT_EQ(imagesOf(imagesOnly.selected), k.selected);  // still all sent
        EXPECT_EQ(imagesOnly.resultImages, k.best ? std::vector<std::string>{*k.best} : std::vector<std::string>{});
    }
}

TEST(LivenessControllerFramesTest, DropIllumFramesKeepsOrderAndUntagged) {
    // Indexes 0 and 3 are removed. The untagged frame at index 1 must stay, since an absent tag is
    // not "illum".
    const auto kept = dropIllumFrames(framesTagged({"illum", "", "look", "illum", "blink"}));
    EXPECT_EQ(imagesOf(kept), (std::vector<std::string>{"img1", "img2", "img4"}));
}

}  // namespace
}  // namespace kestrovan
