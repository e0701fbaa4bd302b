// The guide animation drawn by its scene item in a real window (Xvfb, Mesa's OpenGL):
// chosen frames checked on pixels (symmetry, the turn's side, the host's colours, the
// clip stack), the fallback picture, the demonstration loop and the driver, the
// accessibility label, and a contact sheet kept in the build folder (screenshots/).

#include "KestrovanLive/guide/GuideCanvas.h"
#include "KestrovanLive/guide/GuideDriver.h"
#include "KestrovanLive/guide/GuideFrames.h"
#include "KestrovanLive/screens/qt/AnimationClock.h"
#include "KestrovanLive/screens/qt/GuideAnimationItem.h"
#include "KestrovanLive/screens/qt/GuideDriverObject.h"
#include "KestrovanLive/screens/qt/GuidePainter.h"
#include "KestrovanLive/screens/qt/KestrovanLiveModule.h"
#include "KestrovanLive/screens/qt/KestrovanLiveness.h"
#include "KestrovanLive/shared/Localization.h"

#include "../QtTestSupport.h"

#include <QAccessible>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace kestrovan {
namespace {

const Color kBrand = Color::srgb(0.118, 0.392, 0.855);
const QColor kBackground = Qt::white;

QColor rgb(const Color& c) { return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue)); }

int distance(const QColor& a, const QColor& b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

::testing::AssertionResult near(const QColor& actual, const QColor& expected, int tolerance = 4) {
    if (distance(actual, expected) <= tolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << actual.name().toStdString() << ", expected "
                                         << expected.name().toStdString();
}

const GuideFrames& guide() {
    const GuideFrames* g = GuideFrames::shared();
    if (!g) throw std::runtime_error("the embedded guide does not load");
    return *g;
}

/// One guide animation in a window on white, its clock frozen. The window's first item is
/// the animation, at the window's top left.
class GuideAnimationRenderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { QDir().mkpath(QStringLiteral(KV_SCREENSHOT_DIR)); }

    GuideAnimationRenderTest() {
        clock.freeze(start, 0);
        registerKestrovanLive(*view.engine());
        view.setColor(kBackground);
        view.resize(420, 420);
    }

    ~GuideAnimationRenderTest() override {
        root.reset();
        test::drainEvents();
    }

    /// Shows a GuideAnimation of `width` × `height` points with `properties` (QML), on the
    /// test's frozen clock or, with `ownClock`, on the item's own running one.
    void show(double width, double height, const char* properties = "", bool ownClock = false) {
        QQmlComponent component(view.engine());
        component.setData(QStringLiteral("import QtQuick\nimport KestrovanLive\nItem { GuideAnimation { objectName: "
                                         "'guide'; width: %1; height: %2; %3 } }")
                              .arg(width)
                              .arg(height)
                              .arg(QString::fromUtf8(properties))
                              .toUtf8(),
                          QUrl());
        // The clock is set before the item completes, so the loop counts from its time.
        auto* made = component.beginCreate(view.engine()->rootContext());
        ASSERT_TRUE(made) << component.errorString().toStdString();
        root.reset(qobject_cast<QQuickItem*>(made));
        item = root->findChild<GuideAnimationItem*>("guide");
        ASSERT_NE(item, nullptr);
        if (!ownClock) item->setClock(&clock);
        component.completeCreate();
        root->setParentItem(view.contentItem());
        QSignalSpy swapped(&view, &QQuickWindow::frameSwapped);
        view.show();
        ASSERT_TRUE(swapped.wait(20000)) << "no frame was rendered";
    }

    /// The loop at frame `frame` (speed 0.6 at 60 frames per second: 36 frames a second).
    void loopTo(int frame) { at(start + (frame + 0.5) / 36.0); }

    /// The clock at `time`, and the screen as it is then.
    void at(double time) {
        clock.freeze(time, 0);
        test::drainEvents();
    }

    /// The item's pixels, one per point (the window renders at a device pixel ratio of 1).
    QImage shot() {
        const QImage window = view.grabWindow();
        EXPECT_EQ(window.devicePixelRatio(), 1);
        return window.copy(QRect(0, 0, int(item->width()), int(item->height())))
            .convertToFormat(QImage::Format_RGB32);
    }

    /// The fit of the drawing into the item: drawing units to item points.
    QPointF fitted(double x, double y) const {
        const double s = std::min(item->width() / guide().width, item->height() / guide().height);
        return {(item->width() - guide().width * s) / 2 + x * s, (item->height() - guide().height * s) / 2 + y * s};
    }

    const double start = 50;
    AnimationClock clock;
    QQuickView view;
    std::unique_ptr<QQuickItem> root;
    GuideAnimationItem* item = nullptr;
};

/// Mean absolute difference per channel between `image` and its mirror image, 0..1.
double asymmetry(const QImage& image) {
    double sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor a = image.pixelColor(x, y);
            const QColor b = image.pixelColor(image.width() - 1 - x, y);
            sum += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
        }
    }
    return sum / (255.0 * 3 * image.width() * image.height());
}

