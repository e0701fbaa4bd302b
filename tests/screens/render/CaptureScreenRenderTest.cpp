// The capture screen rendered in a real window (Xvfb, Mesa's OpenGL), one screenshot per
// phase, each checked at chosen pixels against the screen's colours, sizes and clip
// shapes. The screenshots are kept in the build folder (screenshots/).

#include "KestrovanLive/guide/GuideDriver.h"
#include "KestrovanLive/guide/GuideFrames.h"
#include "KestrovanLive/platform/image/Jpeg.h"
#include "KestrovanLive/platform/runtime/VirtualLoop.h"
#include "KestrovanLive/platform/value/Base64.h"
#include "KestrovanLive/screens/logic/CaptureLook.h"
#include "KestrovanLive/screens/logic/StageRing.h"
#include "KestrovanLive/screens/qt/AnimationClock.h"
#include "KestrovanLive/screens/qt/GuideAnimationItem.h"
#include "KestrovanLive/screens/qt/GuidePainter.h"
#include "KestrovanLive/screens/qt/KestrovanLiveModule.h"
#include "KestrovanLive/screens/qt/LivenessState.h"
#include "KestrovanLive/screens/qt/LivenessViewModel.h"

#include "../QtTestSupport.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>

namespace kestrovan {
namespace {

using Phase = LivenessController::Phase;

QColor rgb(const Color& c) { return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue)); }

/// `over` at `opacity` on `under`.
QColor blend(const Color& over, double opacity, const Color& under) {
    return rgb(Color::srgb(over.red * opacity + under.red * (1 - opacity), over.green * opacity + under.green * (1 - opacity),
                           over.blue * opacity + under.blue * (1 - opacity)));
}

::testing::AssertionResult near(const QColor& actual, const QColor& expected, int tolerance = 4) {
    const int d = std::max({std::abs(actual.red() - expected.red()), std::abs(actual.green() - expected.green()),
                            std::abs(actual.blue() - expected.blue())});
    if (d <= tolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << actual.name().toStdString() << ", expected "
                                         << expected.name().toStdString();
}

const Color frameLeft = Color::srgb(220 / 255.0, 40 / 255.0, 40 / 255.0);
const Color frameRight = Color::srgb(40 / 255.0, 60 / 255.0, 220 / 255.0);
const Color bestColour = Color::srgb(200 / 255.0, 120 / 255.0, 60 / 255.0);

/// A 720 x 960 camera frame, red on its left half and blue on its right.
Bitmap cameraFrame() {
    return *Bitmap::create(720, 960, [](std::uint8_t* data, std::size_t stride) {
        for (int y = 0; y < 960; ++y) {
            for (int x = 0; x < 720; ++x) {
                const Color& c = x < 360 ? frameLeft : frameRight;
                std::uint8_t* p = data + y * stride + x * 4;
                p[0] = std::uint8_t(std::lround(c.blue * 255));
                p[1] = std::uint8_t(std::lround(c.green * 255));
                p[2] = std::uint8_t(std::lround(c.red * 255));
                p[3] = 255;
            }
        }
        return true;
    });
}

std::string bestImageB64() {
    const Bgra pixel{std::uint8_t(std::lround(bestColour.blue * 255)), std::uint8_t(std::lround(bestColour.green * 255)),
                     std::uint8_t(std::lround(bestColour.red * 255)), 255};
    const auto jpeg = encodeJpeg(*Bitmap::filled(540, 720, pixel), 0.95);
    return base64Encode(*jpeg);
}

LoopTime loopTimeOf(double seconds) {
    return LoopTime(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds)));
}

/// Frame `frame` of the guide as the tile draws it, 150 × 163 points placed at `origin`
/// (the tile's top left, in pixels), in `palette`, on white.
QImage guideReference(int frame, const std::vector<Color>& palette, QPointF origin, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.translate(origin);
    const GuideFrames& frames = *GuideFrames::shared();
    GuidePainter(frames, GuidePainter::pixelsPerUnitFor(frames, QSizeF(150, 163), 1)).paint(painter, frame, palette, QSizeF(150, 163));
    return image;
}

/// Mean absolute difference per channel, 0..1, of the pixels of `a` and `b` within
/// `radius` of `centre`.
double differenceInDisc(const QImage& a, const QImage& b, QPointF centre, double radius) {
    double sum = 0;
    int n = 0;
    for (int y = int(centre.y() - radius); y <= int(centre.y() + radius); ++y) {
        for (int x = int(centre.x() - radius); x <= int(centre.x() + radius); ++x) {
            if (std::hypot(x + 0.5 - centre.x(), y + 0.5 - centre.y()) > radius) continue;
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            sum += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue());
            ++n;
        }
    }
    return sum / (255.0 * 3 * n);
}

