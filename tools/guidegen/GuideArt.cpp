#include "tools/guidegen/GuideArt.h"

#include "tools/guidegen/PathShapes.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <string>

namespace kestrovan::guidegen {
namespace {

using Matrix = GuideFrames::Matrix;
using Path = GuideFrames::Path;
using Elem = GuideFrames::Elem;

constexpr double kRadian = std::numbers::pi / 180;

// Palette: host roles first, then tints of the accent, then fixed colours.
enum Ink : int {
    kTrack,   // role 5
    kAccent,  // role 1
    kSkin,    // role 2: the hair and the back of the head
    kInk,     // role 3: lines, eyes
    kFace,    // role 4: face, ears, neck
    kHalo,    // role 6, a light tint: the disc
    kShirt,   // role 6, a medium tint
    kLip,     // fixed
    kBlush,   // fixed
    kShine,   // fixed: the eyes' catch lights
    kShade,   // fixed: the shadow under the chin
};

std::vector<GuideFrames::Entry> palette() {
    const auto entry = [](int role, double r, double g, double b, double mix) {
        const auto byte = [](double v) { return std::round(v * 255) / 255; };
        return GuideFrames::Entry{role, byte(r), byte(g), byte(b), byte(mix)};
    };
    // Role entries carry the default colours too, for a reader that ignores roles.
    return {
        entry(5, 0.89, 0.933, 0.937, 0),  entry(1, 0.118, 0.392, 0.855, 0), entry(2, 0.408, 0.322, 0.184, 0),
        entry(3, 0, 0, 0, 0),             entry(4, 1, 1, 1, 0),              entry(6, 0.894, 0.925, 0.98, 0.12),
        entry(6, 0.56, 0.7, 0.925, 0.5),  entry(0, 0.847, 0.408, 0.431, 0),  entry(0, 0.992, 0.773, 0.753, 0),
        entry(0, 1, 1, 1, 0),             entry(0, 0.843, 0.851, 0.871, 0),
    };
}

// Element flags.
constexpr int kRoundCap = 1;
constexpr int kRoundJoin = 2;

/// The path table, each distinct path kept once.
class PathTable {
public:
    std::size_t add(const Path& path) {
        std::string key;
        for (const GuideFrames::Command& command : path) {
            key.push_back(static_cast<char>(command.op));
            for (const double v : command.v) key.append(reinterpret_cast<const char*>(&v), sizeof v);
        }
        const auto [it, added] = index_.try_emplace(key, paths_.size());
        if (added) paths_.push_back(path);
        return it->second;
    }
    std::vector<Path> take() { return std::move(paths_); }

private:
    std::map<std::string, std::size_t> index_;
    std::vector<Path> paths_;
};

// --- The timeline --------------------------------------------------------------------

double ease(double t) { return 0.5 - 0.5 * std::cos(std::clamp(t, 0.0, 1.0) * std::numbers::pi); }

/// 0 before `start`, easing to 1 at `peak`, held to `hold`, easing back to 0 at `end`.
double movement(int frame, int start, int peak, int hold, int end) {
    if (frame <= start || frame >= end) return 0;
    if (frame < peak) return ease(static_cast<double>(frame - start) / (peak - start));
    if (frame <= hold) return 1;
    return ease(static_cast<double>(end - frame) / (end - hold));
}

constexpr double kYaw = 40;
constexpr double kPitchUp = 28;
constexpr double kPitchDown = 26;

// --- Fixed shapes, in drawing units unless said ---------------------------------------

constexpr Point kDiscCentre{167, 188};
constexpr double kDiscRadius = 146;

Matrix scaleAbout(Point centre, double sx, double sy) { return {sx, 0, 0, sy, centre.x, centre.y}; }
Matrix rotation(double degrees, Point at) {
    const double c = std::cos(degrees * kRadian);
    const double s = std::sin(degrees * kRadian);
    return {c, -s, s, c, at.x, at.y};
}
Matrix scaled(const Matrix& m, double sx, double sy) { return m * Matrix{sx, 0, 0, sy, 0, 0}; }
Matrix shifted(const Matrix& m, double dx, double dy) { return m * Matrix{1, 0, 0, 1, dx, dy}; }

Path neckPath() {
    return PathBuilder().move(139, 200).line(136, 292).curve(150, 306, 184, 306, 198, 292).line(195, 200).close().path();
}
Path neckSidesPath() { return PathBuilder().move(139, 214).line(136.5, 292).move(195, 214).line(197.5, 292).path(); }
Path chinShadowPath() {
    return PathBuilder().move(138, 214).line(138, 246).curve(150, 268, 184, 268, 196, 246).line(196, 214).close().path();
}

// Where the shoulders meet the disc's edge: 97 units below its centre.
constexpr double kShoulderDrop = 97;

Path shirtPath() {
    const double half = std::sqrt(kDiscRadius * kDiscRadius - kShoulderDrop * kShoulderDrop);
    const double y = kDiscCentre.y + kShoulderDrop;
    const double from = std::atan2(kShoulderDrop, half) / kRadian;
    PathBuilder b;
    b.move(kDiscCentre.x - half, y)
        .curve(76, y - 5, 112, 276, 137, 279)
        .curve(150, 299, 184, 299, 197, 279)
        .curve(222, 276, 258, y - 5, kDiscCentre.x + half, y);
    appendArc(b, kDiscCentre.x, kDiscCentre.y, kDiscRadius, from, 180 - from, true);
    return b.close().path();
}
Path shouldersPath() {
    const double half = std::sqrt(kDiscRadius * kDiscRadius - kShoulderDrop * kShoulderDrop);
    const double y = kDiscCentre.y + kShoulderDrop;
    return PathBuilder()
        .move(kDiscCentre.x - half, y)
        .curve(76, y - 5, 112, 276, 137, 279)
        .move(kDiscCentre.x + half, y)
        .curve(258, y - 5, 222, 276, 197, 279)
        .path();
}
Path collarPath() { return PathBuilder().move(137, 279).curve(150, 299, 184, 299, 197, 279).path(); }

// The direction arrow: an arc of the disc's rim and an outward chevron at its middle,
// drawn pointing right and turned into place.
Path cueArcPath() {
    PathBuilder b(kScaleStep);
    appendArc(b, 0, 0, 1, -26, 26, false);
    return b.path();
}
Path chevronPath() { return PathBuilder().move(-5, -10).line(5, 0).line(-5, 10).path(); }

// Decal shapes, in decal units (x along the surface to the viewer's right, y down).
Path browPath() { return PathBuilder().move(-11, 3).curve(-6, -3, 4, -4, 11, 0).path(); }
Path nostrilPath() { return PathBuilder().move(-6, -1).curve(-3, 3, 3, 3, 6, -1).path(); }
Path mouthPath() {
    return PathBuilder().move(-20, -2).curve(-12, 1, 12, 1, 20, -2).curve(15, 13, -15, 13, -20, -2).close().path();
}
Path earPath() {
    // x away from the head, y down; the straight edge lies against the head.
    return PathBuilder()
        .move(0, -17)
        .curve(12, -22, 27, -16, 27, -2)
        .curve(27, 11, 17, 19, 6, 19)
        .curve(3, 19, 1, 18, 0, 16)
        .close()
        .move(8, -8)
        .curve(15, -10, 19, -3, 16, 3)
        .curve(14, 7, 10, 8, 9, 11)
        .path();
}

// --- Regions and curves on the head ----------------------------------------------------

/// The face: everything below the hairline, down the sideburns, behind the jaw and under
/// the skull (mirror-symmetric; the far half runs on past 180 degrees round the back).
std::vector<SurfacePlace> faceLoop() {
    const std::vector<SurfacePlace> half{{0, 31},   {14, 30.5}, {28, 29},  {42, 26.5}, {55, 22.5},
                                         {66, 17},  {75, 10},   {81, 2},   {84, -6},   {88, -14},
                                         {96, -25}, {106, -42}, {130, -60}, {180, -66}};
    std::vector<SurfacePlace> loop = half;
    for (std::size_t i = half.size() - 1; i-- > 1;) loop.push_back({360 - half[i].azimuth, half[i].elevation});
    return loop;
}

std::vector<SurfacePlace> strand(bool right) {
    const double s = right ? 1 : -1;
    return {{s * 4, 86}, {s * 26, 74}, {s * 48, 58}, {s * 64, 42}};
}

// --- Features --------------------------------------------------------------------------

struct Feature {
    SurfacePlace place;
    bool mirrored;
};
constexpr Feature kEyes[] = {{{-24, 1}, true}, {{24, 1}, false}};
constexpr Feature kBrows[] = {{{-26, 16}, true}, {{26, 16}, false}};
constexpr Feature kCheeks[] = {{{-41, -15}, true}, {{41, -15}, false}};
constexpr SurfacePlace kNoseBridge{0, 7};
constexpr SurfacePlace kNostrils{0, -11};
constexpr SurfacePlace kMouth{0, -31};
constexpr double kEarAzimuth = 90;
constexpr double kEarElevation = -6;
constexpr double kEarOut = 40;  // degrees the ear stands out from the side of the head

/// One frame's elements.
class FrameArt {
public:
    FrameArt(PathTable& table, const FramePose& pose) : table_(table), pose_(pose), head_(pose.head) {}

