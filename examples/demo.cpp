// KestrovanLive demo: what the library does so far, end to end on this machine.
//
//   kv_demo [host-dictionary.json]
//
// 1. Turns a host's key-value configuration (the file, or a built-in example) into a
//    KestrovanConfig and prints what the session will use.
// 2. Resolves a few screen texts in the configured language and in French.
// 3. Grabs a proof frame from a synthetic 1080x1920 camera frame: crop and scale to the
//    selfie size, JPEG, base64; samples the face brightness and a grey thumbnail.
// 4. Runs the session's race shape in virtual time: a flow of 60 ms ticks against the
//    90 s watchdog, once where the flow finishes and once where the watchdog fires.
// 5. Builds the result dictionary a dictionary host would receive.

#include "KestrovanLive/platform/image/Bitmap.h"
#include "KestrovanLive/platform/image/CropAndScale.h"
#include "KestrovanLive/platform/image/FaceLuma.h"
#include "KestrovanLive/platform/image/GreyThumbnail.h"
#include "KestrovanLive/platform/image/Jpeg.h"
#include "KestrovanLive/platform/runtime/Sleep.h"
#include "KestrovanLive/platform/runtime/TaskGroup.h"
#include "KestrovanLive/platform/runtime/TaskHandle.h"
#include "KestrovanLive/platform/runtime/VirtualLoop.h"
#include "KestrovanLive/platform/value/Base64.h"
#include "KestrovanLive/platform/value/Value.h"
#include "KestrovanLive/shared/DictionaryBridge.h"
#include "KestrovanLive/shared/FrameProof.h"
#include "KestrovanLive/shared/KestrovanError.h"
#include "KestrovanLive/shared/KestrovanResult.h"
#include "KestrovanLive/shared/Localization.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

using namespace kestrovan;
using namespace std::chrono_literals;

namespace {

constexpr const char* kExampleHost = R"({
  "baseUrl": "https://verify.example.test/",
  "subjectId": "subject-42",
  "livenessMode": "Active",
  "actionCount": 2,
  "partnerName": "  Example Bank ",
  "showConsentScreen": true,
  "brandColor": "#1A2B3C",
  "language": "en_GB",
  "strings": {"hold_still": "Stay right there", "ignored": 7},
  "integratorPublicKeyB64": "-----BEGIN PUBLIC KEY-----\n  MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE\n-----END PUBLIC KEY-----\n"
})";

void section(const char* title) { std::printf("\n== %s\n", title); }

// A camera-like frame: a warm face-coloured ellipse on a darker background.
Bitmap syntheticFrame(int w, int h) {
    auto frame = Bitmap::create(w, h, [&](std::uint8_t* data, std::size_t stride) {
        for (int y = 0; y < h; ++y) {
            std::uint8_t* row = data + static_cast<std::size_t>(y) * stride;
            for (int x = 0; x < w; ++x) {
                const double dx = (x - w * 0.5) / (w * 0.3), dy = (y - h * 0.46) / (h * 0.4);
                const bool face = dx * dx + dy * dy <= 1.0;
                row[4 * x + 0] = face ? 120 : 40;                               // blue
                row[4 * x + 1] = face ? 150 : static_cast<std::uint8_t>(40 + y % 32);  // green
                row[4 * x + 2] = face ? 200 : 50;                               // red
                row[4 * x + 3] = 255;
            }
        }
        return true;
    });
    return *frame;
}

// The shape of a session task: the flow races a 90 s watchdog; the first result wins.
Task<bool> sessionRace(int flowTicks) {
    auto group = co_await TaskGroup<bool>::open();
    group.add([flowTicks]() -> Task<bool> {
        try {
            for (int i = 0; i < flowTicks; ++i) co_await sleepFor(60ms);
        } catch (const Cancelled&) {
        }
        co_return true;
    });
    group.add([]() -> Task<bool> {
        try {
            co_await sleepFor(90s);
        } catch (const Cancelled&) {
        }
        co_return false;
    });
    const bool flowFirst = (co_await group.next()).value_or(false);
    group.cancelAll();
    co_await group.join();
    co_return flowFirst;
}

}  // namespace

