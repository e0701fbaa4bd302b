// Cost of a whole liveness session and of the two heavy steps of its ending: the echo
// re-encoding of the frames handed to the host, and the sealed delivery.
//
// BM_ActiveSession runs one active session per iteration in virtual time against the
// in-process reference service, with the simulated user of the examples. Its CPU time is
// the main thread's (controller, camera fake, user, JPEG work); the /process variant adds
// every other thread (HTTP worker and the service). Counters: peak_heap_MiB, the highest
// heap use during a session above the use before it (mallinfo2, sampled between loop
// jobs); maxrss_MiB, the process's resident high-water mark; virtual_s, the session's
// length in virtual time; frames_drawn and user_draw_ms, what drawing the simulated
// user's camera frames took of the main thread's time (not the SDK's cost).

#include "CameraFrames.h"
#include "../examples/SimulatedSession.h"

#include "KestrovanLive/platform/image/CropAndScale.h"
#include "KestrovanLive/platform/image/Jpeg.h"
#include "KestrovanLive/platform/random/ScriptedRandom.h"
#include "KestrovanLive/platform/runtime/VirtualLoop.h"
#include "KestrovanLive/platform/value/Base64.h"
#include "KestrovanLive/service/OpenSslHandles.h"
#include "KestrovanLive/service/ResolvedEncKey.h"
#include "KestrovanLive/session/EchoReencoding.h"
#include "KestrovanLive/session/ResultDelivery.h"
#include "KestrovanLive/session/ResultPayload.h"
#include "KestrovanLive/shared/DictionaryBridge.h"
#include "KestrovanLive/shared/FrameSpec.h"
#include "tools/devserver/lib/DevServer.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <malloc.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace kestrovan;
using namespace std::chrono_literals;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "bench setup failed: %s\n", what);
    std::abort();
}

// ---- a whole session ----

/// The reference service, started once for every session of the run.
devserver::DevServer& service() {
    static devserver::DevServer server([] {
        devserver::DevServerOptions options;
        options.maxRecordedRequests = 50;  // a long run must not keep every request body
        return options;
    }());
    static const int port = server.start();
    (void)port;
    return server;
}

/// Heap bytes in use (arena and mmapped blocks).
double heapBytes() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

double maxRssMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB on Linux
}

/// The dictionary host's default configuration: active, sealed, illumination, submission.
KestrovanConfig sessionConfig(const std::string& baseUrl) {
    Value dict = Value::object();
    dict["baseUrl"] = baseUrl;
    dict["subjectId"] = "bench-subject";
    return DictionaryBridge::config(dict);
}

void BM_ActiveSession(benchmark::State& state) {
    const std::string baseUrl = service().baseUrl();
    double peakSum = 0;
    double virtualSum = 0;
    double drawnSum = 0;
    double drawSum = 0;
    std::int64_t sessions = 0;
    for (auto _ : state) {
        const double before = heapBytes();
        double peak = before;
        {
            VirtualLoop loop;
            demo::SimulatedSession::Options options;
            options.random = std::make_shared<SeededRandom>(7);  // the same plan every time
            options.clipClock = [&loop] { return std::chrono::duration<double>(loop.elapsed()).count(); };
            demo::SimulatedSession session(loop, sessionConfig(baseUrl), options);
            session.begin();
            int calls = 0;
            const bool done = loop.runUntil(
                [&] {
                    if (++calls % 16 == 0) peak = std::max(peak, heapBytes());
                    return !session.results().empty();
                },
                120s, 30s);
            if (!done || session.results().size() != 1 || session.results()[0].outcome() != "captured") {
                state.SkipWithError("the session did not end with one captured result");
                break;
            }
            virtualSum += std::chrono::duration<double>(loop.elapsed()).count();
            drawnSum += static_cast<double>(session.user().renderer().framesDrawn());
            drawSum += session.user().renderer().drawTime().count();
            session.end();
        }
        peakSum += peak - before;
        ++sessions;
    }
    if (sessions > 0) {
        const auto n = static_cast<double>(sessions);
        state.counters["peak_heap_MiB"] = peakSum / n / (1024.0 * 1024.0);
        state.counters["virtual_s"] = virtualSum / n;
        state.counters["frames_drawn"] = drawnSum / n;
        state.counters["user_draw_ms"] = drawSum / n * 1000;
    }
    state.counters["maxrss_MiB"] = maxRssMiB();
}
BENCHMARK(BM_ActiveSession)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ActiveSession)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// ---- echo re-encoding ----