TEST_F(GuideAnimationRenderTest, NeutralHeadIsSymmetricAndCentred) {
    // Wider than the drawing: fitted by its height and centred across.
    show(400, 364);
    loopTo(90);
    EXPECT_EQ(item->frameNumber(), 90);
    const QImage image = shot();
    EXPECT_LT(asymmetry(image), 0.003);
    // The drawing's edges: white beside it, the disc's rim inside it.
    EXPECT_TRUE(near(image.pixelColor(20, 182), kBackground));
    EXPECT_TRUE(near(image.pixelColor(379, 182), kBackground));
    EXPECT_FALSE(near(image.pixelColor(int(fitted(21, 188).x()), 188), kBackground));
    // A turned head is not symmetric: the check sees the difference.
    loopTo(120);
    EXPECT_GT(asymmetry(shot()), 0.02);
}

/// The mean position of the dark (ink) pixels inside the head's inner part, relative to
/// the head's centre, in drawing units.
QPointF inkOffset(const QImage& image, const GuideFrames::Frame& frame, double scale, QPointF origin) {
    const GuideFrames::Matrix& head = frame.clips[0].matrix;
    const double det = head.a * head.d - head.b * head.c;
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const double dx = (x + 0.5 - origin.x()) / scale - head.tx;
            const double dy = (y + 0.5 - origin.y()) / scale - head.ty;
            const double u = (head.d * dx - head.c * dy) / det;
            const double v = (-head.b * dx + head.a * dy) / det;
            if (std::hypot(u, v) > 0.7 || image.pixelColor(x, y).lightness() > 40) continue;
            sx += dx;
            sy += dy;
            ++n;
        }
    }
    EXPECT_GT(n, 50);
    return {sx / n, sy / n};
}

TEST_F(GuideAnimationRenderTest, AtEachPeakTheFaceTurnsTheWayOfItsClip) {
    // "Right" is the user's right, the side the direction ring lights up: the drawing's
    // larger x, as in the mirrored preview.
    show(334, 364);
    const auto offset = [&](int frame) {
        loopTo(frame);
        EXPECT_EQ(item->frameNumber(), frame);
        return inkOffset(shot(), guide().frames[std::size_t(frame)], 1, {0, 0});
    };
    const QPointF neutral = offset(90);
    EXPECT_NEAR(neutral.x(), 0, 0.5);
    EXPECT_GT(offset(120).x() - neutral.x(), 15);
    EXPECT_LT(offset(276).x() - neutral.x(), -15);
    EXPECT_LT(offset(420).y() - neutral.y(), -12);
    EXPECT_GT(offset(576).y() - neutral.y(), 12);
}

