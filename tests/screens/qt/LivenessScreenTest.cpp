// The public screen in a Qt application: its stages and gates, the capture screen's
// appearing and disappearing steps, and whole sessions through KestrovanLiveness and
// through KestrovanLivenessViewController, with a simulated user before a scripted camera
// and the reference service in this process.

#include "KestrovanLive/platform/host/MemoryBundle.h"
#include "KestrovanLive/platform/location/ScriptedLocationProvider.h"
#include "KestrovanLive/screens/logic/RecordingDesktopOpener.h"
#include "KestrovanLive/screens/qt/KestrovanLiveModule.h"
#include "KestrovanLive/screens/qt/KestrovanLiveness.h"
#include "KestrovanLive/screens/qt/KestrovanLivenessViewController.h"
#include "KestrovanLive/screens/qt/QtLocationProvider.h"
#include "KestrovanLive/screens/qt/VariantValue.h"
#include "KestrovanLive/shared/DictionaryBridge.h"
#include "KestrovanLive/shared/Localization.h"
#include "tools/devserver/lib/DevServer.h"

#include "../../../examples/SimulatedUser.h"
#include "../QtTestSupport.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kestrovan {
namespace {

using namespace std::chrono_literals;
using test::waitFor;

/// A host that declares why it uses the location.
std::shared_ptr<MemoryBundle> hostWithUsageDescription() {
    auto bundle = std::make_shared<MemoryBundle>("com.example.host");
    bundle->setInfoValue("NSLocationWhenInUseUsageDescription", Value("To record where the check is taken."));
    return bundle;
}

/// A scripted location service set up by `script`, on the session's loop.
std::function<std::shared_ptr<LocationProvider>(MainLoop&)> scriptedLocation(
    std::function<void(ScriptedLocationProvider&)> script) {
    return [script](MainLoop& loop) {
        auto provider = std::make_shared<ScriptedLocationProvider>(loop);
        script(*provider);
        return provider;
    };
}

/// The dictionary of a short active session against `baseUrl` with a plain verdict.
QVariantMap sessionDictionary(const std::string& baseUrl) {
    return {{"baseUrl", QString::fromStdString(baseUrl)},
            {"subjectId", "subject-q"},
            {"responseEncryption", false},
            {"returnImagesOnly", false},
            {"actionCount", 1},
            {"diagnostics", false}};
}

/// The reference service for a whole session with a simulated user. Its verdict is fixed at
/// "live": the frame rules compare coarse hashes of the proof frames, and those of a face held
/// as still as this one repeat by chance, more often when the machine is slow.
std::unique_ptr<devserver::DevServer> liveService() {
    auto server = std::make_unique<devserver::DevServer>();
    server->setVerdictOverride(devserver::VerdictOverride{"live", std::nullopt, std::nullopt});
    server->start();
    return server;
}

/// Whether the service found the sent frames to be JPEGs signed for the session: what the
/// fixed verdict leaves to check of the rules.
::testing::AssertionResult framesWereSignedJpegs(const devserver::DevServer& server) {
    const auto verifies = server.received().of(devserver::Endpoint::verify);
    if (verifies.size() != 1 || !verifies.front().json) {
        return ::testing::AssertionFailure() << verifies.size() << " verification(s)";
    }
    const auto verdict = server.service().verificationOf(verifies.front().json->value("request_id", ""));
    if (!verdict) return ::testing::AssertionFailure() << "no verdict recorded";
    const Value& checks = (*verdict)["checks"];
    if (checks.value("frames", "") != "ok" || checks.value("signature", "") != "ok") {
        return ::testing::AssertionFailure() << "checks " << checks.dump();
    }
    return ::testing::AssertionSuccess();
}

/// How long a whole session is waited for, in milliseconds: past the session's own 90 s
/// limit, so that a slow machine ends the session by its rules and not by this wait.
constexpr int kWholeSessionWaitMs = 120000;

/// Starts a simulated user in front of the platform's camera once the capture begins.
class UserAtTheCamera {
public:
    UserAtTheCamera(KestrovanLiveness& liveness, test::ScriptedPlatform& platform) {
        QObject::connect(&liveness, &KestrovanLiveness::captureShownChanged, &context_, [&liveness, &platform, this] {
            if (!liveness.captureShown() || user_) return;
            demo::SimulatedUser::Options options;
            options.outOfView = std::chrono::milliseconds(100);
            options.settle = std::chrono::milliseconds(300);
            options.reaction = std::chrono::milliseconds(200);
            user_ = std::make_unique<demo::SimulatedUser>(*liveness.loop(), *liveness.controller(), *platform.camera,
                                                          options);
            // The controller begins right after this signal; the user steps in on the loop.
            liveness.loop()->post([this] { user_->start(); });
        });
    }
    ~UserAtTheCamera() {
        if (user_) user_->stop();
    }

private:
    QObject context_;  ///< ends the connection with the user
    std::unique_ptr<demo::SimulatedUser> user_;
};

/// A KestrovanLiveness in a real window, its platform scripted.
class LivenessScreenTest : public ::testing::Test {
protected:
    LivenessScreenTest() {
        registerKestrovanLive(*view.engine());
        view.resize(390, 844);
    }