    GuideFrames::Frame build() {
        const Matrix headOutline = head_.outline();
        const std::size_t circle = table_.add(unitCircle());
        const std::size_t face = table_.add(smoothLoop(head_.regionOutline(faceLoop())));

        GuideFrames::Frame frame;
        frame.clips = {GuideFrames::Clip{circle, quantise(headOutline)}, GuideFrames::Clip{face, Matrix{}}};

        // Behind the head.
        add(circle, scaleAbout(kDiscCentre, kDiscRadius, kDiscRadius), kHalo);
        ears(false);
        add(table_.add(neckPath()), {}, kFace);
        add(table_.add(chinShadowPath()), {}, kShade);
        stroke(table_.add(neckSidesPath()), {}, kInk, 4, 0);
        add(table_.add(shirtPath()), {}, kShirt);
        stroke(table_.add(shouldersPath()), {}, kInk, 4, 0);
        stroke(table_.add(collarPath()), {}, kAccent, 6, 0);
        stroke(circle, scaleAbout(kDiscCentre, kDiscRadius, kDiscRadius), kTrack, 9 / kDiscRadius, 0);
        cue();
        add(circle, headOutline, kSkin);

        // Inside the head.
        depth_ = 1;
        add(face, {}, kFace, kInk, 2, 0, 0.3);
        for (const bool right : {false, true}) {
            stroke(table_.add(smoothCurve(head_.visibleCurve(strand(right), 5))), {}, kFace, 3.5, 0, 0.32);
        }

        // Inside the face.
        depth_ = 2;
        for (const Feature& f : kCheeks) add(circle, scaled(head_.decal(f.place, 0, f.mirrored), 11, 6.5), kBlush);
        for (const Feature& f : kBrows) {
            stroke(table_.add(browPath()), head_.decal(f.place, 1, f.mirrored), kInk, 4.5, kRoundCap);
        }
        const double open = 1 - 0.9 * pose_.blink;
        for (const Feature& f : kEyes) {
            const Matrix eye = head_.decal(f.place, 1, f.mirrored);
            add(circle, scaled(eye, 6.5, 8.5 * open), kInk);
            if (pose_.blink < 0.5) add(circle, scaled(shifted(eye, 2.2, -3 * open), 2.2, 2.2 * open), kShine);
        }
        stroke(table_.add(noseProfile()), {}, kInk, 4, kRoundCap | kRoundJoin);
        stroke(table_.add(nostrilPath()), head_.decal(kNostrils, 11), kInk, 3.5, kRoundCap);
        add(table_.add(mouthPath()), head_.decal(kMouth, 1), kLip, kInk, 3.5, kRoundJoin);

        // Over the head.
        depth_ = 0;
        stroke(circle, headOutline, kInk, 5 / 88.0, kRoundJoin);
        ears(true);

        frame.elems = std::move(elems_);
        return frame;
    }

private:
    void add(std::size_t path, const Matrix& m, int fill, int stroke = Elem::none, double width = 0, int flags = 0,
             double alpha = 1) {
        elems_.push_back(Elem{.path = path,
                              .matrix = quantise(m),
                              .fill = fill,
                              .stroke = stroke,
                              .strokeWidth = width,
                              .flags = flags,
                              .strokeAlpha = std::round(alpha * 255) / 255,
                              .depth = depth_});
    }
    void stroke(std::size_t path, const Matrix& m, int ink, double width, int flags, double alpha = 1) {
        add(path, m, Elem::none, ink, width, flags, alpha);
    }

