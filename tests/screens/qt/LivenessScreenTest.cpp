// The public screen in a Qt application: its stages and gates, the capture screen's
// appearing and disappearing steps, and whole sessions through KestrovanLiveness and
// through KestrovanLivenessViewController, with a simulated user before a scripted camera
// and the reference service in this process.

#include "KestrovanLive/screens/qt/KestrovanLiveModule.h"
#include "KestrovanLive/screens/qt/KestrovanLiveness.h"
#include "KestrovanLive/screens/qt/KestrovanLivenessViewController.h"
#include "KestrovanLive/screens/qt/VariantValue.h"
#include "KestrovanLive/shared/DictionaryBridge.h"
#include "tools/devserver/lib/DevServer.h"

#include "../../../examples/SimulatedUser.h"
#include "../QtTestSupport.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickView>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace kestrovan {
namespace {

using test::waitFor;

/// The dictionary of a short active session against `baseUrl` with a plain verdict.
QVariantMap sessionDictionary(const std::string& baseUrl) {
    return {{"baseUrl", QString::fromStdString(baseUrl)},
            {"subjectId", "subject-q"},
            {"responseEncryption", false},
            {"returnImagesOnly", false},
            {"actionCount", 1},
            {"diagnostics", false}};
}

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

    QQuickView view;
    test::ScriptedPlatform platform;
    std::unique_ptr<KestrovanLiveness> liveness;
    std::vector<QVariantMap> results;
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

TEST_F(LivenessScreenTest, ALocationFailureEndsBeforeAnySession) {
    KestrovanLiveness& screen = show({{"requireLocation", true}});
    EXPECT_EQ(screen.screen(), KestrovanLiveness::Screen::LocationGate);
    screen.locationFailed("location_denied");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].value("outcome").toString(), "error");
    EXPECT_EQ(results[0].value("error_code").toString(), "location_denied");
    QSignalSpy cancelled(&screen, &KestrovanLiveness::cancelled);
    screen.locationCancelled();
    EXPECT_EQ(cancelled.count(), 1);
    test::drainEvents();
    EXPECT_EQ(platform.camera->startCalls(), 0);
    EXPECT_FALSE(screen.captureShown());
}

TEST_F(LivenessScreenTest, TheLocationFixIsSetBeforeTheSessionBegins) {
    KestrovanLiveness& screen = show({{"showConsentScreen", true}, {"requireLocation", true}});
    screen.consentGiven();
    EXPECT_EQ(screen.screen(), KestrovanLiveness::Screen::LocationGate);
    std::optional<LocationFix> atBegin;
    int startsAtBegin = -1;
    QObject context;
    QObject::connect(&screen, &KestrovanLiveness::captureShownChanged, &context, [&] {
        if (!screen.captureShown()) return;
        atBegin = screen.controller()->requiredGeo();
        startsAtBegin = platform.camera->startCalls();
    });
    screen.locationFixed(48.85, 2.35, 20);
    EXPECT_EQ(screen.stage(), 2);
    ASSERT_TRUE(waitFor([&] { return screen.captureShown(); }));
    EXPECT_EQ(atBegin, (LocationFix{48.85, 2.35, 20}));
    EXPECT_EQ(startsAtBegin, 0);
    EXPECT_EQ(platform.camera->startCalls(), 1);
}

TEST_F(LivenessScreenTest, AWholeSessionEndsWithOneResult) {
    devserver::DevServer server;
    server.start();
    KestrovanLiveness& screen = make(sessionDictionary(server.baseUrl()));
    UserAtTheCamera user(screen, platform);
    present();
    std::vector<std::string> phases;
    QObject context;
    QObject::connect(screen.session(), &LivenessState::phaseChanged, &context,
                     [&] { phases.emplace_back(phaseName(screen.session()->controllerPhase())); });
    ASSERT_TRUE(waitFor([&] { return !results.empty(); }, 60000)) << "phases: " << phases.size();
    EXPECT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].value("outcome").toString(), "live");
    EXPECT_TRUE(results[0].value("is_live").toBool());
    EXPECT_EQ(phases.back(), "done");
    EXPECT_NE(std::find(phases.begin(), phases.end(), "action"), phases.end());
    // The session task has ended: nothing more can come.
    ASSERT_TRUE(waitFor([&] { return screen.controller()->flowTask().done(); }));
    test::drainEvents();
    EXPECT_EQ(results.size(), 1u);
}

TEST(LivenessViewControllerTest, AWholeSessionDeliversOneDictionaryAndDropsTheCancelAfterIt) {
    devserver::DevServer server;
    server.start();
    test::ScriptedPlatform platform;
    std::vector<QVariantMap> delivered;
    KestrovanLivenessViewController controller(sessionDictionary(server.baseUrl()),
                                               [&](const QVariantMap& result) { delivered.push_back(result); });
    ASSERT_NE(controller.liveness(), nullptr);
    KestrovanLiveness& screen = *controller.liveness();
    screen.setEnvironment([&](MainLoop& loop) { return platform.environment(loop); });
    screen.setScreenServices(platform.brightness, platform.idleTimer);
    UserAtTheCamera user(screen, platform);
    controller.resize(390, 844);
    controller.show();
    ASSERT_TRUE(waitFor([&] { return !delivered.empty(); }, 60000));
    screen.cancel();  // the user taps back after the result
    test::drainEvents();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].value("outcome").toString(), "live");
    EXPECT_TRUE(delivered[0].value("is_live").toBool());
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
