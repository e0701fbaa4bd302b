#include "KestrovanLive/platform/landmarks/ScanPlan.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>

namespace kestrovan {
namespace {

// The detector's pyramid shrinks by this much per level.
constexpr double levelStep = 5.0 / 6.0;
// Large levels are tried in up to this many bands; only the largest levels are worth cutting.
constexpr int mostBands = 4;
constexpr std::size_t levelsCut = 3;
// Fixed work of one part (resampling and the detector's set-up), in pixels.
constexpr double partOverhead = 3000;

struct Level {
    int index;
    double scale;
    double rows;  // of the scaled frame
    double cols;
};

// The bands of `level` cut into `count`, in frame rows.
std::vector<ScanPart> bandsOf(const Level& level, int count, int frameHeight, const ScanPlan::Detector& detector) {
    const double overlap = detector.window + 2.0 * detector.margin;
    const double band = count == 1 ? level.rows : (level.rows + (count - 1) * overlap) / count;
    std::vector<ScanPart> parts;
    for (int i = 0; i < count; ++i) {
        const double first = i * (band - overlap);
        ScanPart part;
        part.level = level.index;
        part.scale = level.scale;
        part.top = std::clamp(static_cast<int>(std::floor(first / level.scale)), 0, frameHeight - 1);
        part.bottom = i == count - 1
                          ? frameHeight - 1
                          : std::clamp(static_cast<int>(std::ceil((first + band) / level.scale)) - 1, 0, frameHeight - 1);
        part.cutAbove = i > 0;
        part.cutBelow = i < count - 1;
        part.cost = (part.bottom - part.top + 1) * level.scale * level.cols + partOverhead;
        parts.push_back(part);
    }
    return parts;
}

// Whether a level's rows can be cut in `count` bands that each still move on by a
// meaningful step.
bool canCut(const Level& level, int count, const ScanPlan::Detector& detector) {
    if (count == 1) return true;
    const double overlap = detector.window + 2.0 * detector.margin;
    const double band = (level.rows + (count - 1) * overlap) / count;
    return band - overlap >= detector.window / 2.0;
}

// Longest part first onto the least loaded slot.
std::vector<std::vector<ScanPart>> spread(std::vector<ScanPart> parts, int slots) {
    std::stable_sort(parts.begin(), parts.end(), [](const ScanPart& a, const ScanPart& b) { return a.cost > b.cost; });
    std::vector<std::vector<ScanPart>> spread(static_cast<std::size_t>(slots));
    std::vector<double> load(static_cast<std::size_t>(slots), 0.0);
    for (const auto& part : parts) {
        const auto least = static_cast<std::size_t>(std::min_element(load.begin(), load.end()) - load.begin());
        spread[least].push_back(part);
        load[least] += part.cost;
    }
    for (auto& slot : spread) {
        std::sort(slot.begin(), slot.end(), [](const ScanPart& a, const ScanPart& b) {
            return a.level != b.level ? a.level < b.level : a.top < b.top;
        });
    }
    return spread;
}

double costOf(const std::vector<ScanPart>& slot) {
    return std::accumulate(slot.begin(), slot.end(), 0.0, [](double sum, const ScanPart& p) { return sum + p.cost; });
}

}  // namespace

ScanPlan::ScanPlan(int width, int height, double scanScale, int slots, const Detector& detector)
    : width_(width), height_(height) {
    slots = std::max(1, slots);
    std::vector<Level> levels;
    if (width > 0 && height > 0 && scanScale > 0) {
        for (int k = 0; k < std::max(1, detector.maxLevels); ++k) {
            const double scale = scanScale * std::pow(levelStep, k);
            const double cols = width * scale;
            const double rows = height * scale;
            if (k > 0 && (cols < detector.minLevelWidth || rows < detector.minLevelHeight)) break;
            levels.push_back({k, scale, rows, cols});
        }
    }

    // The band counts of the largest levels that make the least of the busiest slot's work
    // plus twice the mean: cutting a level shortens one slot but scans the overlap twice.
    std::vector<int> counts(levels.size(), 1);
    std::vector<int> best = counts;
    double bestScore = -1;
    const std::size_t cut = std::min(levels.size(), levelsCut);
    const std::function<void(std::size_t)> tryCounts = [&](std::size_t i) {
        if (i == cut) {
            std::vector<ScanPart> parts;
            for (std::size_t k = 0; k < levels.size(); ++k) {
                auto bands = bandsOf(levels[k], counts[k], height, detector);
                parts.insert(parts.end(), bands.begin(), bands.end());
            }
            double largest = 0;
            double total = 0;
            for (const auto& slot : spread(parts, slots)) {
                largest = std::max(largest, costOf(slot));
                total += costOf(slot);
            }
            const double score = largest + 2.0 * total / slots;
            if (bestScore < 0 || score < bestScore) {
                bestScore = score;
                best = counts;
            }
            return;
        }
        for (int n = 1; n <= mostBands; ++n) {
            if (!canCut(levels[i], n, detector)) break;
            counts[i] = n;
            tryCounts(i + 1);
        }
        counts[i] = 1;
    };
    tryCounts(0);

    std::vector<ScanPart> parts;
    for (std::size_t k = 0; k < levels.size(); ++k) {
        auto bands = bandsOf(levels[k], best[k], height, detector);
        parts.insert(parts.end(), bands.begin(), bands.end());
    }
    slots_ = spread(std::move(parts), slots);
}

double ScanPlan::largestSlotCost() const noexcept {
    double largest = 0;
    for (const auto& slot : slots_) largest = std::max(largest, costOf(slot));
    return largest;
}

double ScanPlan::totalCost() const noexcept {
    double total = 0;
    for (const auto& slot : slots_) total += costOf(slot);
    return total;
}

}  // namespace kestrovan
