// The gates before capture rendered in a real window (Xvfb, Mesa's OpenGL), in English and
// French: the consent gate with its notice, and the location gate's four screens over a
// scripted location service in virtual time. Each screenshot is checked at chosen pixels
// against the gates' colours, sizes and pieces, and kept in the build folder
// (screenshots/gate-*.png).

#include "KestrovanLive/platform/host/MemoryBundle.h"
#include "KestrovanLive/platform/location/ScriptedLocationProvider.h"
#include "KestrovanLive/platform/runtime/VirtualLoop.h"
#include "KestrovanLive/screens/logic/GatePalette.h"
#include "KestrovanLive/screens/logic/RecordingDesktopOpener.h"
#include "KestrovanLive/screens/qt/GateConfig.h"
#include "KestrovanLive/screens/qt/KestrovanLiveModule.h"
#include "KestrovanLive/screens/qt/LocationGateModel.h"
#include "KestrovanLive/shared/Localization.h"

#include "../QtTestSupport.h"

#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

namespace kestrovan {
namespace {

using namespace std::chrono_literals;
using namespace gate_palette;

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

/// The configuration of the screenshots: a named partner, a help link, the default colours.
KestrovanConfig gateConfigFor(const char* language) {
    auto config = KestrovanConfig::defaults("https://verify.example.com", "subject-1");
    config.setShowConsentScreen(true);
    config.setRequireLocation(true);
    config.setPartnerName("  ACME Bank ");
    config.setHelpURL("https://help.example.com");
    config.setLanguage(language);
    return config;
}

class GateScreensRenderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { QDir().mkpath(QStringLiteral(KV_SCREENSHOT_DIR)); }

    GateScreensRenderTest() {
        registerKestrovanLive(*view.engine());
        view.resize(390, 844);
        bundle->setInfoValue("NSLocationWhenInUseUsageDescription", Value("To record where the check is taken."));
    }

    ~GateScreensRenderTest() override {
        root.reset();
        gateConfig.reset();
        test::drainEvents();
        configureLocalization(KestrovanConfig::defaults("", ""));
    }

    /// Shows `qml` (a gate type with objectName "gate") for `config` in the window.
    QQuickItem* show(const char* qml, const KestrovanConfig& config) {
        configureLocalization(config);
        gateConfig = std::make_unique<GateConfig>(config, opener);
        QQmlComponent component(view.engine());
        component.setData(QByteArray("import QtQuick\nimport KestrovanLive\n") + qml, QUrl());
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        EXPECT_TRUE(root) << component.errorString().toStdString();
        if (!root) return nullptr;
        root->setProperty("config", QVariant::fromValue(gateConfig.get()));
        root->setParentItem(view.contentItem());
        root->setSize(QSizeF(390, 844));
        if (!view.isVisible()) {
            QSignalSpy swapped(&view, &QQuickWindow::frameSwapped);
            view.show();
            EXPECT_TRUE(swapped.wait(20000)) << "no frame was rendered";
        }
        return root.get();
    }

    /// The window now, saved as screenshots/gate-<name>.png.
    QImage shoot(const QString& name) {
        test::drainEvents();
        QImage image = view.grabWindow();
        EXPECT_FALSE(image.isNull());
        image.save(QStringLiteral(KV_SCREENSHOT_DIR "/gate-%1.png").arg(name));
        scale = image.devicePixelRatio();
        return image;
    }