TEST_F(GuideAnimationRenderTest, RoleColoursFollowTheHostsGuideColours) {
    show(334, 364, "colors.accent: Qt.rgba(0.8, 0.1, 0.6, 1); colors.skin: 'red'; colors.ink: Qt.rgba(0, 0, 0.3, 1);"
                   " colors.face: 'lime'; colors.track: 'yellow'; brand: 'black'");
    loopTo(120);
    const QImage image = shot();
    const QColor accent = QColor::fromRgbF(0.8f, 0.1f, 0.6f);
    int skin = 0, face = 0, cue = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            skin += distance(c, Qt::red) <= 2;
            face += distance(c, QColor(Qt::green)) <= 2;
            cue += distance(c, accent) <= 2 && x > 280;  // the arrow on the right of the disc
        }
    }
    EXPECT_GT(skin, 3000);
    EXPECT_GT(face, 10000);
    EXPECT_GT(cue, 200);
    // The disc's rim is the track colour; inside it the tint from white to the accent.
    EXPECT_TRUE(near(image.pixelColor(21, 188), Qt::yellow, 2));
    const double mix = 31 / 255.0;
    EXPECT_TRUE(near(image.pixelColor(40, 188), rgb(Color::srgb(1 + (0.8 - 1) * mix, 1 + (0.1 - 1) * mix,
                                                                 1 + (0.6 - 1) * mix)),
                     2));

    // Without an accent the brand colour takes its place, in the arrow and in the tint.
    item->setColors(GuideColorsValue(GuideColors::defaultSet()));
    item->setBrand(rgb(kBrand));
    test::drainEvents();
    const QImage branded = shot();
    int brand = 0;
    for (int y = 0; y < branded.height(); ++y) {
        for (int x = 281; x < branded.width(); ++x) brand += distance(branded.pixelColor(x, y), rgb(kBrand)) <= 2;
    }
    EXPECT_GT(brand, 200);
    EXPECT_TRUE(near(branded.pixelColor(40, 188), rgb(Color::srgb(1 + (kBrand.red - 1) * mix,
                                                                   1 + (kBrand.green - 1) * mix,
                                                                   1 + (kBrand.blue - 1) * mix)),
                     2));
}

TEST_F(GuideAnimationRenderTest, DepthTwoIsDrawnInsideBothClips) {
    using Cmd = GuideFrames::Command;
    const auto rect = [](double l, double t, double r, double b) {
        return GuideFrames::Path{{Cmd::Op::move, {l, t}}, {Cmd::Op::line, {r, t}}, {Cmd::Op::line, {r, b}},
                                 {Cmd::Op::line, {l, b}}, {Cmd::Op::close, {}}};
    };
    GuideFrames g;
    g.width = g.height = 100;
    g.fps = 60;
    // The second clip's left edge leans slightly (x 20 at the top, 20.5 at the bottom), so
    // that its edge is drawn antialiased, as the guide's curved clips are.
    GuideFrames::Path leaning = rect(20, 0, 100, 100);
    leaning[3].v[0] = 20.5;
    // The last path is two squares, one inside the other, wound the same way: filled whole
    // by the non-zero rule (the even-odd rule would leave the inner one empty).
    GuideFrames::Path squares = rect(80, 80, 100, 100);
    for (const GuideFrames::Command& c : rect(85, 85, 95, 95)) squares.push_back(c);
    g.paths = {rect(0, 0, 100, 50), rect(0, 50, 100, 100), rect(0, 0, 60, 100), leaning, squares};
    g.palette = {{0, 1, 0, 0, 0}, {0, 0, 0, 1, 0}, {0, 0, 1, 0, 0}};
    GuideFrames::Frame frame;
    // The second clip is placed by its own matrix: moved 20 to the right, it spans 40..120.
    frame.clips = {GuideFrames::Clip{2, {}}, GuideFrames::Clip{3, {1, 0, 0, 1, 20, 0}}};
    frame.elems = {{.path = 0, .matrix = {}, .fill = 0, .depth = 2},   // red, top half, both clips: 40..60
                   {.path = 1, .matrix = {}, .fill = 1, .depth = 1},   // blue, bottom half, the first clip: 0..60
                   {.path = 4, .matrix = {}, .fill = 2, .depth = 0}};  // green, unclipped again
    g.frames = {frame};

    show(200, 200);
    item->setFrames(&g);
    test::drainEvents();
    const QImage image = shot();  // scale 2
    EXPECT_TRUE(near(image.pixelColor(60, 50), kBackground));  // outside the second clip
    EXPECT_TRUE(near(image.pixelColor(100, 50), Qt::red));
    EXPECT_TRUE(near(image.pixelColor(140, 50), kBackground));  // outside the first clip
    EXPECT_TRUE(near(image.pixelColor(60, 150), Qt::blue));
    EXPECT_TRUE(near(image.pixelColor(140, 150), kBackground));
    EXPECT_TRUE(near(image.pixelColor(164, 164), Qt::green));
    EXPECT_TRUE(near(image.pixelColor(180, 180), Qt::green));  // inside both squares
    // The clips' edges are antialiased: at y 25 the second clip starts at x 40.125, so a
    // quarter of pixel 80 (drawing 40 to 40.5) is outside it.
    const QColor edge = image.pixelColor(80, 50);
    EXPECT_GT(edge.green(), 40);
    EXPECT_LT(edge.green(), 215);
}

