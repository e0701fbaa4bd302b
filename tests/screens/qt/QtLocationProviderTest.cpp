// The Qt Positioning location provider, fed by an NMEA log replayed in simulation mode and
// by sources scripted here; the desktop opener's location settings; the gates' links.

#include "KestrovanLive/capture/LocationServices.h"
#include "KestrovanLive/platform/runtime/TaskHandle.h"
#include "KestrovanLive/screens/logic/RecordingDesktopOpener.h"
#include "KestrovanLive/screens/qt/GateConfig.h"
#include "KestrovanLive/screens/qt/QtDesktopOpener.h"
#include "KestrovanLive/screens/qt/QtLocationProvider.h"
#include "KestrovanLive/screens/qt/QtMainLoop.h"

#include "../QtTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGeoPositionInfoSource>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace kestrovan {
namespace {

using Auth = LocationAuthorization;
using test::waitFor;

// KV_SOURCE_DIR is joined to the path at compile time, so the log is found whatever the working
// directory.
const QString seineWalk = QStringLiteral(KV_SOURCE_DIR "/tests/screens/data/seine-walk.nmea");

/// A source that answers each request with an access error while `refuses`, else with one
/// position at (1, 2), accuracy 3.
class ScriptedSource final : public QGeoPositionInfoSource {
public:
    // Keeps a reference to the caller's flag, not a copy, so a test can change the answers of a
    // source already made. The flag must outlive the source.
    explicit ScriptedSource(const bool& refuses) : QGeoPositionInfoSource(nullptr), refuses_(refuses) {}

    QGeoPositionInfo lastKnownPosition(bool) const override { return {}; }
    PositioningMethods supportedPositioningMethods() const override { return AllPositioningMethods; }
    int minimumUpdateInterval() const override { return 1000; }
    Error error() const override { return error_; }
    void startUpdates() override {}
    void stopUpdates() override {}
    // Answers inside the call and ignores the timeout, so a provider under test gets the signal
    // before its request returns. The error is stored before it is signalled, so a slot that reads
    // `error()` sees it.
    void requestUpdate(int) override {
        if (refuses_) {
            error_ = AccessError;
            emit errorOccurred(error_);
            return;
        }
        QGeoPositionInfo info(QGeoCoordinate(1, 2), QDateTime::currentDateTimeUtc());
        info.setAttribute(QGeoPositionInfo::HorizontalAccuracy, 3);
        emit positionUpdated(info);
    }

private:
    const bool& refuses_;
    Error error_ = NoError;
};

class QtLocationProviderTest : public ::testing::Test {
protected:
    // Runs a task to its end on the fixture's loop and returns its result, so the tests can read
    // as plain sequential code. `waitFor` keeps the thread turning while the task is pending.
    template <class T>
    T run(Task<T> task) {
        auto handle = spawn(loop, std::move(task));
        EXPECT_TRUE(waitFor([&] { return handle.done(); }));
        return handle.result();
    }

