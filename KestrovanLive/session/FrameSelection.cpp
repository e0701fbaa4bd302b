/*
 * Picks the frames to submit, the selfie and the frames for the result from a session's proof
 * frames. selectFrames first drops the illumination frames, then trims the rest to the limit; the
 * selfie comes from the trimmed list, the best frame from the untrimmed one.
 */
#include "KestrovanLive/session/FrameSelection.h"

#include <algorithm>

namespace kestrovan {

namespace {

template <class Pred>
std::optional<FrameProof> firstWhere(const std::vector<FrameProof>& frames, Pred pred) {
    auto it = std::find_if(frames.begin(), frames.end(), pred);
    if (it == frames.end()) return std::nullopt;
    return *it;
}

// An untagged frame holds no value and so never equals the tag, which keeps it in the list.
bool isIllum(const FrameProof& f) { return f.provesAction() == illumTag; }

}  // namespace

std::vector<FrameProof> dropIllumFrames(const std::vector<FrameProof>& frames) {
    std::vector<FrameProof> kept;
    std::copy_if(frames.begin(), frames.end(), std::back_inserter(kept), [](const FrameProof& f) { return !isIllum(f); });
    return kept;
}

std::optional<FrameProof> firstUntaggedFrame(const std::vector<FrameProof>& frames) {
    return firstWhere(frames, [](const FrameProof& f) { return !f.provesAction(); });
}

std::optional<FrameProof> firstActionFrame(const std::vector<FrameProof>& frames) {
    return firstWhere(frames, [](const FrameProof& f) {
        return f.provesAction() && *f.provesAction() != lookTag && *f.provesAction() != illumTag;
    });
}

std::optional<FrameProof> firstTaggedNonIllumFrame(const std::vector<FrameProof>& frames) {
    return firstWhere(frames, [](const FrameProof& f) { return f.provesAction() && !isIllum(f); });
}

FrameSelection selectFrames(const std::vector<FrameProof>& frames, std::int64_t maxFrames, bool imagesOnly) {
    FrameSelection s;
    const std::vector<FrameProof> list = dropIllumFrames(frames);
    // Raised to 1 before the cast, because a negative limit would become a huge unsigned number.
    const auto n = static_cast<std::size_t>(std::max<std::int64_t>(maxFrames, 1));
    if (n < list.size()) {
        s.selected.push_back(list.front());
        // With 10 frames and a limit of 4 this keeps frame 0 and frames 7 to 9; with a limit of 1
        // the range is empty. As n is below the list size, the first frame is not taken twice.
        s.selected.insert(s.selected.end(), list.end() - static_cast<std::ptrdiff_t>(n - 1), list.end());
    } else {
        s.selected = list;
    }
    for (const FrameProof& f : s.selected) s.images.push_back(f.imageB64());
    if (auto untagged = firstUntaggedFrame(s.selected)) {
        s.selfie = untagged->imageB64();
    } else if (!s.selected.empty()) {
        s.selfie = s.selected.front().imageB64();
    }
    // Searched in the whole list, so the best frame may be one that the limit left out of the
    // submission.
    s.best = firstActionFrame(list);
    if (!s.best) s.best = firstTaggedNonIllumFrame(list);
    if (!s.best && !list.empty()) s.best = list.back();
    if (imagesOnly) {
        if (s.best) s.resultImages.push_back(s.best->imageB64());
    } else {
        s.resultImages = s.images;
    }
    return s;
}

}  // namespace kestrovan