/// Wall-clock seconds at which the stage dots' wave is at p = 0.5.
constexpr double dotsWall = 1.2 * 1000 + 0.6;

class CaptureScreenRenderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { QDir().mkpath(QStringLiteral(KV_SCREENSHOT_DIR)); }

    CaptureScreenRenderTest() {
        clock.freeze(100, dotsWall);
        registerKestrovanLive(*view.engine());
        view.resize(390, 844);
        QQmlComponent component(view.engine());
        component.setData("import QtQuick\nimport KestrovanLive\nItem { LivenessView { objectName: 'capture' } }", QUrl());
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        EXPECT_TRUE(root) << component.errorString().toStdString();
        capture = root->findChild<QQuickItem*>("capture");
        capture->setProperty("state", QVariant::fromValue(&state));
        capture->setProperty("clock", QVariant::fromValue(&clock));
        root->setParentItem(view.contentItem());
        root->setSize(QSizeF(390, 844));

        // The camera runs, and its newest frame is in the preview.
        platform.camera->start([](const FaceState&) {});
        platform.camera->pushFrame(FaceState::noFace(), cameraFrame());

        QSignalSpy swapped(&view, &QQuickWindow::frameSwapped);
        view.show();
        EXPECT_TRUE(swapped.wait(20000)) << "no frame was rendered";
    }

    ~CaptureScreenRenderTest() override {
        root.reset();
        test::drainEvents();
    }

    /// The screen at `settled` after the published state changed at `changed` (both on the
    /// frozen clock), saved as screenshots/capture-<name>.png.
    QImage shoot(const char* name, double changed, double settled) {
        clock.freeze(changed, dotsWall);
        test::drainEvents();  // the screen takes the new state in at `changed`
        clock.freeze(settled, dotsWall);
        test::drainEvents();
        QImage image = view.grabWindow();
        EXPECT_FALSE(image.isNull());
        image.save(QStringLiteral(KV_SCREENSHOT_DIR "/capture-%1.png").arg(QString::fromLatin1(name)));
        scale = image.devicePixelRatio();
        return image;
    }

    /// The rectangle of the item named `name`, in scene points.
    QRectF rectOf(const char* name) const {
        auto* item = root->findChild<QQuickItem*>(name);
        EXPECT_NE(item, nullptr) << name;
        return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
    }

    QColor at(const QImage& image, QPointF point) const {
        return image.pixelColor(int(std::floor(point.x() * scale)), int(std::floor(point.y() * scale)));
    }

    /// The point of the ring's outline at `fraction`, in scene points.
    QPointF ringPoint(double fraction) const {
        const QRectF stage = rectOf("stage");
        const StageRingOutline outline({stage.x() + 3, stage.y() + 3, 248, 322});
        const RingPoint p = outline.pointAt(fraction);
        return {p.x, p.y};
    }

    /// The darkest and the lightest pixel of the title.
    std::pair<QColor, QColor> titleExtremes(const QImage& image) const {
        const QRectF title = rectOf("title");
        QColor darkest = Qt::white;
        QColor lightest = Qt::black;
        for (int y = int(title.top() * scale); y < int(title.bottom() * scale); ++y) {
            for (int x = int(title.left() * scale); x < int(title.right() * scale); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.lightness() < darkest.lightness()) darkest = c;
                if (c.lightness() > lightest.lightness()) lightest = c;
            }
        }
        return {darkest, lightest};
    }

    const KestrovanConfig& config() const { return controller.config(); }

    VirtualLoop loop;
    test::ScriptedPlatform platform;
    LivenessController controller{KestrovanConfig::defaults("", "s"), nullptr, platform.environment(loop)};
    LivenessState state{controller};
    AnimationClock clock;
    QQuickView view;
    std::unique_ptr<QQuickItem> root;
    QQuickItem* capture = nullptr;
    double scale = 1;
};

