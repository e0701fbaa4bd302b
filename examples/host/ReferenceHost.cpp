/*
 * Runs one liveness session in a window of its own and leaves a picture strip and a JSON log of
 * it. The constructor loads the window, configures the screen in it and connects its signals;
 * show() then opens the window and starts the time limit. From there on the signals drive
 * everything, and what they report goes through record() to both the printed log and the strip. A
 * result, a cancellation, the time limit or a closed window leads to sessionOver(), which acts
 * once: it takes the screen away, shows the result page, writes the two files and finally emits
 * finished(). All steps after the end are chained by single-shot timers, so the event loop has to
 * keep running until then.
 */
#include "examples/host/ReferenceHost.h"

#include "KestrovanLive/screens/qt/KestrovanLiveModule.h"
#include "KestrovanLive/screens/qt/LivenessState.h"
#include "KestrovanLive/session/LivenessController.h"
#include "KestrovanLive/session/ResultDelivery.h"
#include "KestrovanLive/session/SessionEnvironment.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QScreen>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <utility>

namespace kestrovan::host {
namespace {

/// How long a stage transition plays before its screen is pictured.
constexpr int kStageSettleMs = 600;
/// After the first result: a second one (there must be none) would come by then.
constexpr int kAfterResultMs = 1500;
/// The result page for a person at the webcam, unless the host stays.
constexpr int kResultPageMs = 10000;
/// A session ends within 90 s of its start; a host that sees no end by then gives up.
constexpr int kGiveUpMs = 240000;

std::string stageName(KestrovanLiveness::Screen screen) {
    switch (screen) {
        case KestrovanLiveness::Screen::ConsentGate: return "consent gate";
        case KestrovanLiveness::Screen::LocationGate: return "location gate";
        case KestrovanLiveness::Screen::Capture: return "capture";
    }
    return "?";
}

/// The column the demo prints before an event's text.
std::string label(const std::string& kind) {
    if (kind == "phase") return "  phase  ";
    if (kind == "title") return "    big  ";
    if (kind == "hint") return "   hint  ";
    if (kind == "arrow") return "  arrow  ";
    if (kind == "flash") return "  flash  ";
    if (kind == "stage") return "  stage  ";
    if (kind == "tap") return "    tap  ";
    if (kind == "result") return " result  ";
    if (kind == "result page") return "   page  ";
    // Kinds without a label of their own, such as "passed", "cancel" or "timeout", get a blank
    // column of the same width, so that the texts stay aligned.
    return "         ";
}

std::string rgbText(const Color& c) {
    char text[64];
    std::snprintf(text, sizeof text, "rgb(%.2f, %.2f, %.2f)", c.red, c.green, c.blue);
    return text;
}

// Score and error code appear only when the result has them, so a result with neither reads, for
// example, "captured, not live".
std::string outcomeLine(const KestrovanResult& r) {
    std::string line = r.outcome() + (r.isLive() ? ", live" : ", not live");
    if (r.score()) line += ", score " + std::to_string(*r.score());
    if (r.errorCode()) line += ", " + *r.errorCode();
    return line;
}

}  // namespace

ReferenceHost::ReferenceHost(Setup setup) : setup_(std::move(setup)) {
    // Calling an empty std::function throws, so a missing printer is replaced by one that does
    // nothing, and the other methods call it without a check.
    if (!setup_.say) setup_.say = [](const std::string&) {};
    registerKestrovanLive(*view_.engine());
    view_.setTitle(QStringLiteral("KestrovanLive reference host"));
    view_.setResizeMode(QQuickView::SizeRootObjectToView);
    view_.setColor(Qt::white);
    view_.setSource(QUrl(QStringLiteral("qrc:/kestrovan-host/HostWindow.qml")));
    root_ = view_.rootObject();
    if (view_.status() != QQuickView::Ready || !root_) {
        QString why;
        for (const QQmlError& e : view_.errors()) why += e.toString() + "\n";
        throw std::runtime_error("the host window does not load: " + why.toStdString());
    }
    screen_ = qobject_cast<KestrovanLiveness*>(root_->property("liveness").value<QObject*>());
    if (!screen_) throw std::runtime_error("the host window has no KestrovanLiveness");

    // The screen's configuration and platform, before its content is made.
    screen_->setConfig(setup_.config);
    // With a simulated person, the whole environment comes from that person. Otherwise it is the
    // standard one with the chosen camera put in, and with the location source replaced only when
    // the setup names one. The lambdas copy what they need, but the person is held by plain
    // pointer and has to outlive the screen's use of it.
    if (photo::PhotoPerson* person = setup_.person) {
        screen_->setEnvironment([person, location = setup_.location](MainLoop& loop) {
            return person->environment(loop, location);
        });
    } else {
        screen_->setEnvironment([camera = setup_.camera, location = setup_.location](MainLoop& loop) {
            SessionEnvironment env = SessionEnvironment::standard(loop);
            env.camera = camera;
            if (location) env.location = location;
            return env;
        });
    }
    screen_->setResultHandler([this](const KestrovanResult& r) { delivered(r); });
    connect(screen_, &KestrovanLiveness::cancelled, this, [this] {
        cancelled_ = true;
        record("cancel", "the user left");
        // The end waits a moment here too, so that a result arriving around the cancellation is
        // still collected. If one does, the result page shows it instead of "Cancelled".
        QTimer::singleShot(kAfterResultMs, this, &ReferenceHost::sessionOver);
    });

    // record() and the hands' callback both use the strip, so it has to exist before anything that
    // can call them is connected.
    strip_ = std::make_unique<SessionStrip>(view_, SessionStrip::Options{});
    watchScreen();
    // Only the simulated person needs hands; at a webcam, the user presses the buttons.
    if (setup_.person) {
        hands_ = std::make_unique<GateHands>(view_, *screen_, GateHands::Options{}, [this](const std::string& text) {
            char stamp[32];
            std::snprintf(stamp, sizeof stamp, "%7.3f s", strip_->seconds());
            setup_.say(stamp + label("tap") + text);
            strip_->noteAction("tap", text);
        });
    }
    giveUp_.setSingleShot(true);
    connect(&giveUp_, &QTimer::timeout, this, [this] {
        record("timeout", "the session did not end");
        sessionOver();
    });
    // A closed window is hidden.
    connect(&view_, &QWindow::visibleChanged, this, [this](bool visible) {
        // Showing the window emits this signal as well, with `visible` true, and is passed over.
        // Once the session is over, hiding the window is no longer an event to record.
        if (!visible && !over_) {
            record("closed", "the window was closed");
            sessionOver();
        }
    });
}

ReferenceHost::~ReferenceHost() = default;

void ReferenceHost::show() {
    if (setup_.options.windowSize) {
        view_.resize(setup_.options.windowSize->first, setup_.options.windowSize->second);
        view_.show();
    } else {
        // The screen's size first: an X server without a window manager (the host's own
        // Xvfb) leaves a full-screen request unanswered.
        if (QScreen* screen = view_.screen()) view_.setGeometry(screen->geometry());
        view_.showFullScreen();
    }

    // The stage the screen starts in is recorded by hand, since the connection to stageChanged
    // hears only later changes.
    record("stage", stageName(screen_->screen()), true, kStageSettleMs);
    // The limit runs from the showing of the window, not from construction. Its 240 s cover the
    // gates as well as the session of at most 90 s.
    giveUp_.start(kGiveUpMs);
}

// Prints the event and hands it to the strip, with a time taken from the strip's own clock. At
// 3.25 s a phase line begins with "  3.250 s  phase  ". `pictured` and `settleMs` only matter to
// the strip.
void ReferenceHost::record(const std::string& kind, const std::string& text, bool pictured, int settleMs) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%7.3f s", strip_->seconds());
    setup_.say(stamp + label(kind) + text);
    strip_->note(kind, text, pictured, settleMs);
}

