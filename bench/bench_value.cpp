// Base64 both ways, and the JSON texts of bodies that carry large base64 strings, beside
// the plain copy of the same bytes and nlohmann::json's own writer.
#include "KestrovanLive/platform/image/Jpeg.h"
#include "KestrovanLive/platform/value/Base64.h"
#include "KestrovanLive/platform/value/JsonWriter.h"
#include "KestrovanLive/platform/value/Value.h"
#include "KestrovanLive/service/ServiceReplies.h"
#include "CameraFrames.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace kestrovan;

// ---- base64 ----

/// A real JPEG, cut or padded to 100 kB (base64's cost depends only on the length).
const Bytes& jpeg100k() {
    static const Bytes bytes = [] {
        auto jpeg = encodeJpeg(bench::cameraFrame(540, 720), 0.95).value_or(Bytes{});
        jpeg.resize(100'000, 0);
        return jpeg;
    }();
    return bytes;
}

void BM_Base64Encode100k(benchmark::State& state) {
    for (auto _ : state) {
        auto text = base64Encode(jpeg100k());
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 100'000);
}
BENCHMARK(BM_Base64Encode100k)->Unit(benchmark::kMicrosecond);

void BM_Base64Decode100k(benchmark::State& state) {
    const std::string text = base64Encode(jpeg100k());
    for (auto _ : state) {
        auto bytes = base64Decode(text);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 100'000);
}
BENCHMARK(BM_Base64Decode100k)->Unit(benchmark::kMicrosecond);

// ---- JSON bodies with large base64 strings ----

/// A verify body as the client builds it: eight action frames of about 30 kB of base64
/// each, a selfie, the signals with a clip of about 1 kB a frame, in all about 250 kB.
const Value& verifyBody() {
    static const Value body = [] {
        Value b = Value::object();
        b["request_id"] = "req_0123456789abcdef";
        b["session_id"] = "S-0123456789";
        b["nonce"] = "bm9uY2Utbm9uY2Utbm9uY2U=";
        Value frames = Value::array();
        for (unsigned k = 0; k < 9; ++k) {
            const auto jpeg = encodeJpeg(bench::cameraFrame(480, 640, 100 + k), 0.7).value_or(Bytes{});
            frames.push_back(Value{{"image_b64", base64Encode(jpeg)},
                                   {"proves_action", k == 0 ? Value(nullptr) : Value("turn_left")}});
        }
        b["frames"] = std::move(frames);
        b["client_actions"] = Value::array({"turn_left", "smile", "look"});
        b["illumination"] = Value{{"colors", Value::array({"#FF0000", "#00FF00"})}, {"deltas", Value::array({0.12, 0.3})}};
        b["pad"] = Value{{"screen_score", 0.05}, {"peak", 0.12}, {"frames", 48}, {"verdict", "pass"}};
        b["face_engine"] = "vision";
        b["video_b64"] = base64Encode(Bytes(30'000, 0x5a));
        b["video_mime"] = "video/mp4";
        return b;
    }();
    return body;
}

/// The verify body's text, for the copy baseline.
const std::string& verifyText() {
    static const std::string text = toJson(verifyBody());
    return text;
}

void BM_VerifyBodyCopy(benchmark::State& state) {
    for (auto _ : state) {
        std::string copy = verifyText();
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * verifyText().size()));
}
BENCHMARK(BM_VerifyBodyCopy)->Unit(benchmark::kMicrosecond);

void BM_VerifyBodyEncode(benchmark::State& state) {
    for (auto _ : state) {
        std::string text = encodeJsonBody(verifyBody());
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * verifyText().size()));
}
BENCHMARK(BM_VerifyBodyEncode)->Unit(benchmark::kMicrosecond);

// nlohmann::json's writer, which every text went through before.
void BM_VerifyBodyNlohmannDump(benchmark::State& state) {
    for (auto _ : state) {
        std::string text = verifyBody().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * verifyText().size()));
}
BENCHMARK(BM_VerifyBodyNlohmannDump)->Unit(benchmark::kMicrosecond);

// The pretty, sorted payload a delivery hands the host: the writer sorts in place...
void BM_PayloadPrettySorted(benchmark::State& state) {
    for (auto _ : state) {
        std::string text = writeJson(verifyBody(), KeyOrder::sorted, 2);
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_PayloadPrettySorted)->Unit(benchmark::kMicrosecond);

// ... where nlohmann::json first copied the whole value into sorted maps.
void BM_PayloadPrettySortedNlohmann(benchmark::State& state) {
    for (auto _ : state) {
        std::string text = nlohmann::json(verifyBody()).dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_PayloadPrettySortedNlohmann)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
