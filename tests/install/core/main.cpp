// A core-only host: one liveness session in virtual time on a machine without a camera.
// Exit status 0 when the session delivered exactly one result, "camera_unavailable".

#include "KestrovanLive/BuildSettings.h"
#include "KestrovanLive/platform/runtime/VirtualLoop.h"
#include "KestrovanLive/platform/sensors/ScriptedMotionSource.h"
#include "KestrovanLive/platform/store/KeyValueStore.h"
#include "KestrovanLive/platform/value/Value.h"
#include "KestrovanLive/session/ChallengeConfigCache.h"
#include "KestrovanLive/session/LivenessController.h"
#include "KestrovanLive/session/SessionEnvironment.h"
#include "KestrovanLive/shared/DictionaryBridge.h"
#include "KestrovanLive/shared/KestrovanResult.h"

#include <chrono>
#include <iostream>
#include <memory>
#include <string_view>
#include <vector>

using namespace kestrovan;
using namespace std::chrono_literals;

int main() {
    // The package names the same landmark model as the headers it installed.
    if (std::string_view(KV_PACKAGE_LANDMARK_MODEL_FILE) != build::landmarkModelFile) {
        std::cerr << "landmark model: package " << KV_PACKAGE_LANDMARK_MODEL_FILE << ", headers "
                  << build::landmarkModelFile << "\n";
        return 1;
    }

    // The loop and the cache are declared before the controller because the environment holds
    // plain pointers to them and the cache's clock captures the loop; locals are destroyed in
    // reverse order.
    VirtualLoop loop;
    ChallengeConfigCache challengeCache([&loop] { return loop.nowMs(); });

    Value dict = Value::object();
    dict["baseUrl"] = "http://127.0.0.1:9";  // nothing listens: the session never gets that far
    dict["subjectId"] = "install-test";
    dict["responseEncryption"] = false;

    SessionEnvironment env;
    env.loop = &loop;
    // Whatever engine is asked for, the session gets the unavailable camera, which is what should
    // lead to the expected error code.
    env.makeCamera = [](CameraEngine) { return unavailableCamera(); };
    auto motion = std::make_unique<ScriptedMotionSource>(true);
    // The motion source is set up before it is moved into the environment; afterwards the local
    // pointer is null.
    motion->hold(DeviceMotion{});
    env.motionSource = std::move(motion);
    env.challengeCache = &challengeCache;
    env.keys.store = std::make_shared<MemoryKeyValueStore>();

    // Must outlive the controller, whose callback appends to it by reference.
    std::vector<KestrovanResult> results;
    LivenessController controller(
        DictionaryBridge::config(dict), [&results](const KestrovanResult& r) { results.push_back(r); },
        std::move(env));
    controller.begin();
    // Stops waiting once a result is there. If none arrives within the limits, the list stays
    // empty and the check below fails.
    loop.runUntil([&results] { return !results.empty(); }, 60s, 10min);
    controller.end();
    // Runs what ending the session may have queued, so that a second result would be counted too.
    loop.runReady();

    for (const KestrovanResult& r : results) std::cout << DictionaryBridge::resultDict(r).dump() << "\n";
    // The size is tested first, so front() is not called on an empty list.
    if (results.size() != 1 || results.front().errorCode() != "camera_unavailable") {
        std::cerr << "expected one result with \"camera_unavailable\", got " << results.size() << " result(s)\n";
        return 1;
    }
    return 0;
}