void ReferenceHost::watchScreen() {
    KestrovanLiveness* screen = screen_;
    connect(screen, &KestrovanLiveness::stageChanged, this,
            [this, screen] { record("stage", stageName(screen->screen()), true, kStageSettleMs); });
    connect(screen, &KestrovanLiveness::sessionChanged, this, &ReferenceHost::watchSession);
    connect(screen, &KestrovanLiveness::captureShownChanged, this, [this, screen] {
        // The person steps up once the capture begins (the controller's begin() follows).
        if (screen->captureShown() && setup_.person && screen->controller() && screen->loop()) {
            setup_.person->stepUp(*screen->loop(), *screen->controller());
        }
    });
    // A session that already exists has sent its signal before the connection above was made, so
    // it is picked up directly.
    watchSession();
}

// Runs once from watchScreen() and again whenever the screen reports another session; without a
// session there is nothing to connect. Each handler turns one state change into one event.
void ReferenceHost::watchSession() {
    LivenessState* s = screen_ ? screen_->session() : nullptr;
    if (!s) return;
    disconnect(&sessionContext_);
    connect(s, &LivenessState::phaseChanged, &sessionContext_,
            [this, s] { record("phase", std::string(phaseName(s->controllerPhase()))); });
    connect(s, &LivenessState::bigChanged, &sessionContext_, [this, s] {
        // Clearing the title is a change too, but it has no text to record. The hint, arrow and
        // flash handlers leave out their empty states in the same way.
        if (!s->big().isEmpty()) record("title", s->big().toStdString());
    });
    connect(s, &LivenessState::hintChanged, &sessionContext_, [this, s] {
        // Hints are logged without asking the strip for a picture.
        if (!s->hint().isEmpty()) record("hint", s->hint().toStdString(), false);
    });
    connect(s, &LivenessState::dirChanged, &sessionContext_, [this, s] {
        if (s->direction()) record("arrow", *s->direction());
    });
    connect(s, &LivenessState::flashColorChanged, &sessionContext_, [this, s] {
        if (s->flash()) record("flash", rgbText(*s->flash()));
    });
    connect(s, &LivenessState::passTickChanged, &sessionContext_, [this] { record("passed", "action passed"); });
    connect(s, &LivenessState::failTickChanged, &sessionContext_, [this] { record("failed", "attempt failed"); });
}