TEST_F(GuideAnimationRenderTest, StrokesTakeTheirOpacityCapsAndJoins) {
    using Cmd = GuideFrames::Command;
    GuideFrames g;
    g.width = g.height = 100;
    g.fps = 60;
    g.paths = {
        // A horizontal line crossed by a short vertical one, in one path.
        {{Cmd::Op::move, {20, 20}}, {Cmd::Op::line, {80, 20}}, {Cmd::Op::move, {50, 10}}, {Cmd::Op::line, {50, 30}}},
        // A right angle.
        {{Cmd::Op::move, {20, 50}}, {Cmd::Op::line, {80, 50}}, {Cmd::Op::line, {80, 90}}},
        // A corner of 5 degrees (its miter 22.9 times the width: past the limit) and one of
        // 20 degrees (5.8 times: within it), both pointing right.
        {{Cmd::Op::move, {10, 63.25}}, {Cmd::Op::line, {50, 65}}, {Cmd::Op::line, {10, 66.75}}},
        {{Cmd::Op::move, {10, 77.95}}, {Cmd::Op::line, {50, 85}}, {Cmd::Op::line, {10, 92.05}}},
        {},
    };
    g.palette = {{0, 0, 0, 0, 0}};
    GuideFrames::Frame frame;
    frame.clips = {GuideFrames::Clip{4, {}}, GuideFrames::Clip{4, {}}};
    frame.elems = {{.path = 0, .matrix = {}, .stroke = 0, .strokeWidth = 10, .flags = 1, .strokeAlpha = 0.5},
                   {.path = 1, .matrix = {}, .stroke = 0, .strokeWidth = 10, .flags = 0, .strokeAlpha = 1},
                   {.path = 2, .matrix = {}, .stroke = 0, .strokeWidth = 4, .flags = 0, .strokeAlpha = 1},
                   {.path = 3, .matrix = {}, .stroke = 0, .strokeWidth = 4, .flags = 0, .strokeAlpha = 1}};
    g.frames = {frame};

    show(100, 100);
    item->setFrames(&g);
    test::drainEvents();
    const QImage image = shot();
    const QColor half = QColor::fromRgbF(0.5f, 0.5f, 0.5f);
    EXPECT_TRUE(near(image.pixelColor(35, 20), half, 3));
    EXPECT_TRUE(near(image.pixelColor(50, 20), half, 3));         // the crossing: one stroke, not two
    EXPECT_TRUE(near(image.pixelColor(17, 20), half, 3));         // inside the round cap
    EXPECT_TRUE(near(image.pixelColor(15, 15), kBackground, 3));  // a square cap's corner, not a round one's
    EXPECT_TRUE(near(image.pixelColor(17, 50), kBackground, 3));  // a butt cap ends at the point
    EXPECT_TRUE(near(image.pixelColor(84, 45), Qt::black, 3));    // the miter's corner, beyond a bevel or round join
    EXPECT_TRUE(near(image.pixelColor(55, 64), kBackground, 3));  // past the limit: bevelled
    EXPECT_TRUE(near(image.pixelColor(55, 84), Qt::black, 3));    // within the limit: the miter's point
}

