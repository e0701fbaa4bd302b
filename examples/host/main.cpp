// KestrovanLive reference host: the public screen full screen for one whole session, as a
// Qt Quick application presents it.
//
//   kv_reference_host [--host-dictionary FILE] [--base-url URL] [--camera auto|photo[:PATH]|v4l2[:DEVICE]|replay:PATH]
//           [--scenario NAME] [--seed N] [--location nmea:FILE|desktop] [--strip-dir DIR] ...   (try --help)
//
// What a host does, step by step:
//  1. A verification service: the reference service started in this process on loopback,
//     or a running one (--base-url).
//  2. Its identity in the host bundle: identifier, name, and the location usage description
//     when the configuration asks for the location.
//  3. The configuration: the host dictionary (a JSON file, or an empty one) through the
//     dictionary bridge, with the service's base URL.
//  4. The camera: this machine's webcam, or else a person animated from a photograph in
//     front of the landmark engine, who reads the screen, does what it asks and presses
//     the gates' buttons.
//  5. KestrovanLiveness full screen; without a display, in an X server of the host's own.
//  6. The one result: shown, printed, and for a sealed result opened with the service's
//     keys; the picture strip of the session and its log are written.
//
// Exit status: 0 when exactly one result was delivered, 1 otherwise, 2 on bad usage.

#include "examples/common/ResultReport.h"
#include "examples/host/HostCamera.h"
#include "examples/host/HostOptions.h"
#include "examples/host/ReferenceHost.h"
#include "examples/host/XvfbServer.h"
#include "examples/photo/PhotoFace.h"
#include "examples/photo/PhotoPerson.h"

#include "KestrovanLive/platform/host/HostBundle.h"
#include "KestrovanLive/platform/host/MemoryBundle.h"
#include "KestrovanLive/platform/http/HttpSession.h"
#include "KestrovanLive/platform/landmarks/LandmarkModelError.h"
#include "KestrovanLive/platform/value/Value.h"
#include "KestrovanLive/screens/qt/QtLocationProvider.h"
#include "KestrovanLive/session/ResultDelivery.h"
#include "KestrovanLive/shared/DictionaryBridge.h"
#include "tools/devserver/lib/DevServer.h"

#include <QGuiApplication>
#include <QLocale>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

using namespace kestrovan;