// Results and reports grow together, so the same index in both lists belongs to the same result.
// Only the first result starts the countdown to the end; one that follows within those 1500 ms is
// still kept, counted in the log and hinted at in the page's title.
void ReferenceHost::delivered(const KestrovanResult& result) {
    results_.push_back(result);
    reports_.push_back(examples::reportResult(result, deliveryFormFor(setup_.config), *setup_.opener));
    record("result", outcomeLine(result));
    if (results_.size() == 1) QTimer::singleShot(kAfterResultMs, this, &ReferenceHost::sessionOver);
}

void ReferenceHost::sessionOver() {
    // Several routes can lead here for one session, for example the timers of a result and of a
    // cancellation. The flag is set before anything else, so that a later call, or a window hidden
    // meanwhile, does not end the session twice.
    if (over_) return;
    over_ = true;
    giveUp_.stop();
    strip_->flush();
    if (setup_.person) setup_.person->leave();
    // Removing the screen ends its session (the capture screen's disappearing).
    root_->setProperty("captureOn", false);
    showResultPage();
    record("result page", results_.empty() ? "no result" : outcomeLine(results_.front()), true, 400);
    // The result page is pictured after 400 ms, so writing at 800 ms leaves time for that picture
    // to be on the strip.
    QTimer::singleShot(800, this, [this] {
        writeStrip();
        if (setup_.options.stay) {
            connect(&view_, &QWindow::visibleChanged, this, [this](bool visible) {
                if (!visible) emit finished();
            });
        } else {
            // With the simulated person nobody reads the page, so finished() follows as soon as
            // the event loop turns again; a person at the webcam gets 10 s.
            QTimer::singleShot(setup_.person ? 0 : kResultPageMs, this, &ReferenceHost::finished);
        }
    });
}