    QQuickItem* item(const char* name) const {
        auto* found = root->findChild<QQuickItem*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    /// The rectangle of the item named `name`, in scene points.
    QRectF rectOf(const char* name) const {
        auto* found = item(name);
        return found ? found->mapRectToScene(QRectF(0, 0, found->width(), found->height())) : QRectF();
    }

    QColor at(const QImage& image, QPointF point) const {
        return image.pixelColor(int(std::floor(point.x() * scale)), int(std::floor(point.y() * scale)));
    }

    /// The darkest pixel inside `rect` (a text's ink).
    QColor darkest(const QImage& image, QRectF rect) const {
        QColor dark = Qt::white;
        for (int y = int(rect.top() * scale); y < int(rect.bottom() * scale); ++y)
            for (int x = int(rect.left() * scale); x < int(rect.right() * scale); ++x)
                if (image.pixelColor(x, y).lightness() < dark.lightness()) dark = image.pixelColor(x, y);
        return dark;
    }

    /// Whether some pixel inside `rect` is within `tolerance` of `colour`.
    bool contains(const QImage& image, QRectF rect, const QColor& colour, int tolerance = 6) const {
        for (int y = int(rect.top() * scale); y < int(rect.bottom() * scale); ++y)
            for (int x = int(rect.left() * scale); x < int(rect.right() * scale); ++x)
                if (near(image.pixelColor(x, y), colour, tolerance)) return true;
        return false;
    }

    QQuickView view;
    std::shared_ptr<RecordingDesktopOpener> opener = std::make_shared<RecordingDesktopOpener>();
    std::shared_ptr<MemoryBundle> bundle = std::make_shared<MemoryBundle>("com.example.host");
    std::unique_ptr<GateConfig> gateConfig;
    std::unique_ptr<QQuickItem> root;
    double scale = 1;
};

TEST_F(GateScreensRenderTest, ConsentGateAndItsNotice) {
    const struct {
        const char* language;
        const char* title;
        const char* notice;
    } languages[] = {
        {"en", "Verify your identity",
         "By continuing, you agree to ACME Bank using your selfie and device information to verify your identity."},
        {"fr", "Vérifiez votre identité",
         "En continuant, vous acceptez que ACME Bank utilise votre selfie et les informations de votre appareil pour "
         "vérifier votre identité."},
    };
    for (const auto& language : languages) {
        SCOPED_TRACE(language.language);
        const KestrovanConfig config = gateConfigFor(language.language);
        ASSERT_TRUE(show("ConsentGate { objectName: 'gate' }", config));
        const QImage image = shoot(QStringLiteral("consent-%1").arg(QString::fromLatin1(language.language)));
        // The notice on its own, cut from the same picture.
        const QRectF noticeRect = rectOf("consentNotice");
        image.copy((noticeRect.adjusted(-20, -8, 20, 8).toRect()))
            .save(QStringLiteral(KV_SCREENSHOT_DIR "/gate-consent-notice-%1.png")
                      .arg(QString::fromLatin1(language.language)));

        const Color brand = config.brandColor();
        EXPECT_EQ(item("consentTitle")->property("text").toString().toStdString(), language.title);
        EXPECT_EQ(item("consentNoticeText")->property("text").toString().toStdString(), language.notice);

        // The page colour to the window's corners.
        EXPECT_TRUE(near(at(image, {2, 2}), rgb(config.pageColor())));
        EXPECT_TRUE(near(at(image, {387, 841}), rgb(config.pageColor())));

        // The top bar: 12 down, 44 tall; the brand mark 46 x 27 in its centre (its stem at
        // 5 from the left), the chevron's tip at (32, 34), the help link on the right.
        const QRectF mark = rectOf("brandMark");
        EXPECT_NEAR(mark.width(), 46, 0.01);
        EXPECT_NEAR(mark.height(), 27, 0.01);
        EXPECT_NEAR(mark.center().x(), 195, 0.01);
        EXPECT_NEAR(mark.center().y(), 12 + 22, 0.5);  // on whole pixels
        EXPECT_TRUE(near(at(image, mark.topLeft() + QPointF(5, 13.5)), rgb(brand), 24));
        EXPECT_TRUE(near(at(image, mark.topLeft() + QPointF(0.5, 13.5)), rgb(config.pageColor()), 24));
        EXPECT_TRUE(near(at(image, {33, 34}), rgb(brand), 40));
        EXPECT_TRUE(item("helpButton")->isVisible());
        EXPECT_NEAR(rectOf("helpButton").right(), 390 - 14, 0.01);
        EXPECT_TRUE(contains(image, rectOf("helpButton"), rgb(brand), 40));

        // Title and subtitle inks.
        EXPECT_TRUE(near(darkest(image, rectOf("consentTitle")), rgb(consentTitle), 12));
        EXPECT_TRUE(near(darkest(image, rectOf("consentSubtitle")), rgb(consentSubtitle), 12));

        // The guide card: full width less 8 on each side, 96 tall, the guide's background at
        // its sides, the guide animation playing in a square of 96 in its centre, in the
        // configuration's guide colours.
        const QRectF card = rectOf("consentGuideCard");
        EXPECT_NEAR(card.left(), 28, 0.01);
        EXPECT_NEAR(card.width(), 390 - 56, 0.01);
        EXPECT_NEAR(card.height(), 96, 0.01);
        const QRectF guide = rectOf("consentGuide");
        EXPECT_NEAR(guide.width(), 96, 0.01);
        EXPECT_NEAR(guide.height(), 96, 0.01);
        EXPECT_NEAR(guide.center().x(), card.center().x(), 0.01);
        EXPECT_GE(item("consentGuide")->property("frameNumber").toInt(), 0) << "the animation, not its fallback";
        EXPECT_TRUE(contains(image, guide, rgb(config.guideColors().skin), 24)) << "the head in the guide's skin colour";
        EXPECT_TRUE(near(at(image, card.topLeft() + QPointF(20, 48)), rgb(config.guideColors().background)));
        EXPECT_TRUE(near(at(image, card.topLeft() + QPointF(1, 1)), rgb(config.pageColor()), 24)) << "rounded corner";

        // The tips: rows on their own grey, the do badges in the brand colour, the don't in red.
        const QRectF noCover = rectOf("tipNoCover");
        EXPECT_GE(noCover.height(), 40);
        EXPECT_TRUE(near(at(image, noCover.topLeft() + QPointF(6, noCover.height() / 2)), rgb(tipRowBackground)));
        const auto badges = root->findChildren<QQuickItem*>("tipBadge");
        ASSERT_EQ(badges.size(), 4);
        for (QQuickItem* badge : badges) {
            const QRectF b = badge->mapRectToScene(QRectF(0, 0, badge->width(), badge->height()));
            EXPECT_NEAR(b.width(), 14, 0.01);
            const bool ok = badge->parentItem() != item("tipNoCover");
            EXPECT_TRUE(near(at(image, b.topLeft() + QPointF(7, 3)), ok ? rgb(brand) : rgb(tipBadgeCross), 8));
        }
        // The crossed-out glasses: the strike line's middle is ink.
        EXPECT_TRUE(contains(image, QRectF(noCover.topLeft() + QPointF(12 + 7, noCover.height() / 2 - 1.5), QSizeF(3, 3)),
                             rgb(tipIconColor), 60));

        // The bottom: the notice's text above Continue, the underlined link in the brand colour.
        EXPECT_TRUE(near(darkest(image, rectOf("consentNoticeText")), rgb(consentNotice), 12));
        EXPECT_TRUE(contains(image, rectOf("privacyLink"), rgb(brand), 30));
        const QRectF button = rectOf("continueButton");
        EXPECT_NEAR(button.left(), 20, 0.01);
        EXPECT_NEAR(button.width(), 350, 0.01);
        EXPECT_NEAR(button.height(), 56, 0.01);
        EXPECT_NEAR(button.bottom(), 844 - 16, 0.01);
        EXPECT_TRUE(near(at(image, button.topLeft() + QPointF(40, 28)), rgb(brand)));
        EXPECT_TRUE(near(at(image, button.topLeft() + QPointF(1, 1)), rgb(config.pageColor()), 24)) << "a capsule";
        EXPECT_LT(rectOf("consentNotice").bottom(), button.top() - 11);
    }
}

TEST_F(GateScreensRenderTest, TheNoticeGoesWhenThereIsNothingToDisclose) {
    auto config = gateConfigFor("en");
    config.setPartnerName(std::nullopt);
    config.setPrivacyPolicyURL("");
    ASSERT_TRUE(show("ConsentGate { objectName: 'gate' }", config));
    shoot(QStringLiteral("consent-no-notice"));
    EXPECT_FALSE(item("consentNotice")->isVisible());
    EXPECT_NEAR(rectOf("continueButton").bottom(), 844 - 16, 0.01);

    // A link that is no URL: the generic notice, without its link.
    config.setPrivacyPolicyURL("not a link");
    ASSERT_TRUE(show("ConsentGate { objectName: 'gate' }", config));
    shoot(QStringLiteral("consent-generic"));
    EXPECT_TRUE(item("consentNotice")->isVisible());
    EXPECT_FALSE(item("privacyLink")->isVisible());
}

// In a short window the content scrolls under the bar while the bottom area stays; a long
// tip wraps and its row grows around its centred icon and badge.
TEST_F(GateScreensRenderTest, LongContentScrollsAndLongTipsWrap) {
    auto config = gateConfigFor("en");
    config.setStrings({{"tip_light", "Use natural light or a well-lit room, away from windows behind you and from "
                                     "lamps that shine straight into the camera."}});
    view.resize(390, 560);
    ASSERT_TRUE(show("ConsentGate { objectName: 'gate' }", config));
    root->setSize(QSizeF(390, 560));
    shoot(QStringLiteral("consent-short-window"));
    QQuickItem* scroll = item("gateScroll");
    EXPECT_GT(scroll->property("contentHeight").toDouble(), scroll->height()) << "it scrolls";
    EXPECT_NEAR(rectOf("continueButton").bottom(), 560 - 16, 0.01) << "the bottom area stays put";

    const auto badges = root->findChildren<QQuickItem*>("tipBadge");
    ASSERT_EQ(badges.size(), 4);
    QQuickItem* longRow = badges[0]->parentItem();
    QQuickItem* shortRow = badges[1]->parentItem();
    EXPECT_GT(longRow->height(), 40);
    EXPECT_EQ(shortRow->height(), 40);
    const QRectF row = longRow->mapRectToScene(QRectF(0, 0, longRow->width(), longRow->height()));
    const QRectF badge = badges[0]->mapRectToScene(QRectF(0, 0, 14, 14));
    EXPECT_NEAR(badge.center().y(), row.center().y(), 0.5);
}

TEST_F(GateScreensRenderTest, TheTopBarShowsThePartnerLogoOrTheMarkOrNothing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage logoImage(200, 100, QImage::Format_RGB32);
    logoImage.fill(QColor(200, 30, 40));
    ASSERT_TRUE(logoImage.save(dir.filePath("logo.png")));
    MemoryBundle images("com.example.host", dir.path().toStdString());
    images.addImage("logo");
    const char* bar = "Item { property GateConfig config; GateTopBar { y: 12; width: 390; config: parent.config } }";

    // The logo, fitted into 140 x 27 (here 54 x 27), even with branding off; no help link
    // for an empty one.
    auto config = gateConfigFor("en");
    config.setPartnerLogo(images.imageNamed("logo"));
    config.setPartnerName(std::nullopt);
    config.setShowBranding(false);
    config.setHelpURL("");
    ASSERT_TRUE(show(bar, config));
    QImage image = shoot(QStringLiteral("top-bar-logo"));
    const QRectF logo = rectOf("partnerLogo");
    EXPECT_TRUE(item("partnerLogo")->isVisible());
    EXPECT_NEAR(logo.width(), 54, 0.01);
    EXPECT_NEAR(logo.height(), 27, 0.01);
    EXPECT_NEAR(logo.center().x(), 195, 0.5);
    EXPECT_TRUE(near(at(image, logo.center()), QColor(200, 30, 40)));
    EXPECT_TRUE(near(at(image, logo.center() - QPointF(30, 0)), rgb(config.pageColor())));
    EXPECT_FALSE(item("brandMark")->isVisible());
    EXPECT_FALSE(item("helpButton")->isVisible());

    // Neither logo nor branding: the centre is empty, the chevron stays.
    config.setPartnerLogo(std::nullopt);
    ASSERT_TRUE(show(bar, config));
    image = shoot(QStringLiteral("top-bar-empty"));
    EXPECT_FALSE(item("brandMark")->isVisible());
    EXPECT_FALSE(item("partnerLogo")->isVisible());
    EXPECT_FALSE(contains(image, QRectF(195 - 23, 12 + 8, 46, 27), rgb(config.brandColor()), 40));
    EXPECT_TRUE(contains(image, QRectF(14, 12, 44, 44), rgb(config.brandColor()), 40));
}

/// The location gate over a scripted location service, driven in virtual time.
class LocationGateRenderTest : public GateScreensRenderTest {
protected:
    /// Shows the gate in `language` and runs its check until `done`.
    QQuickItem* showGate(const char* language, const std::function<bool()>& done) {
        const KestrovanConfig config = gateConfigFor(language);
        model = std::make_unique<LocationGateModel>(
            loop, LocationGateServices{provider, bundle, opener, [](std::string_view) {}});
        QQuickItem* gate = show("LocationGate { objectName: 'gate' }", config);
        if (!gate) return nullptr;
        gate->setProperty("model", QVariant::fromValue(model.get()));
        EXPECT_TRUE(loop.runUntil(done, 1min));
        return gate;
    }

