// KestrovanLive session demo: one whole liveness session, headless, on this machine.
//
//   kv_session_demo [--mode active|passive] [--plain|--sealed|--images-only]
//                   [--base-url URL | --fault ENDPOINT=SPEC ...] [--host-dictionary FILE] [--full]
//                   [--camera photo:PATH [--scenario NAME] [--seed N] | --camera drawn [--real-time]
//                    | --camera v4l2[:DEVICE]|replay:PATH] [--fps N] [--rotate DEGREES]
//
// How a host runs the SDK without its screens:
//  1. A verification service. By default the reference service starts in this process on a
//     loopback port, with the faults given (the syntax of `kv-devserver serve --fault`);
//     --base-url names one that already runs.
//  2. The configuration, from a host dictionary (the FILE, or an empty one) through the
//     dictionary bridge, with the service's base URL and the options given here.
//  3. A LivenessController on a main loop, in real time, on the landmark camera engine
//     (CameraController: V4L2 capture, dlib landmarks, head pose) over an animated
//     photograph: a virtual webcam films a person made from one frontal photograph (the
//     astronaut of tests/data by default), who reads the screen and does what it asks. The
//     scenario may be an attack instead (a held-up photograph, a screen replay, ...).
//     --camera drawn runs a scripted camera with a drawn face instead, in virtual time (the
//     HTTP calls are real; the waits, the service's injected delays and the calls' time
//     limits pass in virtual time) or with --real-time in real time. --camera v4l2 or
//     replay:PATH runs the landmark engine on this machine's webcam (in front of which a
//     person does what the screen says) or on a replay source.
//  4. The one result, as the dictionary a dictionary host receives; for a sealed result the
//     envelope opened with the reference service's key; for the images-only form its payload.
//
// Exit status: 0 when exactly one result was delivered, 1 otherwise, 2 on bad usage.

#include "CameraSession.h"
#include "SimulatedSession.h"
#include "common/ResultReport.h"
#include "photo/PhotoSession.h"

#include "KestrovanLive/platform/camera/CameraSettings.h"
#include "KestrovanLive/platform/landmarks/LandmarkModelError.h"
#include "KestrovanLive/platform/runtime/RunLoop.h"
#include "KestrovanLive/platform/runtime/VirtualLoop.h"
#include "KestrovanLive/platform/value/Value.h"
#include "KestrovanLive/session/LivenessController.h"
#include "KestrovanLive/session/ResultDelivery.h"
#include "KestrovanLive/shared/DictionaryBridge.h"
#include "KestrovanLive/shared/KestrovanResult.h"
#include "KestrovanLive/shared/Localization.h"
#include "tools/devserver/lib/DevServer.h"
#include "tools/devserver/lib/DevServerError.h"
#include "tools/devserver/lib/Fault.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace kestrovan;
using namespace std::chrono_literals;