// Fills the page from the first result and its report, even when more have come. Without a result,
// only the title is set.
void ReferenceHost::showResultPage() {
    if (results_.empty()) {
        root_->setProperty("resultTitle", cancelled_ ? QStringLiteral("Cancelled") : QStringLiteral("No result"));
        return;
    }
    const KestrovanResult& r = results_.front();
    const examples::ResultReport& report = reports_.front();
    QString title = QString::fromStdString(r.outcome());
    // The first letter is raised for display, "captured" becoming "Captured"; an empty outcome has
    // no first letter to touch.
    if (!title.isEmpty()) title[0] = title[0].toUpper();
    root_->setProperty("resultTitle", title + (results_.size() > 1 ? QStringLiteral(" (and more results!)") : QString()));
    // A sealed or images-only result is "captured": the verdict is the service's to read.
    const bool neutral = !r.isLive() && r.outcome() == "captured";
    // Green stands for live, dark grey for captured without a verdict, and red for every other
    // outcome.
    root_->setProperty("resultColor", r.isLive() ? QColor(0x27, 0xc8, 0x44)
                                      : neutral  ? QColor(0x22, 0x22, 0x22)
                                                 : QColor(0xef, 0x44, 0x44));
    root_->setProperty("resultText", QString::fromStdString(examples::shortened(report.dictionary).dump(2)));
    // At most one of the three blocks is shown: the opened content, else the reason it did not
    // open, else the images payload.
    if (report.opened) {
        const Value& o = *report.opened;
        root_->setProperty("openedTitle",
                           QString::fromStdString("The service opened the sealed result (v" +
                                                  std::to_string(o["version"].get<int>()) + ", " +
                                                  o["algorithm"].get<std::string>() + ", key " +
                                                  o["key_id"].get<std::string>() + "):"));
        root_->setProperty("openedText", QString::fromStdString(examples::shortened(o["plaintext"]).dump(2)));
    } else if (report.openError) {
        root_->setProperty("openedTitle", QString::fromStdString("The sealed result does not open: " + *report.openError));
    } else if (report.imagesPayload) {
        root_->setProperty("openedTitle", QStringLiteral("Its images payload:"));
        root_->setProperty("openedText", QString::fromStdString(examples::shortened(*report.imagesPayload).dump(2)));
    }
}

void ReferenceHost::writeStrip() {
    strip_->flush();
    const std::filesystem::path dir = setup_.options.stripDir;
    // With an error code, create_directories does not throw. The code isn't read: a folder that
    // could not be made shows up below, when the files cannot be written.
    std::error_code error;
    std::filesystem::create_directories(dir, error);

    SheetLayout layout;
    layout.cellWidth = setup_.options.stripCellWidth;
    layout.title = QString::fromStdString("KestrovanLive reference host  ·  " +
                                          (results_.empty() ? std::string("no result") : outcomeLine(results_.front())) +
                                          "  ·  " + setup_.cameraName);
    const std::filesystem::path png = dir / "session-strip.png";
    // The file's path is kept only once the save has succeeded, so a set `stripFile_` means that
    // the picture was written. The log is attempted either way.
    if (strip_->sheet(layout).save(QString::fromStdString(png.string()), "PNG")) {
        stripFile_ = png;
    } else {
        setup_.say("cannot write " + png.string());
    }

    Value log = {{"host", setup_.identity},
                 {"service", setup_.baseUrl},
                 {"camera", setup_.cameraName},
                 {"configuration", examples::shortened(setup_.dictionary)},
                 {"result_count", results_.size()},
                 {"cancelled", cancelled_}};
    Value results = Value::array();
    for (const examples::ResultReport& report : reports_) results.push_back(report.json());
    log["results"] = std::move(results);
    // The service's own verdict is asked for only when the service runs in this process, and is
    // logged only when there is one.
    if (setup_.serviceInProcess) {
        if (const auto verdict = examples::serviceVerdict(*setup_.opener)) log["service_verdict"] = *verdict;
    }
    Value strip = strip_->log();
    log["events"] = std::move(strip["events"]);
    log["pictures"] = std::move(strip["pictures"]);
    const std::filesystem::path json = dir / "session-log.json";
    std::ofstream out(json, std::ios::binary | std::ios::trunc);
    out << log.dump(2) << '\n';
    // Flushing before the check brings out errors that buffering would hide, such as a full disk.
    // A file that did not open fails here as well, because the stream keeps its error state
    // through the writes.
    if (out.flush()) {
        logFile_ = json;
    } else {
        setup_.say("cannot write " + json.string());
    }
}

}  // namespace kestrovan::host