    ~LivenessScreenTest() override {
        liveness.reset();
        test::drainEvents();
    }

    /// Makes the screen for `dictionary` (through the dictionary bridge) and shows it.
    KestrovanLiveness& show(const QVariantMap& dictionary) {
        make(dictionary);
        return present();
    }

    /// Makes the screen for `dictionary` (through the dictionary bridge).
    KestrovanLiveness& make(const QVariantMap& dictionary) {
        QQmlComponent component(view.engine());
        component.setData("import QtQuick\nimport KestrovanLive\nKestrovanLiveness { width: 390; height: 844 }", QUrl());
        liveness.reset(qobject_cast<KestrovanLiveness*>(component.create()));
        if (!liveness) qWarning() << component.errorString();
        EXPECT_TRUE(liveness) << component.errorString().toStdString();
        liveness->setConfig(KestrovanLivenessViewController::config(dictionary));
        liveness->setEnvironment([this](MainLoop& loop) { return platform.environment(loop); });
        liveness->setScreenServices(platform.brightness, platform.idleTimer);
        QObject::connect(liveness.get(), &KestrovanLiveness::result,
                         [this](const QVariantMap& result) { results.push_back(result); });
        return *liveness;
    }

    /// Shows the screen; its content and session are made at the next turn of the loop.
    KestrovanLiveness& present() {
        liveness->setParentItem(view.contentItem());
        view.show();
        EXPECT_TRUE(waitFor([&] { return liveness->controller() != nullptr; }));
        return *liveness;
    }

    /// The item named `name` among the screen's, or null.
    QQuickItem* findItem(const char* name) const { return liveness ? findIn(liveness.get(), name) : nullptr; }

    /// Taps the middle of the item named `name` once it shows and its stage has come in.
    ::testing::AssertionResult tap(const char* name) {
        QQuickItem* item = nullptr;
        const bool ready = waitFor([&] {
            item = findItem(name);
            return item && item->isVisible() && stageAtRest(item);
        });
        if (!ready) return ::testing::AssertionFailure() << name << " did not show";
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(&view, Qt::LeftButton, {}, centre.toPoint());
        return ::testing::AssertionSuccess();
    }

    /// Whether the text item `name` shows the text of `key`.
    bool shows(const char* name, const char* key) const {
        QQuickItem* item = findItem(name);
        return item && item->isVisible() && item->property("text").toString().toStdString() == localized(key);
    }