    QtMainLoop loop;
};

// The order of calls is part of the test: asking whether services are on leaves the authorization
// undetermined, and no last fix is given until the authorization has been asked for.
TEST_F(QtLocationProviderTest, AReplayedLogAnswersTheQuestionAndGivesItsFirstFix) {
    auto provider = std::make_shared<QtLocationProvider>(QtLocationProvider::nmeaLog(seineWalk, 5));
    EXPECT_TRUE(run(locationServicesEnabled(provider)));
    EXPECT_EQ(provider->authorization(), Auth::notDetermined);
    EXPECT_EQ(lastKnownFix(provider), std::nullopt) << "not authorised yet";
    EXPECT_EQ(run(locationAuthorization(provider)), Auth::authorizedWhenInUse);

    const std::optional<LocationFix> fix = run(currentFix(12, 120, provider));
    ASSERT_TRUE(fix);
    EXPECT_NEAR(fix->lat, 48.8566, 1e-6);
    EXPECT_NEAR(fix->lng, 2.3522, 1e-6);
    // With an HDOP of 1.2 and the 5 given to `nmeaLog`, the accuracy is 2 * 1.2 * 5 = 12 metres.
    EXPECT_NEAR(fix->accuracyM, 2 * 1.2 * 5, 1e-9) << "twice the HDOP times the range error";

    const std::optional<LocationFix> last = lastKnownFix(provider);
    ASSERT_TRUE(last);
    EXPECT_NEAR(last->lat, 48.8566, 1e-6);
}

// A factory that returns null stands for a machine with no positioning source: the authorization
// is then restricted rather than denied, and a fix request ends with no value.
TEST_F(QtLocationProviderTest, WithoutASourceServicesAreOffAndNothingIsAllowed) {
    auto provider = std::make_shared<QtLocationProvider>([] { return std::unique_ptr<QGeoPositionInfoSource>(); });
    EXPECT_FALSE(run(locationServicesEnabled(provider)));
    EXPECT_EQ(run(locationAuthorization(provider)), Auth::restricted);
    EXPECT_EQ(run(currentFix(12, 120, provider)), std::nullopt);
}

TEST_F(QtLocationProviderTest, ARefusalHoldsUntilTheApplicationIsActiveAgain) {
    bool refuses = true;
    auto provider = std::make_shared<QtLocationProvider>(
        [&refuses]() -> std::unique_ptr<QGeoPositionInfoSource> { return std::make_unique<ScriptedSource>(refuses); });
    EXPECT_EQ(run(locationAuthorization(provider)), Auth::denied);
    // Changes only what the source would answer; the provider keeps its stored refusal, as the
    // next line shows.
    refuses = false;  // the user allows it in the settings
    EXPECT_EQ(run(locationAuthorization(provider)), Auth::denied) << "asked once";

    // Activation does not grant anything: it puts the authorization back to undetermined, so that
    // the next question reaches the source again.
    provider->applicationActivated();  // back from the settings
    EXPECT_EQ(provider->authorization(), Auth::notDetermined);
    EXPECT_EQ(run(locationAuthorization(provider)), Auth::authorizedWhenInUse);
    EXPECT_EQ(run(currentFix(12, 120, provider)), (LocationFix{1, 2, 3}));

    // A refusal on a later request counts too (the fix comes from the young cache).
    refuses = true;
    // The refused request still yields the earlier fix, but it also turns the authorization to
    // denied. The call after it therefore gets nothing, even though that same fix was usable a
    // moment before.
    EXPECT_EQ(run(currentFix(12, 120, provider)), (LocationFix{1, 2, 3}));
    EXPECT_EQ(provider->authorization(), Auth::denied);
    EXPECT_EQ(run(currentFix(12, 120, provider)), std::nullopt) << "no longer authorised";
    provider->applicationActivated();
    EXPECT_EQ(provider->authorization(), Auth::notDetermined);
}

TEST(QtDesktopOpener, WhereTheLocationSettingsAre) {
    struct Case {
        const char* name;
        QString url;
        QStringList command;
        QString desktop;
        QString current;
        std::optional<QString> opens;  // the URL, or the program's name
    };
    // A valid URL is taken before the command. The command needs a program found on PATH and a
    // desktop that matches: GNOME matches one entry of the colon-separated "ubuntu:GNOME" but not
    // "KDE", and an empty desktop name matches whatever is running.
    const Case cases[] = {
        {"a URL wins", "settings://location", {"true"}, "GNOME", "GNOME", QString("settings://location")},
        {"the command on its desktop", "", {"true", "location"}, "GNOME", "ubuntu:GNOME", QString("true")},
        {"another desktop", "", {"true", "location"}, "GNOME", "KDE", std::nullopt},
        {"no desktop named: any", "", {"true"}, "", "", QString("true")},
        {"a program not on PATH", "", {"no-such-settings-program-kv"}, "", "", std::nullopt},
        {"no command", "", {}, "", "GNOME", std::nullopt},
        {"not a URL, no command", "not a url", {}, "", "", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto link = locationSettingsFor(c.url, c.command, c.desktop, c.current);
        EXPECT_EQ(link.has_value(), c.opens.has_value()) << c.name;
        // A wrong presence is already reported above; going on would dereference an empty
        // optional.
        if (!link || !c.opens) continue;
        if (!link->url.isEmpty()) {
            EXPECT_EQ(link->url.toString(), *c.opens) << c.name;
        } else {
            // The program is resolved to an absolute path whose directory differs between
            // machines, so only its file name is compared.
            EXPECT_EQ(QFileInfo(link->program).fileName(), *c.opens) << c.name;
            EXPECT_TRUE(QFileInfo(link->program).isAbsolute()) << c.name;
            // The first word of the command is the program and the rest its arguments: {"true",
            // "location"} leaves {"location"}, and {"true"} leaves none.
            EXPECT_EQ(link->arguments, c.command.mid(1)) << c.name;
        }
    }
}

TEST(QtDesktopOpener, TheCommandRunsWithoutAShell) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A shell would split this name, run the substitution and make other files.
    const QString name = dir.filePath(QStringLiteral("settings; touch other $(touch third)"));
    // The whole name, with its spaces, semicolon and substitution, is one argument to `touch`.
    const auto link = locationSettingsFor("", {"touch", name}, "", "");
    ASSERT_TRUE(link);
    QtDesktopOpener opener(link);
    ASSERT_TRUE(opener.hasLocationSettings());
    opener.openLocationSettings();
    // The program runs as a separate process, so the file may appear only after the call has
    // returned.
    ASSERT_TRUE(waitFor([&] { return QFile::exists(name); }));
    // Comparing the full listing also fails on extra files, which checking for the expected one
    // alone would miss.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QFileInfo(name).fileName()});

    EXPECT_FALSE(QtDesktopOpener(std::nullopt).hasLocationSettings());
}

TEST(GateConfigTest, TheLinksTheScreensAccept) {
    struct Case {
        std::optional<std::string> link;
        bool shown;
    };
    const Case cases[] = {
        {std::nullopt, false}, {"", false}, {"not a link", false}, {"https://help.example.com/a?b=c", true},
        {"help/faq", true},  // relative links count
    };
    for (const Case& c : cases) {
        auto config = KestrovanConfig::defaults("", "");
        // Both links get the same text, so each case shows that help and privacy policy follow the
        // same rule.
        config.setHelpURL(c.link);
        config.setPrivacyPolicyURL(c.link);
        auto opener = std::make_shared<RecordingDesktopOpener>();
        GateConfig gate(config, opener);
        const std::string name = c.link ? *c.link : "(none)";
        EXPECT_EQ(gate.hasHelpLink(), c.shown) << name;
        EXPECT_EQ(gate.hasPrivacyLink(), c.shown) << name;
        // Both are opened even when the link is not shown: a rejected link must reach the opener
        // not at all, while an accepted one arrives twice, unchanged, "help/faq" included.
        gate.openHelp();
        gate.openPrivacyPolicy();
        const std::vector<std::string> opened = c.shown ? std::vector<std::string>{*c.link, *c.link} : std::vector<std::string>{};
        EXPECT_EQ(opener->urls(), opened) << name;
    }
}

}  // namespace
}  // namespace kestrovan