    /// The nose's profile, a curve in the head's mid plane drawn projected (so that its
    /// line keeps its width when seen edge-on): out of the face and down from the bridge.
    Path noseProfile() const {
        const Vec3 bridge = HeadModel::surface(kNoseBridge);
        const Vec3 out = HeadModel::normal(kNoseBridge);
        const auto at = [&](double u, double w) {
            return head_.draw({bridge.x + u * out.x, bridge.y + u * out.y - w, bridge.z + u * out.z});
        };
        // Orthographic projection is affine, so projecting the control points is exact.
        const Point p[] = {at(0.5, 9), at(3, 14), at(10, 18), at(12, 23), at(13, 27), at(9, 29), at(5, 29)};
        return PathBuilder()
            .move(p[0].x, p[0].y)
            .curve(p[1].x, p[1].y, p[2].x, p[2].y, p[3].x, p[3].y)
            .curve(p[4].x, p[4].y, p[5].x, p[5].y, p[6].x, p[6].y)
            .path();
    }

    /// The ears on the far side of the head are drawn before it, the near ones after.
    void ears(bool front) {
        const std::size_t path = table_.add(earPath());
        for (const double side : {-1.0, 1.0}) {
            const Vec3 attach = HeadModel::surface({side * kEarAzimuth, kEarElevation});
            const bool inFront = head_.facing(Vec3{side, 0, 0}) > 0.15;
            if (inFront != front) continue;
            const Vec3 out{side * std::sin(kEarOut * kRadian), 0, -std::cos(kEarOut * kRadian)};
            add(path, head_.plane({attach.x * 0.97, attach.y, attach.z}, out, {0, -1, 0}), kFace, kInk, 4,
                kRoundCap | kRoundJoin);
        }
    }