namespace {

// ---- command line ----

struct DemoOptions {
    std::optional<std::string> mode;  // "active" or "passive"
    std::optional<DeliveryForm> form;
    std::optional<std::string> baseUrl;
    std::optional<std::string> hostDictionary;
    std::vector<std::string> faults;  // ENDPOINT=SPEC, checked
    bool realTime = false;
    bool fullImages = false;
    /// The animated photograph the landmark engine films (the default camera).
    std::filesystem::path photo = KV_DEFAULT_PHOTO;
    photo::Scenario scenario = photo::Scenario::cooperative;
    std::uint64_t seed = 1;
    /// The scripted camera with a drawn face instead.
    bool drawn = false;
    /// The landmark engine over this webcam or replay source instead.
    std::optional<CameraSettings> camera;
    std::optional<double> frameRate;
    std::optional<FrameRotation> rotation;
};

constexpr const char* kUsage =
    "usage: kv_session_demo [--mode active|passive] [--plain|--sealed|--images-only]\n"
    "                       [--base-url URL | --fault ENDPOINT=SPEC ...] [--host-dictionary FILE] [--full]\n"
    "                       [--camera photo:PATH [--scenario NAME] [--seed N] | --camera drawn [--real-time]\n"
    "                        | --camera v4l2[:DEVICE]|replay:PATH] [--fps N] [--rotate 0|90|-90|180]\n"
    "  --mode             liveness mode (default: the dictionary's, active)\n"
    "  --plain            deliver the verdict in the clear (no result protection)\n"
    "  --sealed           seal the result to the service's key (the default)\n"
    "  --images-only      deliver images and identifiers only, unsealed\n"
    "  --base-url URL     use a running kv-devserver instead of the in-process one\n"
    "  --fault E=SPEC     inject a fault into the in-process service's endpoint E, as\n"
    "                     kv-devserver does (e.g. verify=delay:35000, consent=status:503)\n"
    "  --host-dictionary  a JSON file with the host's configuration dictionary\n"
    "  --full             print image data in full instead of shortened\n"
    "  --camera           what the landmark camera engine films, in real time:\n"
    "                       photo:PATH  a person animated from a frontal face photograph, who\n"
    "                                   does what the screen asks (the default: the astronaut\n"
    "                                   of tests/data/astronaut.jpg)\n"
    "                       v4l2, v4l2:/dev/videoN  a webcam (you are the user)\n"
    "                       replay:PATH  an image, a folder of images or a video, looped\n"
    "                     or drawn: a scripted camera with a drawn face, in virtual time\n"
    "  --scenario NAME    who is in front of the animated photograph's camera: cooperative\n"
    "                     (the default), wrong-way, leaves, still-photo, screen-replay,\n"
    "                     two-faces or dark-room\n"
    "  --seed N           the random choices of the session and of its person (default 1)\n"
    "  --real-time        run the drawn camera's session in real time\n"
    "  --fps N            frames per second of the camera (default 30)\n"
    "  --rotate DEGREES   turn a webcam's picture upright (a camera mounted on its side)\n";

/// The options, or none (after a message) when the command line is not understood.
std::optional<DemoOptions> parseArguments(int argc, char** argv) {
    DemoOptions options;
    bool scenarioGiven = false, seedGiven = false;
    const std::vector<std::string> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size()) return std::nullopt;
            return args[++i];
        };
        const auto setForm = [&](DeliveryForm form) {
            if (options.form && *options.form != form) return false;
            options.form = form;
            return true;
        };
        if (a == "--mode") {
            options.mode = value();
            if (options.mode != "active" && options.mode != "passive") {
                std::cerr << "--mode takes active or passive\n";
                return std::nullopt;
            }
        } else if (a == "--plain" || a == "--sealed" || a == "--images-only") {
            const DeliveryForm form = a == "--plain"    ? DeliveryForm::plain
                                      : a == "--sealed" ? DeliveryForm::sealed
                                                        : DeliveryForm::imagesOnly;
            if (!setForm(form)) {
                std::cerr << "choose one of --plain, --sealed and --images-only\n";
                return std::nullopt;
            }
        } else if (a == "--base-url") {
            options.baseUrl = value();
            if (!options.baseUrl || options.baseUrl->empty()) {
                std::cerr << "--base-url takes a URL\n";
                return std::nullopt;
            }
        } else if (a == "--host-dictionary") {
            options.hostDictionary = value();
            if (!options.hostDictionary) {
                std::cerr << "--host-dictionary takes a file\n";
                return std::nullopt;
            }
        } else if (a == "--fault") {
            const auto spec = value();
            try {
                if (!spec) throw devserver::DevServerError("--fault takes ENDPOINT=SPEC");
                devserver::parseEndpointFault(*spec);
                options.faults.push_back(*spec);
            } catch (const devserver::DevServerError& e) {
                std::cerr << e.what() << "\n";
                return std::nullopt;
            }
        } else if (a == "--camera") {
            const auto choice = value();
            if (choice && *choice == "drawn") {
                options.drawn = true;
            } else if (const auto photo = choice ? photo::parsePhotoChoice(*choice) : std::nullopt) {
                options.photo = *photo;
            } else {
                options.camera = choice ? CameraSettings::parse(*choice) : std::nullopt;
                if (!options.camera) {
                    std::cerr << "--camera takes photo:PATH, drawn, v4l2, v4l2:DEVICE or replay:PATH\n";
                    return std::nullopt;
                }
            }
        } else if (a == "--scenario") {
            const auto name = value();
            const auto scenario = name ? photo::parseScenario(*name) : std::nullopt;
            if (!scenario) {
                std::cerr << "--scenario takes cooperative, wrong-way, leaves, still-photo, screen-replay, "
                             "two-faces or dark-room\n";
                return std::nullopt;
            }
            options.scenario = *scenario;
            scenarioGiven = true;
        } else if (a == "--seed") {
            const auto text = value();
            char* end = nullptr;
            const unsigned long long seed = text ? std::strtoull(text->c_str(), &end, 10) : 0;
            if (!text || text->empty() || end == text->c_str() || *end != '\0') {
                std::cerr << "--seed takes a whole number\n";
                return std::nullopt;
            }
            options.seed = seed;
            seedGiven = true;
        } else if (a == "--fps") {
            const auto text = value();
            char* end = nullptr;
            const double fps = text ? std::strtod(text->c_str(), &end) : 0;
            if (!text || end == text->c_str() || *end != '\0' || !(fps > 0 && fps <= 240)) {
                std::cerr << "--fps takes a number of frames per second (up to 240)\n";
                return std::nullopt;
            }
            options.frameRate = fps;
        } else if (a == "--rotate") {
            const auto text = value();
            options.rotation = text ? CameraSettings::parseRotation(*text) : std::nullopt;
            if (!options.rotation) {
                std::cerr << "--rotate takes 0, 90, -90 or 180\n";
                return std::nullopt;
            }
        } else if (a == "--real-time") {
            options.realTime = true;
        } else if (a == "--full") {
            options.fullImages = true;
        } else if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            std::exit(0);
        } else {
            std::cerr << "unknown option " << a << "\n";
            return std::nullopt;
        }
    }
    if (options.baseUrl && !options.faults.empty()) {
        std::cerr << "--fault applies to the in-process service; give a running one its own --fault\n";
        return std::nullopt;
    }
    const bool photoOnly = scenarioGiven || seedGiven;
    if (options.drawn && options.camera) {
        std::cerr << "choose one --camera\n";
        return std::nullopt;
    }
    if (photoOnly && (options.drawn || options.camera)) {
        std::cerr << "--scenario and --seed go with the animated photograph (--camera photo:PATH)\n";
        return std::nullopt;
    }
    if (options.realTime && !options.drawn) {
        std::cerr << "--real-time goes with --camera drawn (every other camera runs in real time)\n";
        return std::nullopt;
    }
    if (options.rotation && !options.camera) {
        std::cerr << "--rotate goes with --camera v4l2 or replay:PATH\n";
        return std::nullopt;
    }
    if (options.frameRate && options.drawn) {
        std::cerr << "--fps does not go with --camera drawn\n";
        return std::nullopt;
    }
    if (!options.drawn) options.realTime = true;  // a camera delivers in real time
    if (options.camera) {
        if (options.frameRate) options.camera->frameRate = *options.frameRate;
        if (options.rotation) options.camera->rotation = *options.rotation;
    }
    return options;
}