std::string jpegB64(const Bitmap& image, double quality) {
    const auto jpeg = encodeJpeg(image, quality);
    if (!jpeg) fail("encodeJpeg");
    return base64Encode(*jpeg);
}

/// Eight action frames as the camera hands them over: 480 x 640 at 0.7.
const std::vector<std::string>& actionFrames() {
    static const std::vector<std::string> frames = [] {
        std::vector<std::string> out;
        for (unsigned k = 0; k < 8; ++k) out.push_back(jpegB64(bench::cameraFrame(480, 640, 100 + k), 0.7));
        return out;
    }();
    return frames;
}

void BM_EchoReencode8(benchmark::State& state) {
    const FrameSpec echoSpec(360, 480, 0.6);
    std::size_t bytesIn = 0;
    for (const auto& f : actionFrames()) bytesIn += f.size();
    for (auto _ : state) benchmark::DoNotOptimize(echoReencode(actionFrames(), echoSpec));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytesIn));
}
BENCHMARK(BM_EchoReencode8)->Unit(benchmark::kMillisecond);

// The same frames the way they were re-encoded before: full decode, cv::resize (INTER_AREA,
// OpenCV's general path for the 3/4 ratio), encode.
void BM_EchoReencode8OpenCvResize(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<std::string> out;
        for (const auto& frame : actionFrames()) {
            const auto image = decodeJpeg(*base64Decode(frame));
            const cv::Mat source(image->height(), image->width(), CV_8UC4, const_cast<std::uint8_t*>(image->data()),
                                 image->stride());
            auto scaled = Bitmap::create(360, 480, [&](std::uint8_t* px, std::size_t stride) {
                cv::Mat target(480, 360, CV_8UC4, px, stride);
                cv::resize(source, target, target.size(), 0.0, 0.0, cv::INTER_AREA);
                return true;
            });
            out.push_back(base64Encode(*encodeJpeg(*scaled, 0.6)));
        }
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_EchoReencode8OpenCvResize)->Unit(benchmark::kMillisecond);

// The steps of one frame's re-encoding alone: decode, shrink, encode.
void BM_EchoStepDecode(benchmark::State& state) {
    const Bytes jpeg = *base64Decode(actionFrames()[0]);
    for (auto _ : state) benchmark::DoNotOptimize(decodeJpeg(jpeg));
}
BENCHMARK(BM_EchoStepDecode)->Unit(benchmark::kMicrosecond);

void BM_EchoStepShrink(benchmark::State& state) {
    const Bitmap image = *decodeJpeg(*base64Decode(actionFrames()[0]));
    for (auto _ : state) benchmark::DoNotOptimize(cropAndScale(image, 360, 480));
}
BENCHMARK(BM_EchoStepShrink)->Unit(benchmark::kMicrosecond);

void BM_EchoStepEncode(benchmark::State& state) {
    const Bitmap image = cropAndScale(*decodeJpeg(*base64Decode(actionFrames()[0])), 360, 480);
    for (auto _ : state) benchmark::DoNotOptimize(encodeJpeg(image, 0.6));
}
BENCHMARK(BM_EchoStepEncode)->Unit(benchmark::kMicrosecond);

// ---- sealed delivery ----

