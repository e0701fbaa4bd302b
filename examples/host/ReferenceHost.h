#pragma once
// The reference host: the public screen full screen for one session, the result it
// delivered, the picture strip and the session log.

#include "examples/common/ResultReport.h"
#include "examples/host/GateHands.h"
#include "examples/host/HostCamera.h"
#include "examples/host/HostOptions.h"
#include "examples/host/SessionStrip.h"
#include "examples/photo/PhotoPerson.h"

#include "KestrovanLive/platform/camera/CameraSettings.h"
#include "KestrovanLive/platform/location/LocationProvider.h"
#include "KestrovanLive/platform/value/Value.h"
#include "KestrovanLive/screens/qt/KestrovanLiveness.h"
#include "KestrovanLive/shared/KestrovanConfig.h"
#include "KestrovanLive/shared/KestrovanResult.h"

#include <QObject>
#include <QPointer>
#include <QQuickView>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrovan::devserver {
class DevServer;
}

namespace kestrovan::host {

/// One session of the public screen in a window of its own. The screen gets the host's
/// configuration and platform: the webcam, or the photograph's person, whose hands also
/// pass the gates. Every change of stage and of the capture screen is printed, logged and
/// pictured on the strip. When the session has delivered (or the user left), the screen is
/// removed, which ends its session, and the result page shows the dictionary received and,
/// for a sealed result, the envelope opened with the service's keys; then the strip and
/// the log are written and, unless the host is to stay, the application quits.
class ReferenceHost : public QObject {
    Q_OBJECT

public:
    struct Setup {
        KestrovanConfig config;
        /// The dictionary the configuration came from, for the log.
        Value dictionary;
        /// The host's identity as set in its bundle, for the log.
        Value identity;
        std::string baseUrl;
        /// What the camera films, in words.
        std::string cameraName;
        /// The webcam or replay the landmark engine captures from; unused with a person.
        CameraSettings camera;
        /// The photograph's person; null: someone at the webcam.
        photo::PhotoPerson* person = nullptr;
        /// The location service of the session and its gate; null: the process's.
        std::shared_ptr<LocationProvider> location;
        /// Opens sealed results; the service in this process (also when it does not serve).
        const devserver::DevServer* opener = nullptr;
        /// Whether the opener is the service the session talks to (its verdict is printed).
        bool serviceInProcess = false;
        HostOptions options;
        /// Prints one line.
        std::function<void(const std::string&)> say;
    };

    /// Builds the window and the screen in it (not shown yet).
    explicit ReferenceHost(Setup setup);
    ~ReferenceHost() override;

    /// Shows the window; the screen's content and session are made at the next turn of the
    /// event loop.
    void show();

    /// The results delivered, in order.
    const std::vector<KestrovanResult>& results() const noexcept { return results_; }
    bool cancelled() const noexcept { return cancelled_; }
    /// Where the strip and the log went (set when written).
    const std::optional<std::filesystem::path>& stripFile() const noexcept { return stripFile_; }
    const std::optional<std::filesystem::path>& logFile() const noexcept { return logFile_; }

signals:
    /// The session is over and the strip and log are written.
    void finished();

private:
    void watchScreen();
    void watchSession();
    void record(const std::string& kind, const std::string& text, bool pictured = true, int settleMs = -1);
    void delivered(const KestrovanResult& result);
    void sessionOver();
    void showResultPage();
    void writeStrip();

    Setup setup_;
    QQuickView view_;
    QPointer<QQuickItem> root_;
    QPointer<KestrovanLiveness> screen_;
    std::unique_ptr<SessionStrip> strip_;
    std::unique_ptr<GateHands> hands_;
    QObject sessionContext_;  ///< ends the connections to the session's state
    std::vector<KestrovanResult> results_;
    std::vector<examples::ResultReport> reports_;
    bool cancelled_ = false;
    bool over_ = false;
    QTimer giveUp_;
    std::optional<std::filesystem::path> stripFile_;
    std::optional<std::filesystem::path> logFile_;
};

}  // namespace kestrovan::host