std::string cameraName(const DemoOptions& options) {
    if (options.drawn) return "scripted, a drawn face";
    if (!options.camera) {
        return "landmark engine on an animated photograph of " + options.photo.string() + ", " +
               std::string(photo::scenarioName(options.scenario)) + " user (seed " + std::to_string(options.seed) + ")";
    }
    if (options.camera->replayPath) return "landmark engine on a replay of " + *options.camera->replayPath;
    return "landmark engine on webcam " + options.camera->devicePath.value_or("(the first)");
}

// ---- printing ----

std::mutex printLock;

void say(const std::string& line) {
    std::lock_guard guard(printLock);
    std::cout << line << '\n' << std::flush;
}

// ---- configuration ----

/// The host dictionary: the file's object (or an empty one), then the demo's own entries.
std::optional<Value> hostDictionary(const DemoOptions& options, const std::string& baseUrl) {
    Value dict = Value::object();
    if (options.hostDictionary) {
        std::ifstream in(*options.hostDictionary, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto parsed = in ? parseJson(text) : std::nullopt;
        if (!parsed || !parsed->is_object()) {
            std::cerr << *options.hostDictionary << ": not a readable JSON object\n";
            return std::nullopt;
        }
        dict = std::move(*parsed);
    }
    dict["baseUrl"] = baseUrl;
    if (!dict.contains("subjectId")) dict["subjectId"] = "demo-subject-1";
    if (options.mode) dict["livenessMode"] = *options.mode;
    if (options.form) {
        dict["responseEncryption"] = *options.form == DeliveryForm::sealed;
        if (*options.form != DeliveryForm::sealed) dict["returnImagesOnly"] = *options.form == DeliveryForm::imagesOnly;
    }
    return dict;
}

// ---- the session ----

/// Runs the loop until the predicate holds or nothing more can happen; whether it held.
using LoopRunner = std::function<bool(const std::function<bool()>& done)>;

/// One session from begin() to its result, on `loop`. Prints the screen as it changes;
/// `summary` adds to the last line.
template <class Session>
std::vector<KestrovanResult> runSession(MainLoop& loop, const LoopRunner& runUntil, Session& session,
                                        const std::function<std::string()>& summary) {
    LivenessController& controller = session.controller();

    const LoopTime t0 = loop.steadyNow();
    const auto stamp = [&loop, t0] {
        char text[32];
        std::snprintf(text, sizeof text, "%7.3f s", std::chrono::duration<double>(loop.steadyNow() - t0).count());
        return std::string(text);
    };

    // What the capture screen would draw. Published values tell their observers before
    // they store the new value, so get() still gives the old one.
    std::vector<Subscription> watch;
    watch.push_back(controller.phase.subscribe([&](const LivenessController::Phase& p) {
        if (p != controller.phase.get()) say(stamp() + "  phase  " + std::string(phaseName(p)));
    }));
    watch.push_back(controller.big.subscribe([&](const std::string& text) {
        if (text != controller.big.get()) say(stamp() + "    big  " + text);
    }));
    watch.push_back(controller.hint.subscribe([&](const std::string& text) {
        if (text != controller.hint.get() && !text.empty()) say(stamp() + "   hint  " + text);
    }));
    watch.push_back(controller.dir.subscribe([&](const std::optional<std::string>& dir) {
        if (dir && dir != controller.dir.get()) say(stamp() + "  arrow  " + *dir);
    }));
    watch.push_back(controller.flashColor.subscribe([&](const std::optional<Color>& c) {
        if (!c) return;
        char text[64];
        std::snprintf(text, sizeof text, "  flash  rgb(%.2f, %.2f, %.2f)", c->red, c->green, c->blue);
        say(stamp() + text);
    }));
    watch.push_back(controller.passTick.subscribe([&](const std::int64_t& n) {
        if (n > controller.passTick.get()) say(stamp() + "         action passed");
    }));
    watch.push_back(controller.failTick.subscribe([&](const std::int64_t& n) {
        if (n > controller.failTick.get()) say(stamp() + "         attempt failed");
    }));

    session.begin();
    if (!runUntil([&] { return !session.results().empty(); })) say(stamp() + "  the session ended without a result");
    // A little longer, so that a second result (there must be none) would show.
    runUntil([&, until = loop.steadyNow() + 1s] { return loop.steadyNow() >= until; });
    session.end();
    say(stamp() + "  session over: " + std::to_string(session.results().size()) + " result(s)" + summary());
    return session.results();
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = parseArguments(argc, argv);
    if (!options) {
        std::cerr << kUsage;
        return 2;
    }

    try {
        // The main loop. A virtual one first: the in-process service waits in its time.
        std::optional<VirtualLoop> virtualLoop;
        if (!options->realTime) virtualLoop.emplace();

        // 1. The service. Without --base-url it runs here; the opener holds the same keys as a
        //    `kv-devserver serve` started with its defaults, so it also serves an outside one.
        devserver::DevServerOptions serverOptions;
        serverOptions.accessLog = [](const std::string& line) {
            if (line.find("/v1/clientlog") == std::string::npos) say("         service  " + line);
        };
        if (virtualLoop) serverOptions.delaySleeper = virtualLoop->offLoopSleeper();
        devserver::DevServer server(serverOptions);
        for (const std::string& spec : options->faults) {
            const auto [endpoint, fault] = devserver::parseEndpointFault(spec);
            server.setFault(endpoint, fault);
        }
        std::string baseUrl;
        if (options->baseUrl) {
            baseUrl = *options->baseUrl;
        } else {
            server.start();
            baseUrl = server.baseUrl();
        }

        // 2. The configuration, as a dictionary host would give it.
        const auto dict = hostDictionary(*options, baseUrl);
        if (!dict) return 2;
        KestrovanConfig config = DictionaryBridge::config(*dict);
        configureLocalization(config);  // the public screen does this when it is created
        const DeliveryForm form = deliveryFormFor(config);
        say("KestrovanLive session demo");
        say("  service      " + baseUrl + (options->baseUrl ? "" : " (in this process)"));
        say("  mode         " + std::string(config.livenessMode() == LivenessMode::active ? "active" : "passive"));
        say("  result form  " + std::string(examples::formName(form)));
        for (const std::string& spec : options->faults) say("  fault        " + spec);
        say("  camera       " + cameraName(*options));
        say("  time         " + std::string(options->realTime ? "real" : "virtual") + "\n");

        // 3. The session. Its watchdog ends it within 90 s of loop time. A virtual loop holds
        //    time still only while an HTTP transfer is worked on in real time, and each of the
        //    session's few transfers has a real-time limit of its own (at most 5 minutes
        //    there), so the session always ends with its result: the real-time cap only
        //    guards against a hang.
        std::vector<KestrovanResult> results;
        const auto gestures = [](demo::SimulatedSession& session) {
            return [&session] { return ", " + std::to_string(session.user().gesturesPerformed()) + " gesture(s) performed"; };
        };
        if (virtualLoop) {
            VirtualLoop& loop = *virtualLoop;
            demo::SimulatedSession::Options sessionOptions;
            sessionOptions.clipClock = [&loop] { return std::chrono::duration<double>(loop.elapsed()).count(); };
            demo::SimulatedSession session(loop, std::move(config), sessionOptions);
            results = runSession(
                loop, [&loop](const std::function<bool()>& done) { return loop.runUntil(done, 120s, 1h); }, session,
                gestures(session));
            // Delays of the service still running end in virtual time, and the calls they hold.
            loop.runUntil([&loop] { return loop.parkedThreads() == 0 && loop.externalWork() == 0; }, 120s, 10s);
        } else if (!options->drawn && !options->camera) {
            RunLoop loop;
            photo::PhotoSession::Options photoOptions;
            photoOptions.photo = options->photo;
            photoOptions.scenario = options->scenario;
            photoOptions.seed = options->seed;
            photoOptions.frameRate = options->frameRate.value_or(30);
            photo::PhotoSession session(loop, std::move(config), std::move(photoOptions));
            results = runSession(
                loop, [&loop](const std::function<bool()>& done) { return loop.runUntil(done, 120s); }, session,
                [&session] {
                    return ", " + std::to_string(session.user().gestures()) + " gesture(s) performed, " +
                           std::to_string(session.cameraIo().framesDrawn()) + " frame(s) drawn (" +
                           std::to_string(session.cameraIo().framesSkipped()) + " skipped), " +
                           session.controller().camera().cameraInfo().dump();
                });
        } else if (options->camera) {
            RunLoop loop;
            demo::CameraSession session(loop, std::move(config), *options->camera,
                                        [](const std::string& text) { say("         camera   " + text); });
            results = runSession(
                loop, [&loop](const std::function<bool()>& done) { return loop.runUntil(done, 120s); }, session,
                [&session] {
                    const FaceCamera& camera = session.controller().camera();
                    return ", " + std::to_string(camera.framesDelivered()) + " camera frame(s), " +
                           camera.cameraInfo().dump();
                });
        } else {
            RunLoop loop;
            demo::SimulatedSession session(loop, std::move(config));
            results = runSession(
                loop, [&loop](const std::function<bool()>& done) { return loop.runUntil(done, 120s); }, session,
                gestures(session));
        }

        // 4. The result.
        if (results.size() == 1) {
            const examples::ResultReport report = examples::reportResult(results.front(), form, server);
            for (const std::string& block : report.printed(options->fullImages)) say(block);
        }
        if (!options->baseUrl) {
            if (const auto verdict = examples::serviceVerdict(server)) {
                say(examples::titledJson("the service's verdict", *verdict, false));
            }
        }

        return results.size() == 1 ? 0 : 1;
    } catch (const photo::PhotoFaceError& e) {
        std::cerr << "kv_session_demo: " << e.what() << "\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "kv_session_demo: " << e.what() << "\n";
        return 1;
    }
}
