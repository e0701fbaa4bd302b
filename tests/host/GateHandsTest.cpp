// The simulated person's hands: they press the gates' buttons through the window as a
// person would, and leave a location gate that checks on its own alone.

#include "examples/host/GateHands.h"

#include "KestrovanLive/platform/host/MemoryBundle.h"
#include "KestrovanLive/platform/location/ScriptedLocationProvider.h"
#include "KestrovanLive/screens/qt/KestrovanLiveModule.h"
#include "KestrovanLive/screens/qt/KestrovanLiveness.h"
#include "KestrovanLive/screens/qt/KestrovanLivenessViewController.h"
#include "KestrovanLive/shared/Localization.h"

#include "../screens/QtTestSupport.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickView>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kestrovan::host {
namespace {

// Puts a KestrovanLiveness item in a QQuickView, lets GateHands press its buttons, and checks what
// the presses lead to. show() builds the screen from a dictionary and wires two callbacks: the
// screen's result signal fills results, and the hands' callback fills taps with button labels. The
// tests press nothing themselves; they wait for a state of the screen or for a result, then
// compare the two lists. The location test sets its bundle and location provider before show(),
// because the screen is configured and shown there.
class GateHandsTest : public ::testing::Test {
protected:
    GateHandsTest() {
        registerKestrovanLive(*view.engine());
        view.resize(390, 844);
    }
    // The hands go first because they were built on references to the view and the screen. Left to
    // member order, results and taps would be destroyed before the screen and hands whose
    // callbacks write to them. Events are drained here, while those members still exist.
    ~GateHandsTest() override {
        hands.reset();
        screen.reset();
        test::drainEvents();
    }

    KestrovanLiveness& show(const QVariantMap& dictionary) {
        QQmlComponent component(view.engine());
        component.setData("import QtQuick\nimport KestrovanLive\nKestrovanLiveness { width: 390; height: 844 }", QUrl());
        // The cast gives null both when the QML fails to load and when its root is another type;
        // component.errorString() explains the first case.
        screen.reset(qobject_cast<KestrovanLiveness*>(component.create()));
        EXPECT_TRUE(screen) << component.errorString().toStdString();
        screen->setConfig(KestrovanLivenessViewController::config(dictionary));
        screen->setEnvironment([this](MainLoop& loop) { return platform.environment(loop); });
        screen->setScreenServices(platform.brightness, platform.idleTimer);
        // The connection has no context object, so it lasts until the screen is destroyed, and the
        // lambda's captured fixture must live that long.
        QObject::connect(screen.get(), &KestrovanLiveness::result,
                         [this](const QVariantMap& result) { results.push_back(result); });
        // This sets only the visual parent. The unique_ptr still owns the item, so it must be
        // reset before the view goes.
        screen->setParentItem(view.contentItem());
        view.show();
        hands = std::make_unique<GateHands>(view, *screen, GateHands::Options{.glanceMs = 20, .readMs = 100, .pressMs = 30},
                                            [this](const std::string& label) { taps.push_back(label); });
        return *screen;
    }

    QQuickView view;
    test::ScriptedPlatform platform;
    std::unique_ptr<KestrovanLiveness> screen;
    std::unique_ptr<GateHands> hands;
    std::vector<std::string> taps;
    std::vector<QVariantMap> results;
};

TEST_F(GateHandsTest, TheConsentGateIsPassedWithOneTap) {
    KestrovanLiveness& s = show({{"showConsentScreen", true}});
    EXPECT_EQ(s.screen(), KestrovanLiveness::Screen::ConsentGate);
    ASSERT_TRUE(test::waitFor([&] { return s.captureShown(); }));
    EXPECT_EQ(s.stage(), 1);
    // Asserted rather than expected, because taps[0] is read below.
    ASSERT_EQ(taps.size(), 1u);
    EXPECT_EQ(hands->taps(), 1);
    EXPECT_FALSE(taps[0].empty());  // the button's label, as shown
}

// A refused location: the person tries again once, then cancels, which ends the capture
// with the gate's result.
TEST_F(GateHandsTest, ARefusedLocationIsTriedAgainOnceThenCancelled) {
    auto bundle = std::make_shared<MemoryBundle>("com.example.host");
    bundle->setInfoValue("NSLocationWhenInUseUsageDescription", Value("To record where the check is taken."));
    const test::MainBundleScope host(bundle);
    // The provider is already denied when it is handed over, so the screen never sees an undecided
    // state from it.
    platform.makeLocation = [](MainLoop& loop) -> std::shared_ptr<LocationProvider> {
        auto provider = std::make_shared<ScriptedLocationProvider>(loop);
        provider->setAuthorization(LocationAuthorization::denied);
        return provider;
    };
    KestrovanLiveness& s = show({{"requireLocation", true}});
    EXPECT_EQ(s.screen(), KestrovanLiveness::Screen::LocationGate);
    ASSERT_TRUE(test::waitFor([&] { return !results.empty(); }));
    // The whole list is compared, so a second retry or a missing cancel fails as well as a wrong
    // order. Labels come from localized(), not from fixed English text.
    EXPECT_EQ(taps, (std::vector<std::string>{localized("try_again"), localized("cancel")}));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].value("outcome").toString(), "error");
    EXPECT_EQ(results[0].value("error_code").toString(), "location_denied");
    EXPECT_FALSE(s.captureShown());
}

}  // namespace
}  // namespace kestrovan::host