ossl::Pkey generateKey(bool rsa) {
    EVP_PKEY* key = rsa ? EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(4096))
                        : EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    if (!key) fail("key generation");
    return ossl::Pkey(key);
}

std::string spkiB64(EVP_PKEY* key) {
    const int size = i2d_PUBKEY(key, nullptr);
    if (size <= 0) fail("i2d_PUBKEY");
    Bytes der(static_cast<std::size_t>(size));
    unsigned char* cursor = der.data();
    if (i2d_PUBKEY(key, &cursor) != size) fail("i2d_PUBKEY");
    return base64Encode(der);
}

/// The recipient key, made once outside the timed loop.
ResolvedEncKey recipient(bool rsa) {
    const ossl::Pkey key = generateKey(rsa);
    const std::string spki = spkiB64(key.get());
    return {keyFingerprint(spki), spki, std::string(rsa ? keyExchangeRsa : keyExchangeEcies), ""};
}

/// A verified result as the controller hands it to delivery: the selfie, six echoed frames
/// and the service's reply.
const KestrovanResult& verifiedResult() {
    static const KestrovanResult result = [] {
        std::vector<std::string> frames;
        for (unsigned k = 0; k < 6; ++k) frames.push_back(jpegB64(bench::cameraFrame(360, 480, 200 + k), 0.6));
        const std::string reply =
            R"({"request_id":"req_0123456789abcdef","session_id":"S","outcome":"live","score":0.92,"reasons":[],)"
            R"("checks":{"frames":"ok","signature":"ok","nonce":"ok"}})";
        return KestrovanResult("live", true, 92, jpegB64(bench::cameraFrame(540, 720, 300), 0.85), std::move(frames),
                               std::nullopt, reply, "standard", std::nullopt, std::nullopt, "bench-subject",
                               "req_0123456789abcdef");
    }();
    return result;
}

DeliveryInputs sealedInputs(bool rsa) {
    DeliveryInputs inputs;
    inputs.form = DeliveryForm::sealed;
    inputs.subjectId = "bench-subject";
    inputs.v2Key = recipient(rsa);
    inputs.payload.lastDevice = Value{{"platform", "linux"}, {"os", "Debian GNU/Linux"}, {"model", "bench"}};
    inputs.payload.lastNetwork = Value{{"online", true}, {"connection_type", "ethernet"}};
    return inputs;
}

void BM_DeliverySealed(benchmark::State& state, bool rsa) {
    const DeliveryInputs inputs = sealedInputs(rsa);
    const KestrovanResult& result = verifiedResult();
    for (auto _ : state) {
        const KestrovanResult delivered = deliveryResult(result, inputs);
        if (!delivered.encryptedPayload()) {
            state.SkipWithError("no envelope");
            break;
        }
        benchmark::DoNotOptimize(delivered.encryptedPayload()->data());
    }
}
BENCHMARK_CAPTURE(BM_DeliverySealed, Rsa4096, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DeliverySealed, EciesP256, false)->Unit(benchmark::kMicrosecond);

// The payload the sealed form seals, built as a value without the image texts...
void BM_SealedPayloadValue(benchmark::State& state) {
    const DeliveryInputs inputs = sealedInputs(false);
    for (auto _ : state) benchmark::DoNotOptimize(sealedPayload(verifiedResult(), inputs.payload));
}
BENCHMARK(BM_SealedPayloadValue)->Unit(benchmark::kMicrosecond);

// ... and the way it was made before: printed with every image, parsed to strip them,
// printed, then parsed again by the sealer (which printed it once more).
void BM_SealedPayloadThroughText(benchmark::State& state) {
    const DeliveryInputs inputs = sealedInputs(false);
    for (auto _ : state) {
        const std::string stripped = stripImagesFromJSON(*buildPayloadJSON(verifiedResult(), inputs.payload));
        benchmark::DoNotOptimize(toJson(*parseJson(stripped)));
    }
}
BENCHMARK(BM_SealedPayloadThroughText)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