TEST_F(GuideAnimationRenderTest, FallbackPictureWithoutAnimation) {
    show(150, 163, "colors.face: 'lime'; colors.skin: 'red'; colors.accent: 'blue'");
    item->setFrames(nullptr);
    test::drainEvents();
    EXPECT_EQ(item->frameNumber(), -1);
    const QImage image = shot();
    // A 108 × 146 ellipse centred in the item: (21, 8.5) to (129, 154.5).
    const QPointF centre(75, 81.5);
    EXPECT_TRUE(near(image.pixelColor(75, 20), Qt::green));                     // the face, above the person
    EXPECT_TRUE(near(image.pixelColor(75, 60), Qt::red));                       // the person's head
    EXPECT_TRUE(near(image.pixelColor(52, 110), Qt::red));                      // the shoulders, wide
    EXPECT_TRUE(near(image.pixelColor(int(centre.x()) - 54, 81), Qt::blue));    // the outline, 4 wide
    EXPECT_TRUE(near(image.pixelColor(int(centre.x()) + 53, 81), Qt::blue));
    EXPECT_TRUE(near(image.pixelColor(int(centre.x()) - 49, 81), Qt::green));   // inside the outline
    EXPECT_TRUE(near(image.pixelColor(5, 5), kBackground));                     // outside the frame
    EXPECT_TRUE(near(image.pixelColor(42, 81), Qt::green));                     // left of the person: inset 26
    image.save(QStringLiteral(KV_SCREENSHOT_DIR "/guide-fallback.png"));

    // Without an accent the outline takes the brand colour.
    item->setColors(GuideColorsValue(GuideColors::defaultSet()));
    item->setBrand(rgb(kBrand));
    test::drainEvents();
    EXPECT_TRUE(near(shot().pixelColor(int(centre.x()) - 54, 81), rgb(kBrand)));
}

TEST_F(GuideAnimationRenderTest, DemonstrationLoopCountsFromItsStart) {
    show(150, 163);
    EXPECT_DOUBLE_EQ(item->start(), start);
    const struct {
        double speed;
        double elapsed;
        int frame;
    } cases[] = {
        {0.6, 0, 0}, {0.6, 1.01, 36}, {0.6, 23.34, 0},   // 36 frames a second, 840 frames in 23.33 s
        {1.2, 1.01, 72},                                  // twice as fast
        {0.6, -2, 0},                                     // before its start: the first frame
    };
    for (const auto& c : cases) {
        item->setSpeed(c.speed);
        at(start + c.elapsed);
        EXPECT_EQ(item->frameNumber(), c.frame) << c.speed << " " << c.elapsed;
    }
}

TEST_F(GuideAnimationRenderTest, DriverChoosesTheFramesWhileTheItemShows) {
    GuideDriverObject driver;
    driver.setDir("right");
    driver.setProgress(0.5);
    show(150, 163);
    item->setDriver(&driver);
    test::drainEvents();
    EXPECT_EQ(item->frameNumber(), 90);  // a new clip starts at its first frame

    // The same requests on a driver of the test's own give the same frames; the speed
    // does not apply.
    GuideDriver reference;
    reference.dir = "right";
    reference.progress = 0.5;
    const auto timeOf = [](double s) {
        return LoopTime(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(s)));
    };
    EXPECT_EQ(reference.frameIndex(timeOf(start)), 90);
    item->setSpeed(3);
    for (const double t : {0.05, 0.1, 0.2, 0.7}) {
        at(start + t);
        EXPECT_EQ(item->frameNumber(), reference.frameIndex(timeOf(start + t))) << t;
    }
    EXPECT_GT(item->frameNumber(), 100);  // scrubbing towards 108

    // Hidden, the item asks the driver nothing: on its return the first step is the
    // capped gap of 0.1 s.
    item->setVisible(false);
    at(start + 5);
    EXPECT_EQ(driver.driver().clock, timeOf(start + 0.7));
    item->setVisible(true);
    test::drainEvents();
    EXPECT_EQ(driver.driver().clock, timeOf(start + 5));
}

TEST_F(GuideAnimationRenderTest, LiveClockDrawsEveryDisplayFrame) {
    show(150, 163, "", true);
    QSignalSpy frames(item, &GuideAnimationItem::frameNumberChanged);
    EXPECT_TRUE(test::waitFor([&] { return frames.count() >= 3; }));
}

TEST_F(GuideAnimationRenderTest, IsOneAccessibleElementNamedByTheTextLookup) {
    show(150, 163);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Animation);
    EXPECT_EQ(accessible->text(QAccessible::Name).toStdString(), localized("guide_a11y"));
    EXPECT_EQ(accessible->childCount(), 0);
}

/// The walk drawn by Qt directly from the curves: each path converted as it is drawn, each
/// stroke stroked by Qt with its pen.
class CurvesCanvas final : public GuideCanvas {
public:
    explicit CurvesCanvas(QPainter& painter) : painter_(painter), base_(painter.transform()) {}