TEST_F(CaptureScreenRenderTest, EveryPhase) {
    const Color stageColor = config().stageColor();
    const Color success = config().successColor();
    const Color error = config().errorColor();
    using namespace capture_palette;

    // Position, the face not yet in the oval: grey ring, the mirrored camera in the stadium.
    {
        const QImage image = shoot("position", 100, 102);  // breathing at its low point: scale 1
        const QRectF stage = rectOf("stage");
        EXPECT_NEAR(stage.width(), 254, 0.01);
        EXPECT_NEAR(stage.height(), 328, 0.01);
        const QRectF window = rectOf("window");
        EXPECT_NEAR(window.width(), 216, 0.01);
        EXPECT_NEAR(window.height(), 295, 0.01);
        EXPECT_NEAR(window.center().x(), stage.center().x(), 0.01);
        EXPECT_TRUE(near(at(image, ringPoint(0)), rgb(ringGrey)));
        EXPECT_TRUE(near(at(image, ringPoint(0.5)), rgb(ringGrey)));
        // Mirrored: the frame's right half (blue) on the window's left.
        EXPECT_TRUE(near(at(image, window.center() - QPointF(50, 0)), rgb(frameRight)));
        EXPECT_TRUE(near(at(image, window.center() + QPointF(50, 0)), rgb(frameLeft)));
        // The stadium: the window's corners are the card's; its top and bottom centres and
        // side middles are the picture's.
        EXPECT_TRUE(near(at(image, window.topLeft() + QPointF(4, 4)), rgb(stageColor)));
        EXPECT_TRUE(near(at(image, window.bottomRight() - QPointF(4, 4)), rgb(stageColor)));
        // Between the stadium (r = 108) and the ring's inner edge.
        EXPECT_TRUE(near(at(image, window.topLeft() + QPointF(28, 28)), rgb(stageColor)));
        EXPECT_TRUE(near(at(image, QPointF(window.center().x() - 1, window.top() + 3)), rgb(frameRight)));
        EXPECT_TRUE(near(at(image, QPointF(window.left() + 2, window.center().y())), rgb(frameRight)));
        // Page and card.
        EXPECT_TRUE(near(at(image, QPointF(4, 840)), rgb(config().pageColor())));
        const QRectF card = rectOf("card");
        EXPECT_NEAR(card.left(), 16, 0.01);
        EXPECT_NEAR(card.width(), 390 - 32, 0.01);
        EXPECT_NEAR(card.top(), stage.top() - 32, 0.01);
        EXPECT_TRUE(near(at(image, card.topLeft() + QPointF(12, 12)), rgb(stageColor)));
        EXPECT_TRUE(near(at(image, card.topLeft() + QPointF(1, 1)), rgb(config().pageColor())));  // rounded corner
        EXPECT_TRUE(near(titleExtremes(image).first, rgb(navy), 12));
        // The waiting wave at p = 0.5: dot 0 at the top of its wave (off, full opacity).
        const QRectF dots = rectOf("dots");
        EXPECT_NEAR(dots.height(), 20, 0.01);
        const QPointF dot0(dots.center().x() - (3 * 14.5 + 2 * 7.25) / 2 + 7.25, dots.center().y());
        EXPECT_TRUE(near(at(image, dot0), rgb(stageMint)));
    }

    // Hold: green ring, no breathing; three steps, the first done.
    controller.phase.set(Phase::hold);
    controller.ovalOk.set(true);
    controller.steps.set(3);
    controller.step.set(1);
    {
        const QImage image = shoot("hold", 103, 106.5);  // half-way through a breath
        EXPECT_NEAR(rectOf("stage").width(), 254, 0.01);
        EXPECT_TRUE(near(at(image, ringPoint(0)), rgb(success)));
        EXPECT_TRUE(near(at(image, ringPoint(0.25)), rgb(success)));
        const QRectF dots = rectOf("dots");
        const double left = dots.center().x() - (3 * 14.5 + 2 * 7.25) / 2;
        EXPECT_TRUE(near(at(image, QPointF(left + 7.25, dots.center().y())), rgb(stageGreen)));
        EXPECT_TRUE(near(at(image, QPointF(left + 2 * 21.75 + 7.25, dots.center().y())), rgb(stageMint)));
    }

    // An action looking up: the near half on top, the progress arc centred on it, the far
    // half grey at the bottom, gaps at the sides.
    controller.phase.set(Phase::action);
    controller.dir.set(std::string("up"));
    controller.ring.set(0.5f);
    controller.big.set("Look up");
    {
        const QImage image = shoot("action", 107, 110);  // breathe 0: near half at 0.16
        EXPECT_TRUE(near(at(image, ringPoint(0)), rgb(success)));  // the arc (0.885 .. 0.115)
        EXPECT_TRUE(near(at(image, ringPoint(0.2)), blend(success, 0.16, stageColor)));  // near half, past the arc
        EXPECT_TRUE(near(at(image, ringPoint(0.5)), rgb(ringGrey)));  // far half
        EXPECT_TRUE(near(at(image, ringPoint(0.25)), rgb(stageColor)));  // the gaps
        EXPECT_TRUE(near(at(image, ringPoint(0.75)), rgb(stageColor)));
        // The glow, 6 points out from the outline beside the arc; one layer also where the
        // arc's two segments meet at the top centre.
        const QPointF top = ringPoint(0);
        EXPECT_TRUE(near(at(image, top - QPointF(0, 6)), blend(success, 0.18, stageColor), 6));
    }

    // Illumination: background and card take the flash colour; the title follows its
    // brightness.
    controller.phase.set(Phase::illum);
    controller.dir.set(std::nullopt);
    const Color brightFlash = Color::srgb(1, 0.95, 0.8);
    controller.flashColor.set(brightFlash);
    {
        const QImage image = shoot("illum-bright", 111, 112);
        EXPECT_TRUE(near(at(image, QPointF(4, 840)), rgb(brightFlash)));
        EXPECT_TRUE(near(at(image, rectOf("card").topLeft() + QPointF(12, 12)), rgb(brightFlash)));
        EXPECT_TRUE(near(titleExtremes(image).first, rgb(navy), 12));
    }
    const Color darkFlash = Color::srgb(0.2, 0.25, 0.6);
    controller.flashColor.set(darkFlash);
    {
        const QImage image = shoot("illum-dark", 113, 114);
        EXPECT_TRUE(near(at(image, QPointF(4, 840)), rgb(darkFlash)));
        EXPECT_TRUE(near(at(image, rectOf("window").topLeft() + QPointF(4, 4)), rgb(darkFlash)));  // the clip follows
        EXPECT_TRUE(near(titleExtremes(image).second, Qt::white, 12));
    }

    // Submit: the best image, the scan band half-way down, the success badge.
    controller.flashColor.set(std::nullopt);
    controller.phase.set(Phase::submit);
    controller.bestImageB64.set(bestImageB64());
    {
        const QImage image = shoot("submit", 115, 117.25);  // sweep 0.5: the band centred
        const QRectF window = rectOf("window");
        const QPointF belowBadge(window.center().x(), window.center().y() + 100);
        EXPECT_TRUE(near(at(image, belowBadge), rgb(bestColour), 6));
        // The band's lower edge (white at 0.85) and its clear top.
        EXPECT_TRUE(near(at(image, QPointF(window.left() + 30, window.center().y() + 43)),
                         blend(Color::white(), 0.85, bestColour), 8));
        EXPECT_TRUE(near(at(image, QPointF(window.left() + 30, window.center().y() - 43)), rgb(bestColour), 8));
        const QRectF badge = rectOf("badge");
        EXPECT_NEAR(badge.width(), 84, 0.5);
        EXPECT_TRUE(near(at(image, badge.center() + QPointF(0, 30)), rgb(stageGreen)));
        EXPECT_TRUE(near(at(image, badge.center() + QPointF(-35, 0)), rgb(stageGreen)));
        EXPECT_TRUE(near(at(image, badge.center() + QPointF(-40, -40)), blend(Color::white(), 0, bestColour), 8));
    }

    // Done: live (green ring, badge, no dots), referred (amber, no badge), error (red).
    controller.phase.set(Phase::done);
    controller.outcome.set(std::string("live"));
    {
        const QImage image = shoot("done-live", 118, 121);
        EXPECT_TRUE(near(at(image, ringPoint(0)), rgb(success)));
        EXPECT_TRUE(near(at(image, rectOf("badge").center() + QPointF(0, 30)), rgb(stageGreen)));
        EXPECT_FALSE(root->findChild<QQuickItem*>("dots")->isVisible());
        const QRectF window = rectOf("window");
        EXPECT_TRUE(near(at(image, QPointF(window.center().x(), window.center().y() + 100)), rgb(bestColour), 6));
    }
    controller.outcome.set(std::string("referred"));
    {
        const QImage image = shoot("done-referred", 122, 125);
        EXPECT_TRUE(near(at(image, ringPoint(0)), rgb(amber)));
        EXPECT_TRUE(near(at(image, rectOf("window").center()), rgb(bestColour), 6));  // no badge
    }
    controller.phase.set(Phase::error);
    controller.outcome.set(std::nullopt);
    controller.wrong.set(true);
    controller.hint.set("Something went wrong");
    {
        const QImage image = shoot("error", 126, 129);
        EXPECT_TRUE(near(at(image, ringPoint(0)), rgb(error)));
        EXPECT_TRUE(near(at(image, ringPoint(0.75)), rgb(error)));
        EXPECT_TRUE(near(at(image, rectOf("window").center()), rgb(bestColour), 6));
        EXPECT_FALSE(root->findChild<QQuickItem*>("dots")->isVisible());
    }
}