    QQuickView view;
    test::ScriptedPlatform platform;
    std::unique_ptr<KestrovanLiveness> liveness;
    std::vector<QVariantMap> results;

private:
    static QQuickItem* findIn(QQuickItem* item, const char* name) {
        if (item->objectName() == QLatin1String(name)) return item;
        for (QQuickItem* child : item->childItems())
            if (QQuickItem* found = findIn(child, name)) return found;
        return nullptr;
    }

    /// The stage that holds `item` has finished coming in.
    static bool stageAtRest(QQuickItem* item) {
        for (QQuickItem* p = item; p; p = p->parentItem())
            if (p->objectName() == QLatin1String("stageSlot")) return p->scale() == 1 && p->opacity() == 1;
        return false;
    }
};

TEST_F(LivenessScreenTest, WithoutGatesTheCaptureBeginsAtOnce) {
    KestrovanLiveness& screen = show({});
    EXPECT_EQ(screen.stage(), 1);
    EXPECT_EQ(screen.screen(), KestrovanLiveness::Screen::Capture);
    ASSERT_TRUE(waitFor([&] { return screen.captureShown(); }));
    EXPECT_EQ(platform.camera->startCalls(), 1);
    EXPECT_TRUE(platform.idleTimer->disabled());
    ASSERT_NE(screen.brightness(), nullptr);
    EXPECT_TRUE(screen.brightness()->active());
    EXPECT_DOUBLE_EQ(screen.brightness()->original(), 0.5);
}

TEST_F(LivenessScreenTest, LeavingRestoresTheIdleTimerAndTheBrightness) {
    platform.idleTimer->setDisabled(false);
    KestrovanLiveness& screen = show({});
    ASSERT_TRUE(waitFor([&] { return screen.captureShown(); }));
    platform.camera->feed(FaceState::noFace());
    // The session goes to hold etc. only with a face; the assist may have moved the
    // brightness by now; whatever it did, leaving gives the user's back.
    ASSERT_TRUE(waitFor([&] { return platform.brightness->history().size() > 3; }));
    liveness.reset();
    EXPECT_FALSE(platform.idleTimer->disabled());
    EXPECT_EQ(platform.idleTimer->history(), (std::vector<bool>{false, true, false}));
    EXPECT_DOUBLE_EQ(platform.brightness->brightness(), 0.5);
    EXPECT_FALSE(platform.camera->running());
}

TEST_F(LivenessScreenTest, DecliningConsentGivesTheGateResultAndNoSession) {
    KestrovanLiveness& screen = show({{"showConsentScreen", true}, {"subjectId", "s-9"}});
    EXPECT_EQ(screen.screen(), KestrovanLiveness::Screen::ConsentGate);
    screen.consentDeclined();
    ASSERT_EQ(results.size(), 1u);
    const QVariantMap& r = results[0];
    EXPECT_EQ(r.value("outcome").toString(), "cancelled");
    EXPECT_FALSE(r.value("is_live").toBool());
    EXPECT_EQ(r.value("error_code").toString(), "consent_declined");
    EXPECT_EQ(r.value("subject_id").toString(), "s-9");
    EXPECT_TRUE(r.value("liveliness_images").toList().isEmpty());
    EXPECT_FALSE(r.contains("encrypted_payload"));  // protection is on, yet nothing is sealed
    const auto payload = parseJson(r.value("payload_json").toString().toStdString());
    ASSERT_TRUE(payload);
    EXPECT_EQ((*payload)["error_code"], "consent_declined");
    EXPECT_EQ(screen.stage(), 0);
    test::drainEvents();
    EXPECT_EQ(platform.camera->startCalls(), 0);
}

// Every way out of a gate before capture reaches the host: a gate result, or its cancel.
TEST_F(LivenessScreenTest, DeclinesAndFailuresReachTheHostAsGateResults) {
    struct Case {
        const char* name;
        QVariantMap dictionary;
        bool usageDescription;
        std::function<void(ScriptedLocationProvider&)> location;
        const char* waitFor;  // the title key the gate shows before the tap; none: no tap
        const char* tap;
        const char* outcome;  // none: the host's cancel
        const char* code;
    };
    const auto none = [](ScriptedLocationProvider&) {};
    const Case cases[] = {
        {"consent declined with the chevron", {{"showConsentScreen", true}}, true, none, nullptr, "backButton", "cancelled",
         "consent_declined"},
        {"location refused, the cancel link", {{"requireLocation", true}}, true,
         [](ScriptedLocationProvider& p) { p.setAuthorization(LocationAuthorization::denied); }, "loc_allow_title",
         "cancelLink", "error", "location_denied"},
        {"location off, the chevron", {{"requireLocation", true}}, true,
         [](ScriptedLocationProvider& p) { p.setServicesEnabled(false); }, "loc_off_title", "backButton", "error",
         "location_unavailable"},
        {"no usage description", {{"requireLocation", true}}, false, none, nullptr, nullptr, "error", "location_denied"},
        {"cancelled while checking", {{"requireLocation", true}}, true,
         [](ScriptedLocationProvider& p) { p.setAuthorization(LocationAuthorization::authorizedWhenInUse); },
         "loc_checking", "cancelLink", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::MainBundleScope host(c.usageDescription ? hostWithUsageDescription()
                                                            : std::make_shared<MemoryBundle>("com.example.host"));
        platform.makeLocation = scriptedLocation(c.location);
        results.clear();
        KestrovanLiveness& screen = show(c.dictionary);
        QSignalSpy cancelled(&screen, &KestrovanLiveness::cancelled);
        if (c.waitFor) {
            ASSERT_TRUE(waitFor([&] { return shows("locationTitle", c.waitFor); }));
        }
        if (c.tap) {
            ASSERT_TRUE(tap(c.tap));
        }
        if (c.outcome) {
            ASSERT_TRUE(waitFor([&] { return !results.empty(); }));
            ASSERT_EQ(results.size(), 1u);
            EXPECT_EQ(results[0].value("outcome").toString().toStdString(), c.outcome);
            EXPECT_FALSE(results[0].value("is_live").toBool());
            EXPECT_EQ(results[0].value("error_code").toString().toStdString(), c.code);
            EXPECT_EQ(cancelled.count(), 0);
        } else {
            ASSERT_TRUE(waitFor([&] { return cancelled.count() == 1; }));
            EXPECT_TRUE(results.empty());
        }
        test::drainEvents();
        EXPECT_EQ(platform.camera->startCalls(), 0) << "no session began";
        EXPECT_FALSE(screen.captureShown());
        liveness.reset();
        test::drainEvents();
        platform.camera.reset();
        platform.challengeCache.reset();
    }
}

// The help link, the privacy policy and the location settings open through the desktop.
TEST_F(LivenessScreenTest, TheGatesLinksOpenThroughTheDesktop) {
    const test::MainBundleScope host(hostWithUsageDescription());
    platform.makeLocation = scriptedLocation([](ScriptedLocationProvider& p) { p.setAuthorization(LocationAuthorization::denied); });
    auto opener = std::make_shared<RecordingDesktopOpener>();
    KestrovanLiveness& screen = make({{"showConsentScreen", true},
                                      {"requireLocation", true},
                                      {"helpUrl", "https://help.example.com"},
                                      {"privacyPolicyUrl", "https://example.com/privacy"}});
    screen.setDesktopOpener(opener);
    present();
    ASSERT_TRUE(tap("helpButton"));
    ASSERT_TRUE(tap("privacyLink"));
    EXPECT_EQ(opener->urls(), (std::vector<std::string>{"https://help.example.com", "https://example.com/privacy"}));
    ASSERT_TRUE(tap("continueButton"));
    ASSERT_TRUE(waitFor([&] { return shows("locationTitle", "loc_allow_title"); }));
    ASSERT_TRUE(tap("locationButton"));
    EXPECT_EQ(opener->settingsOpened(), 1);
    EXPECT_TRUE(results.empty());
}

TEST_F(LivenessScreenTest, TheLocationFixIsSetBeforeTheSessionBegins) {
    const test::MainBundleScope host(hostWithUsageDescription());
    platform.makeLocation = scriptedLocation([](ScriptedLocationProvider& p) {
        p.setAuthorization(LocationAuthorization::authorizedWhenInUse);
        p.queueAnswer({{100ms, std::vector<Location>{{48.85, 2.35, 20, 0}}}});
    });
    KestrovanLiveness& screen = show({{"showConsentScreen", true}, {"requireLocation", true}});
    std::optional<LocationFix> atBegin;
    int startsAtBegin = -1;
    QObject context;
    QObject::connect(&screen, &KestrovanLiveness::captureShownChanged, &context, [&] {
        if (!screen.captureShown()) return;
        atBegin = screen.controller()->requiredGeo();
        startsAtBegin = platform.camera->startCalls();
    });
    ASSERT_TRUE(tap("continueButton"));
    ASSERT_TRUE(waitFor([&] { return screen.captureShown(); }));
    EXPECT_EQ(screen.stage(), 2);
    EXPECT_EQ(atBegin, (LocationFix{48.85, 2.35, 20}));
    EXPECT_EQ(startsAtBegin, 0);
    EXPECT_EQ(platform.camera->startCalls(), 1);
    EXPECT_TRUE(results.empty());
}

// The location gate on Qt Positioning, its source replaying a recorded NMEA log.
TEST_F(LivenessScreenTest, TheGateTakesItsFixFromQtPositioning) {
    const test::MainBundleScope host(hostWithUsageDescription());
    platform.makeLocation = [](MainLoop&) -> std::shared_ptr<LocationProvider> {
        return std::make_shared<QtLocationProvider>(
            QtLocationProvider::nmeaLog(QStringLiteral(KV_SOURCE_DIR "/tests/screens/data/seine-walk.nmea"), 5));
    };
    KestrovanLiveness& screen = show({{"requireLocation", true}});
    EXPECT_EQ(screen.screen(), KestrovanLiveness::Screen::LocationGate);
    ASSERT_TRUE(waitFor([&] { return screen.captureShown(); }));
    const std::optional<LocationFix> geo = screen.controller()->requiredGeo();
    ASSERT_TRUE(geo);
    EXPECT_NEAR(geo->lat, 48.8566, 1e-6);
    EXPECT_NEAR(geo->lng, 2.3522, 1e-6);
    EXPECT_NEAR(geo->accuracyM, 12, 1e-9);
    EXPECT_TRUE(results.empty());
}

// A session with both gates on: the user agrees, allows the location at the prompt, and
// performs the capture; one result comes, with the fix the gate got.
TEST_F(LivenessScreenTest, ASessionPassesThroughBothGates) {
    const auto server = liveService();
    const test::MainBundleScope host(hostWithUsageDescription());
    platform.makeLocation = scriptedLocation([](ScriptedLocationProvider& p) {
        p.setPromptAnswer(LocationAuthorization::authorizedWhenInUse, 200ms);
        p.queueAnswer({{300ms, std::vector<Location>{{48.85, 2.35, 20, 0}}}});
    });
    QVariantMap dictionary = sessionDictionary(server->baseUrl());
    dictionary.insert("showConsentScreen", true);
    dictionary.insert("requireLocation", true);
    KestrovanLiveness& screen = make(dictionary);
    UserAtTheCamera user(screen, platform);
    present();
    EXPECT_EQ(screen.screen(), KestrovanLiveness::Screen::ConsentGate);
    ASSERT_TRUE(tap("continueButton"));
    ASSERT_TRUE(waitFor([&] { return screen.screen() == KestrovanLiveness::Screen::LocationGate; }));
    ASSERT_TRUE(waitFor([&] { return !results.empty(); }, kWholeSessionWaitMs));
    EXPECT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].value("outcome").toString(), "live");
    EXPECT_TRUE(framesWereSignedJpegs(*server));
    EXPECT_EQ(screen.controller()->requiredGeo(), (LocationFix{48.85, 2.35, 20}));
    auto* location = dynamic_cast<ScriptedLocationProvider*>(platform.location.get());
    ASSERT_NE(location, nullptr);
    EXPECT_EQ(location->prompts(), 1);
    ASSERT_TRUE(waitFor([&] { return screen.controller()->flowTask().done(); }));
    test::drainEvents();
    EXPECT_EQ(results.size(), 1u);
}