namespace {

constexpr const char* kIdentifier = "com.kestrovan.referencehost";
constexpr const char* kName = "KestrovanLive Reference Host";
constexpr const char* kLocationUse = "The check records where it is taken, as the service asks.";

std::mutex printLock;

void say(const std::string& line) {
    std::lock_guard guard(printLock);
    std::cout << line << '\n' << std::flush;
}


/// Sets `name` to `value` unless the caller's environment already says.
void setDefault(const char* name, const char* value) { ::setenv(name, value, 0); }

/// The host dictionary: the file's object (or an empty one), the service, a subject.
std::optional<Value> hostDictionary(const host::HostOptions& options, const std::string& baseUrl) {
    Value dict = Value::object();
    if (options.hostDictionary) {
        std::ifstream in(*options.hostDictionary, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto parsed = in || in.eof() ? parseJson(text) : std::nullopt;
        if (!parsed || !parsed->is_object()) {
            std::cerr << options.hostDictionary->string() << ": not a readable JSON object\n";
            return std::nullopt;
        }
        dict = std::move(*parsed);
    }
    dict["baseUrl"] = baseUrl;
    if (!dict.contains("subjectId")) dict["subjectId"] = "host-subject-1";
    return dict;
}

/// The host's bundle: who it is, and why it uses the location when it does.
std::shared_ptr<MemoryBundle> hostBundle(bool usesLocation) {
    auto bundle = std::make_shared<MemoryBundle>(kIdentifier);
    bundle->setInfoValue("CFBundleName", Value(kName));
    if (usesLocation) bundle->setInfoValue("NSLocationWhenInUseUsageDescription", Value(kLocationUse));
    std::vector<std::string> languages;
    for (const QString& tag : QLocale::system().uiLanguages()) languages.push_back(tag.toStdString());
    bundle->setPreferredLocalizations(std::move(languages));
    return bundle;
}

}  // namespace

int main(int argc, char** argv) {
    const host::ParsedOptions parsed = host::parseHostOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (parsed.help) {
        std::cout << host::hostUsage;
        return 0;
    }
    if (!parsed.options) {
        std::cerr << parsed.error << "\n" << host::hostUsage;
        return 2;
    }
    const host::HostOptions& options = *parsed.options;

    try {
        // Without a display, a real X server of our own: the screens render every frame.
        std::optional<host::XvfbServer> xvfb;
        if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
            host::XvfbServer::Options xvfbOptions;
            if (options.windowSize) std::tie(xvfbOptions.width, xvfbOptions.height) = *options.windowSize;
            xvfb.emplace(xvfbOptions);
            ::setenv("DISPLAY", xvfb->display().c_str(), 1);
            ::setenv("QT_QPA_PLATFORM", "xcb", 1);
            setDefault("LIBGL_ALWAYS_SOFTWARE", "1");
            setDefault("QSG_RHI_BACKEND", "opengl");
        }
        QGuiApplication app(argc, argv);
        QGuiApplication::setApplicationName(QString::fromLatin1(kName));
        QGuiApplication::setOrganizationDomain(QStringLiteral("kestrovan.com"));
        QGuiApplication::setDesktopFileName(QString::fromLatin1(kIdentifier));

        // 1. The service. The opener holds the keys of a `kv-devserver serve` started with
        //    its defaults, so it also opens what is sealed for an outside one.
        devserver::DevServerOptions serverOptions;
        serverOptions.accessLog = [](const std::string& line) {
            if (line.find("/v1/clientlog") == std::string::npos) say("         service  " + line);
        };
        devserver::DevServer server(serverOptions);
        std::string baseUrl;
        if (options.baseUrl) {
            baseUrl = *options.baseUrl;
        } else {
            server.start();
            baseUrl = server.baseUrl();
        }

        // 2 and 3. The configuration asks whether the location is used; the bundle goes in
        //    first, since the bridge looks the partner logo up in it.
        auto dict = hostDictionary(options, baseUrl);
        if (!dict) return 2;
        const bool usesLocation = DictionaryBridge::config(*dict).requireLocation();
        HostBundle::setMain(hostBundle(usesLocation));
        const KestrovanConfig config = DictionaryBridge::config(*dict);

        // 4. The camera.
        host::CameraChoice camera = options.camera;
        if (camera.kind == host::CameraChoice::Kind::automatic) {
            if (const auto webcam = host::usableWebcam()) {
                camera.kind = host::CameraChoice::Kind::device;
                camera.settings.devicePath = *webcam;
            } else {
                camera.kind = host::CameraChoice::Kind::photo;
            }
        }
        std::unique_ptr<photo::PhotoPerson> person;
        std::string cameraName;
        if (camera.kind == host::CameraChoice::Kind::photo) {
            const std::filesystem::path photo = camera.photo.value_or(KV_DEFAULT_PHOTO);
            person = std::make_unique<photo::PhotoPerson>(photo::PhotoPerson::Options{
                .photo = photo, .scenario = options.scenario, .seed = options.seed, .frameRate = 30, .model = nullptr});
            cameraName = "landmark engine on an animated photograph of " + photo.filename().string() + ", " +
                         std::string(photo::scenarioName(options.scenario)) + " user";
        } else if (camera.settings.replayPath) {
            cameraName = "landmark engine on a replay of " + *camera.settings.replayPath;
        } else {
            cameraName = "landmark engine on webcam " + camera.settings.devicePath.value_or("(the first)");
        }
        std::shared_ptr<LocationProvider> location;
        const std::string locationChoice = options.location.value_or(person ? "nmea:" KV_HOST_NMEA_LOG : "desktop");
        if (locationChoice.starts_with("nmea:")) {
            location = std::make_shared<QtLocationProvider>(
                QtLocationProvider::nmeaLog(QString::fromStdString(locationChoice.substr(5)), 5));
        }

        const DeliveryForm form = deliveryFormFor(config);
        say("KestrovanLive reference host");
        say("  identity     " + std::string(kIdentifier) + " (" + kName + ")");
        say("  service      " + baseUrl + (options.baseUrl ? "" : " (in this process)"));
        say("  mode         " + std::string(config.livenessMode() == LivenessMode::active ? "active" : "passive"));
        say("  result form  " + std::string(examples::formName(form)));
        say("  gates        " + std::string(config.showConsentScreen() ? "consent" : "no consent") + ", " +
            (usesLocation ? "location (" + locationChoice + ")" : std::string("no location")));
        say("  camera       " + cameraName);
        say("  display      " + (xvfb ? xvfb->display() + " (Xvfb started by the host)"
                                      : std::string(std::getenv("WAYLAND_DISPLAY") ? "Wayland" : "X11 ") +
                                            (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "")) + "\n");

        // 5. The screen, full screen, for one session.
        Value identity = {{"identifier", kIdentifier}, {"name", kName}};
        if (usesLocation) identity["NSLocationWhenInUseUsageDescription"] = kLocationUse;
        host::ReferenceHost referenceHost(host::ReferenceHost::Setup{
            .config = config,
            .dictionary = *dict,
            .identity = identity,
            .baseUrl = baseUrl,
            .cameraName = cameraName,
            .camera = camera.settings,
            .person = person.get(),
            .location = location,
            .opener = &server,
            .serviceInProcess = !options.baseUrl,
            .options = options,
            .say = say,
        });
        QObject::connect(&referenceHost, &host::ReferenceHost::finished, &app, &QCoreApplication::quit);
        referenceHost.show();
        app.exec();

        // 6. The result.
        const auto& results = referenceHost.results();
        std::string summary = "\nsession over: " + std::to_string(results.size()) + " result(s)";
        if (referenceHost.cancelled()) summary += ", the user left";
        if (person && person->user()) summary += ", " + std::to_string(person->user()->gestures()) + " gesture(s) performed";
        if (person) summary += ", " + std::to_string(person->cameraIo().framesDrawn()) + " frame(s) drawn";
        say(summary);
        if (results.size() == 1) {
            const examples::ResultReport report = examples::reportResult(results.front(), form, server);
            for (const std::string& block : report.printed(options.fullImages)) say(block);
        }
        if (!options.baseUrl) {
            if (const auto verdict = examples::serviceVerdict(server)) {
                say(examples::titledJson("the service's verdict", *verdict, false));
            }
        }
        say("");
        if (referenceHost.stripFile()) say("picture strip  " + std::filesystem::absolute(*referenceHost.stripFile()).string());
        if (referenceHost.logFile()) say("session log    " + std::filesystem::absolute(*referenceHost.logFile()).string());

        // Idle keep-alive connections would hold the service's shutdown until they time out.
        HttpSession::closeIdleConnections();
        return results.size() == 1 ? 0 : 1;
    } catch (const photo::PhotoFaceError& e) {
        std::cerr << "kv_reference_host: " << e.what() << "\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "kv_reference_host: " << e.what() << "\n";
        return 1;
    }
}