TEST_F(CaptureScreenRenderTest, GuideTileFollowsTheDriver) {
    controller.phase.set(Phase::action);
    controller.dir.set(std::string("right"));
    controller.ring.set(0.9f);
    controller.steps.set(3);
    controller.step.set(1);
    controller.big.set("Turn your head right");
    // The tile comes at 101 and is on screen from 102: the driver's first request then
    // starts the clip at its first frame.
    shoot("action-guide-start", 101, 102);
    auto* guide = root->findChild<GuideAnimationItem*>("guide");
    ASSERT_NE(guide, nullptr);
    ASSERT_TRUE(guide->isVisible());
    EXPECT_EQ(guide->frameNumber(), 90);

    // Scrubbing with the progress towards 90 + 36 × 0.9, smoothed: the same requests on a
    // driver of the test's own give the frame shown.
    const QImage image = shoot("action-guide", 102.05, 102.2);
    GuideDriver reference;
    reference.dir = "right";
    reference.progress = double(0.9f);
    for (const double t : {102.0, 102.05}) reference.frameIndex(loopTimeOf(t));
    const std::int64_t expected = reference.frameIndex(loopTimeOf(102.2));
    EXPECT_EQ(expected, 120);
    EXPECT_EQ(guide->frameNumber(), expected);

    // Full size, centred on the stage, and showing that frame: the disc's pixels match the
    // frame drawn on its own, and not the neutral head.
    const QRectF tile = rectOf("guideTile");
    EXPECT_NEAR(tile.width(), 150, 0.01);
    // Centred (on whole points, as Qt Quick centres).
    EXPECT_NEAR(tile.center().x(), rectOf("stage").center().x(), 0.5);
    EXPECT_NEAR(tile.center().y(), rectOf("stage").center().y(), 0.5);
    const std::vector<Color> palette = GuideFrames::shared()->paletteColors(config().guideColors(), config().brandColor());
    const QImage shown = image.convertToFormat(QImage::Format_RGB32);
    const QPointF origin = tile.topLeft() * scale;
    const QPointF disc = origin + QPointF(75, 84.2) * scale;
    const double radius = 58 * scale;
    const double atFrame = differenceInDisc(shown, guideReference(int(expected), palette, origin, shown.size()), disc, radius);
    const double atNeutral = differenceInDisc(shown, guideReference(90, palette, origin, shown.size()), disc, radius);
    EXPECT_LT(atFrame, 0.01);
    EXPECT_LT(atFrame * 4, atNeutral);

    // The disc's light tint is of the brand colour (the configuration sets no accent); while
    // the user moves the wrong way, of the error colour.
    const auto tintOf = [](const Color& accent) {
        const double mix = 31 / 255.0;
        return rgb(Color::srgb(1 + (accent.red - 1) * mix, 1 + (accent.green - 1) * mix, 1 + (accent.blue - 1) * mix));
    };
    const auto tintPoint = [&] {
        const QRectF r = rectOf("guideTile");
        return r.topLeft() + QPointF(18.2, 84.2) * (r.width() / 150);
    };
    EXPECT_TRUE(near(at(shown, tintPoint()), tintOf(config().brandColor()), 3));
    controller.wrong.set(true);
    const QImage wrong = shoot("action-wrong", 102.3, 103.5);  // after the shake; the tile small again
    EXPECT_NEAR(rectOf("guideTile").width(), 150 * 0.62, 0.01);
    EXPECT_TRUE(near(at(wrong, tintPoint()), tintOf(config().errorColor()), 3));

    // After the action the tile fades out (the driver asked while it still shows, at 104)
    // and then asks nothing: the driver keeps its inputs and its state for the next action.
    controller.phase.set(Phase::illum);
    controller.dir.set(std::nullopt);
    shoot("after-action", 104, 106);
    EXPECT_FALSE(guide->isVisible());
    const GuideDriver& driver = root->findChild<LivenessViewModel*>()->guideDriver()->driver();
    EXPECT_EQ(driver.clock, loopTimeOf(104));
    EXPECT_EQ(driver.dir, "right");
    EXPECT_TRUE(driver.wrong);
}

}  // namespace
}  // namespace kestrovan