int main(int argc, char** argv) {
    std::string hostText = kExampleHost;
    if (argc > 1) {
        std::ifstream in(argv[1], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "kv_demo: cannot read %s\n", argv[1]);
            return 2;
        }
        hostText.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const auto host = parseJson(hostText);
    if (!host) {
        std::fprintf(stderr, "kv_demo: the host dictionary is not JSON\n");
        return 2;
    }

    section("1. Configuration from the host dictionary");
    const KestrovanConfig config = DictionaryBridge::config(*host);
    std::printf("baseURL            %s\n", config.baseURL().c_str());
    std::printf("subjectId          %s\n", config.subjectId().c_str());
    std::printf("livenessMode       %s\n", config.livenessMode() == LivenessMode::active ? "active" : "passive");
    std::printf("actionCount        %lld\n", static_cast<long long>(config.actionCount()));
    std::printf("showsConsentNotice %s\n", config.showsConsentNotice() ? "true" : "false");
    std::printf("brandColor         (%.3f, %.3f, %.3f)\n", config.brandColor().red, config.brandColor().green,
                config.brandColor().blue);
    if (const auto& security = config.security()) {
        std::printf("result protection  on, key source %s, integrator key %zu base64 characters\n",
                    std::string(rawValue(security->publicKeySource)).c_str(),
                    security->integratorPublicKeyB64.value_or("").size());
    }

    section("2. Texts");
    configureLocalization(config);
    for (const char* key : {"position_title", "hold_still", "act_turn_left", "no_such_key"}) {
        std::printf("%-16s %s\n", key, localized(key).c_str());
    }
    Value french = *host;
    french["language"] = "fr-CA";
    configureLocalization(DictionaryBridge::config(french));
    std::printf("%-16s %s\n", "position_title", localized("position_title").c_str());
    std::printf("%-16s %s\n", "try_again_with", localized("try_again_with").c_str());

    section("3. A proof frame");
    const Bitmap frame = syntheticFrame(1080, 1920);
    const FrameSpec& spec = config.selfieSpec();
    const Bitmap scaled = cropAndScale(frame, spec.width(), spec.height());
    const auto jpeg = encodeJpeg(scaled, spec.quality());
    if (!jpeg) {
        std::fprintf(stderr, "kv_demo: JPEG encoding failed\n");
        return 1;
    }
    const FrameProof selfie(base64Encode(*jpeg), std::nullopt);
    std::printf("camera frame       %dx%d\n", frame.width(), frame.height());
    std::printf("selfie             %dx%d, quality %.2f, %zu JPEG bytes, %zu base64 characters\n",
                scaled.width(), scaled.height(), spec.quality(), jpeg->size(), selfie.imageB64().size());
    std::printf("face brightness    %.1f of 255\n", sampleFaceLuma(frame));
    if (const auto thumb = greyThumbnail(frame, 48, 48)) {
        std::printf("48x48 thumbnail    centre %d, corner %d\n", thumb->at(24, 22), thumb->at(0, 0));
    }

    section("4. The session race in virtual time");
    for (int ticks : {500, 2000}) {
        VirtualLoop loop;
        const bool flowFirst = runTask(loop, sessionRace(ticks));
        std::printf("flow of %4d ticks: %-13s after %.2f s of virtual time\n", ticks,
                    flowFirst ? "flow finished" : "watchdog fired",
                    std::chrono::duration<double>(loop.elapsed()).count());
    }

    section("5. The result a dictionary host receives");
    const KestrovanResult result("error", false, std::nullopt, std::nullopt, {}, KestrovanError::timeout,
                                 std::nullopt, std::nullopt, std::nullopt, std::nullopt, config.subjectId(),
                                 std::nullopt);
    std::printf("%s\n", toJson(DictionaryBridge::resultDict(result)).c_str());
    return 0;
}