    ~LocationGateRenderTest() override {
        root.reset();
        model.reset();
    }

    VirtualLoop loop;
    std::shared_ptr<ScriptedLocationProvider> provider = std::make_shared<ScriptedLocationProvider>(loop);
    std::unique_ptr<LocationGateModel> model;
};

TEST_F(LocationGateRenderTest, TheFourScreens) {
    using State = LocationGateModel::State;
    struct Case {
        const char* name;
        std::function<void(ScriptedLocationProvider&)> platform;
        State state;
        const char* title[2];  // English, French
        const char* button;    // the primary button's key; none while checking
        bool tryAgainLink;
    };
    const Case cases[] = {
        {"checking", [](ScriptedLocationProvider& p) { p.setAuthorization(LocationAuthorization::authorizedWhenInUse); },
         State::Checking, {"Checking your location…", "Vérification de votre position…"}, nullptr, false},
        {"denied", [](ScriptedLocationProvider& p) { p.setAuthorization(LocationAuthorization::denied); }, State::Denied,
         {"Allow location access", "Autorisez l'accès à la position"}, "open_settings", true},
        {"off", [](ScriptedLocationProvider& p) { p.setServicesEnabled(false); }, State::Off,
         {"Turn on location", "Activez la localisation"}, "open_settings", true},
        {"unavailable",
         [](ScriptedLocationProvider& p) { p.setAuthorization(LocationAuthorization::authorizedWhenInUse); },
         State::Unavailable, {"We couldn't get your location", "Impossible d'obtenir votre position"}, "try_again",
         false},
    };
    const char* languages[] = {"en", "fr"};
    for (const Case& c : cases) {
        for (int l = 0; l < 2; ++l) {
            SCOPED_TRACE(std::string(c.name) + " " + languages[l]);
            provider = std::make_shared<ScriptedLocationProvider>(loop);
            c.platform(*provider);
            // Checking: one second into the wait for a fix; the others: the check's end.
            const auto start = loop.elapsed();
            ASSERT_TRUE(showGate(languages[l], [&] {
                return c.state == State::Checking ? loop.elapsed() - start >= 1s
                                                  : model->gate().runningChecks() == 0 && model->state() == c.state;
            }));
            ASSERT_EQ(model->state(), c.state);
            const QImage image = shoot(QStringLiteral("location-%1-%2").arg(c.name, languages[l]));
            const KestrovanConfig config = gateConfigFor(languages[l]);
            const Color brand = config.brandColor();
            const Color cardColour = config.cardColor();

            EXPECT_EQ(item("locationTitle")->property("text").toString().toStdString(), c.title[l]);

            // The card: 20 in from the window's sides, its colour inside its rounded corners.
            const QRectF card = rectOf("locationCard");
            EXPECT_NEAR(card.left(), 20, 0.01);
            EXPECT_NEAR(card.width(), 350, 0.01);
            EXPECT_NEAR(card.top(), 12 + 44 + 12, 0.01);
            EXPECT_TRUE(near(at(image, card.topLeft() + QPointF(10, 10)), rgb(cardColour)));
            EXPECT_TRUE(near(at(image, card.topLeft() + QPointF(1, 1)), rgb(config.pageColor()), 24));

            // Title in ink, body muted.
            EXPECT_TRUE(near(darkest(image, rectOf("locationTitle")), rgb(inkColor), 12));
            EXPECT_TRUE(near(darkest(image, rectOf("locationBody")), rgb(mutedColor), 12));
            // The cancel link, muted, on every screen.
            EXPECT_TRUE(item("cancelLink")->isVisible());
            EXPECT_GE(rectOf("cancelLink").height(), 44);
            EXPECT_TRUE(near(darkest(image, rectOf("cancelLink")), rgb(mutedColor), 16));

            if (c.state == State::Checking) {
                EXPECT_TRUE(item("activityIndicator")->isVisible());
                EXPECT_FALSE(item("locationIcon")->isVisible());
                EXPECT_FALSE(item("locationButton")->isVisible());
                const QRectF spinner = rectOf("activityIndicator");
                EXPECT_NEAR(spinner.width(), 40, 0.01);
                EXPECT_NEAR(spinner.top(), card.top() + 16 + 12 + 28, 0.01);
                EXPECT_TRUE(contains(image, spinner, rgb(brand), 12)) << "spokes tinted with the brand colour";
                continue;
            }

            // The location icon: the two discs and the pin, in the brand colour.
            const QRectF icon = rectOf("locationIcon");
            EXPECT_NEAR(icon.width(), 96, 0.01);
            EXPECT_NEAR(icon.top(), card.top() + 16 + 12 + 12, 0.01);
            EXPECT_TRUE(near(at(image, icon.center() + QPointF(0, -42)), blend(brand, 0.06, cardColour), 3));
            // The inner disc lies over the outer one.
            const double inner = 1 - (1 - 0.06) * (1 - 0.12);
            EXPECT_TRUE(near(at(image, icon.center() + QPointF(0, -27)), blend(brand, inner, cardColour), 3));
            EXPECT_TRUE(near(at(image, icon.center() + QPointF(-4, -8)), rgb(brand), 12)) << "the pin's head";
            EXPECT_TRUE(near(at(image, icon.center() + QPointF(0, -4.5)), blend(brand, inner, cardColour), 6))
                << "the hole in the pin";
            EXPECT_FALSE(item("activityIndicator")->isVisible());

            const QRectF button = rectOf("locationButton");
            EXPECT_NEAR(button.height(), 56, 0.01);
            EXPECT_NEAR(button.width(), 350 - 32, 0.01);
            EXPECT_TRUE(near(at(image, button.topLeft() + QPointF(40, 28)), rgb(brand)));
            EXPECT_EQ(item("locationButton")->property("text").toString(), QString::fromStdString(localized(c.button)));
            EXPECT_EQ(item("tryAgainLink")->isVisible(), c.tryAgainLink);
            if (c.tryAgainLink) {
                EXPECT_NEAR(rectOf("tryAgainLink").top(), button.bottom() + 4, 0.01);
                EXPECT_TRUE(contains(image, rectOf("tryAgainLink"), rgb(brand), 30));
            }
        }
    }
}

}  // namespace
}  // namespace kestrovan