    static QPainterPath curves(const GuideFrames::Path& path) {
        using Op = GuideFrames::Command::Op;
        QPainterPath out;
        out.setFillRule(Qt::WindingFill);
        for (const GuideFrames::Command& c : path) {
            if (c.op == Op::move) out.moveTo(c.v[0], c.v[1]);
            if (c.op == Op::line) out.lineTo(c.v[0], c.v[1]);
            if (c.op == Op::curve) out.cubicTo(c.v[0], c.v[1], c.v[2], c.v[3], c.v[4], c.v[5]);
            if (c.op == Op::close) out.closeSubpath();
        }
        return out;
    }
    void place(const GuideFrames::Matrix& m) { painter_.setTransform(QTransform(m.a, m.b, m.c, m.d, m.tx, m.ty) * base_); }

    void pushClip(std::size_t, const GuideFrames::Path& path, const GuideFrames::Matrix& m) override {
        painter_.save();
        place(m);
        painter_.setClipPath(curves(path), Qt::IntersectClip);
    }
    void popClip() override { painter_.restore(); }
    void fill(std::size_t, const GuideFrames::Path& path, const GuideFrames::Matrix& m, const Color& color) override {
        place(m);
        painter_.fillPath(curves(path), rgb(color));
    }
    void stroke(std::size_t, const GuideFrames::Path& path, const GuideFrames::Matrix& m, const GuideStroke& pen) override {
        place(m);
        QPen qpen(rgb(pen.color), pen.width, Qt::SolidLine, pen.roundCap ? Qt::RoundCap : Qt::FlatCap,
                  pen.roundJoin ? Qt::RoundJoin : Qt::SvgMiterJoin);
        qpen.setMiterLimit(pen.miterLimit);
        painter_.setOpacity(pen.opacity);
        painter_.strokePath(curves(path), qpen);
        painter_.setOpacity(1);
    }

private:
    QPainter& painter_;
    QTransform base_;
};

/// Frame `frame` in a `size`-point image at `dpr`, on white, drawn by `draw`.
template <class Draw>
QImage drawn(QSizeF size, double dpr, Draw draw) {
    QImage image((size * dpr).toSize(), QImage::Format_RGB32);
    image.setDevicePixelRatio(dpr);
    image.fill(kBackground);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    return image;
}

/// The mean absolute difference per channel (0..1), and the share of pixels that differ by
/// more than a quarter of the range (an edge moved by half a pixel or more).
std::pair<double, double> difference(const QImage& a, const QImage& b) {
    double sum = 0;
    int off = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            sum += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue());
            off += distance(p, q) > 64;
        }
    }
    const double pixels = double(a.width()) * a.height();
    return {sum / (255.0 * 3 * pixels), off / pixels};
}

TEST(GuidePainter, PreparedPolygonsDrawWhatQtDrawsFromTheCurves) {
    // The tile at device pixel ratio 2, and a drawing four times as large.
    const std::vector<Color> palette = guide().paletteColors(GuideColors::defaultSet(), kBrand);
    for (const QSizeF size : {QSizeF(150, 163), QSizeF(668, 728)}) {
        const double dpr = 2;
        const GuidePainter prepared(guide(), GuidePainter::pixelsPerUnitFor(guide(), size, dpr));
        for (const int frame : {90, 120, 276, 420, 576}) {
            const QImage ours = drawn(size, dpr, [&](QPainter& p) { prepared.paint(p, frame, palette, size); });
            const QImage qts = drawn(size, dpr, [&](QPainter& p) {
                CurvesCanvas canvas(p);
                drawGuideFrame(guide(), frame, palette, size.width(), size.height(), canvas);
            });
            const auto [mean, off] = difference(ours, qts);
            EXPECT_LT(mean, 0.002) << size.width() << " frame " << frame;
            EXPECT_LT(off, 0.001) << size.width() << " frame " << frame;
        }
    }
}