    void cue() {
        if (pose_.cue == Cue::none || pose_.cueAmount < 0.02) return;
        const double angle = pose_.cue == Cue::right  ? 0
                             : pose_.cue == Cue::up   ? 90
                             : pose_.cue == Cue::left ? 180
                                                      : 270;
        const Matrix turn = rotation(angle, kDiscCentre);
        stroke(table_.add(cueArcPath()), scaled(turn, kDiscRadius, kDiscRadius), kAccent, 9 / kDiscRadius, kRoundCap,
               pose_.cueAmount);
        stroke(table_.add(chevronPath()), shifted(turn, kDiscRadius + 10, 0), kAccent, 6, kRoundCap | kRoundJoin,
               pose_.cueAmount);
    }

    PathTable& table_;
    const FramePose& pose_;
    HeadModel head_;
    int depth_ = 0;
    std::vector<Elem> elems_;
};

}  // namespace

FramePose framePose(int frame) {
    FramePose pose;
    const double right = movement(frame, 90, 120, 150, 198);
    const double left = movement(frame, 240, 276, 300, 342);
    const double up = movement(frame, 396, 420, 450, 498);
    const double down = movement(frame, 540, 576, 606, 654);
    pose.head = {kYaw * (right - left), kPitchUp * up - kPitchDown * down};
    if (right > 0) pose.cue = Cue::right, pose.cueAmount = right;
    if (left > 0) pose.cue = Cue::left, pose.cueAmount = left;
    if (up > 0) pose.cue = Cue::up, pose.cueAmount = up;
    if (down > 0) pose.cue = Cue::down, pose.cueAmount = down;
    for (const int blinkAt : {44, 764}) {
        const int d = std::abs(frame - blinkAt);
        if (d < 5) pose.blink = 1 - d / 5.0;
    }
    return pose;
}

GuideFrames drawGuideAnimation() {
    PathTable table;
    GuideFrames g;
    g.width = kGuideWidth;
    g.height = kGuideHeight;
    g.fps = kGuideFps;
    g.palette = palette();
    g.frames.reserve(kGuideFrameCount);
    for (int f = 0; f < kGuideFrameCount; ++f) {
        const FramePose pose = framePose(f);
        g.frames.push_back(FrameArt(table, pose).build());
    }
    g.paths = table.take();
    return g;
}

}  // namespace kestrovan::guidegen