TEST_F(LivenessScreenTest, AWholeSessionEndsWithOneResult) {
    const auto server = liveService();
    KestrovanLiveness& screen = make(sessionDictionary(server->baseUrl()));
    UserAtTheCamera user(screen, platform);
    present();
    std::vector<std::string> phases;
    QObject context;
    QObject::connect(screen.session(), &LivenessState::phaseChanged, &context,
                     [&] { phases.emplace_back(phaseName(screen.session()->controllerPhase())); });
    ASSERT_TRUE(waitFor([&] { return !results.empty(); }, kWholeSessionWaitMs)) << "phases: " << phases.size();
    EXPECT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].value("outcome").toString(), "live");
    EXPECT_TRUE(results[0].value("is_live").toBool());
    EXPECT_TRUE(framesWereSignedJpegs(*server));
    EXPECT_EQ(phases.back(), "done");
    EXPECT_NE(std::find(phases.begin(), phases.end(), "action"), phases.end());
    // The session task has ended: nothing more can come.
    ASSERT_TRUE(waitFor([&] { return screen.controller()->flowTask().done(); }));
    test::drainEvents();
    EXPECT_EQ(results.size(), 1u);
}

TEST(LivenessViewControllerTest, AWholeSessionDeliversOneDictionaryAndDropsTheCancelAfterIt) {
    const auto server = liveService();
    test::ScriptedPlatform platform;
    std::vector<QVariantMap> delivered;
    KestrovanLivenessViewController controller(sessionDictionary(server->baseUrl()),
                                               [&](const QVariantMap& result) { delivered.push_back(result); });
    ASSERT_NE(controller.liveness(), nullptr);
    KestrovanLiveness& screen = *controller.liveness();
    screen.setEnvironment([&](MainLoop& loop) { return platform.environment(loop); });
    screen.setScreenServices(platform.brightness, platform.idleTimer);
    UserAtTheCamera user(screen, platform);
    controller.resize(390, 844);
    controller.show();
    ASSERT_TRUE(waitFor([&] { return !delivered.empty(); }, kWholeSessionWaitMs));
    screen.cancel();  // the user taps back after the result
    test::drainEvents();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].value("outcome").toString(), "live");
    EXPECT_TRUE(delivered[0].value("is_live").toBool());
    EXPECT_TRUE(framesWereSignedJpegs(*server));
    EXPECT_TRUE(controller.delivered());
}

TEST(LivenessViewControllerTest, ACancelFirstWinsOverALaterGateResult) {
    test::ScriptedPlatform platform;
    std::vector<QVariantMap> delivered;
    KestrovanLivenessViewController controller({{"showConsentScreen", true}},
                                               [&](const QVariantMap& result) { delivered.push_back(result); });
    ASSERT_NE(controller.liveness(), nullptr);
    controller.liveness()->setEnvironment([&](MainLoop& loop) { return platform.environment(loop); });
    controller.liveness()->setScreenServices(platform.brightness, platform.idleTimer);
    controller.show();
    controller.liveness()->cancel();
    controller.liveness()->consentDeclined();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0], (QVariantMap{{"outcome", "cancelled"}, {"is_live", false}}));
}

}  // namespace
}  // namespace kestrovan