TEST_F(GuideAnimationRenderTest, PreparesItsPathsAgainWhenItGrows) {
    // Prepared for a small tile, then shown four times as large: as fine as Qt's own
    // drawing at the new size, not the small tile's polygons enlarged.
    show(84, 92);
    loopTo(120);
    root->findChild<QQuickItem*>("guide")->setSize(QSizeF(334, 364));
    test::drainEvents();
    const QImage image = shot();
    const QImage qts = drawn(QSizeF(334, 364), 1, [&](QPainter& p) {
        CurvesCanvas canvas(p);
        drawGuideFrame(guide(), 120, item->palette(), 334, 364, canvas);
    });
    const auto [mean, off] = difference(image, qts);
    EXPECT_LT(mean, 0.002);
    EXPECT_LT(off, 0.001);
}

TEST_F(GuideAnimationRenderTest, UnderAPixelItPreparesNothingUntilItGrows) {
    // A window left at its first, empty size gives the guide no size or a negative one (a
    // card inset from the window's sides). On its own running clock it asks for every
    // display frame; none of them may prepare the paths. Grown, it prepares them once.
    const struct {
        double width;
        double height;
    } sizes[] = {{0, 0}, {334, 0}, {-16, -16}, {0.4, 0.4}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(testing::Message() << s.width << " x " << s.height);
        show(s.width, s.height, "", true);
        QSignalSpy prepared(item, &GuideAnimationItem::painterPrepared);
        QSignalSpy frames(&view, &QQuickWindow::afterAnimating);
        ASSERT_TRUE(test::waitFor([&] { return frames.count() >= 30; }));
        EXPECT_EQ(prepared.count(), 0);

        item->setClock(&clock);
        item->setStart(start);
        item->setSize(QSizeF(334, 364));
        loopTo(120);
        ASSERT_EQ(prepared.count(), 1);
        EXPECT_DOUBLE_EQ(prepared[0][0].toDouble(), GuidePainter::pixelsPerUnitFor(guide(), QSizeF(334, 364), 1));
        loopTo(121);
        loopTo(120);
        EXPECT_EQ(prepared.count(), 1);
        EXPECT_EQ(item->frameNumber(), 120);
        const QImage qts = drawn(QSizeF(334, 364), 1, [&](QPainter& p) {
            CurvesCanvas canvas(p);
            drawGuideFrame(guide(), 120, item->palette(), 334, 364, canvas);
        });
        const auto [mean, off] = difference(shot(), qts);
        EXPECT_LT(mean, 0.002);
        EXPECT_LT(off, 0.001);
    }
}

TEST_F(GuideAnimationRenderTest, TakesAScreensColoursInOneLine) {
    // A gate's guide: the configuration's guide colours and brand colour from the screen.
    KestrovanConfig config = KestrovanConfig::defaults("", "s");
    config.setBrandColor(Color::srgb(0.5, 0, 0.5));
    GuideColors colors = GuideColors::defaultSet();
    colors.skin = Color::srgb(1, 0, 0);
    config.setGuideColors(colors);
    KestrovanLiveness host;
    host.setConfig(config);
    view.rootContext()->setContextProperty(QStringLiteral("host"), &host);
    show(150, 163, "colors: host.guideColors; brand: host.brandColor");
    EXPECT_EQ(item->colors().colors().skin, colors.skin);
    EXPECT_FALSE(item->colors().colors().accent.has_value());
    EXPECT_EQ(item->brand(), rgb(Color::srgb(0.5, 0, 0.5)));
    EXPECT_EQ(item->driver(), nullptr);  // the demonstration loop
    root.reset();  // before the screen it binds to
}

TEST_F(GuideAnimationRenderTest, ContactSheet) {
    // Frames 90, 120, 276, 420 and 576 as this renderer draws them, side by side; kept as
    // an artefact of the test run.
    show(334, 364);
    const int frames[] = {90, 120, 276, 420, 576};
    constexpr int gap = 8;
    QImage sheet(5 * 334 + 4 * gap, 364, QImage::Format_RGB32);
    sheet.fill(kBackground);
    QPainter painter(&sheet);
    for (int i = 0; i < 5; ++i) {
        loopTo(frames[i]);
        ASSERT_EQ(item->frameNumber(), frames[i]);
        painter.drawImage(i * (334 + gap), 0, shot());
    }
    painter.end();
    const QString file = QStringLiteral(KV_SCREENSHOT_DIR "/guide-contact-sheet-qt.png");
    EXPECT_TRUE(sheet.save(file));
}

}  // namespace
}  // namespace kestrovan
