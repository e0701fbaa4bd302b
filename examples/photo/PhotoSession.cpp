/*
 * Joins a simulated person and a liveness controller on one loop: the person supplies the
 * environment, the controller's results collect in a vector, and the controller begins before the
 * person steps up.
 */
#include "examples/photo/PhotoSession.h"

#include "KestrovanLive/platform/random/ScriptedRandom.h"
#include "KestrovanLive/platform/store/KeyValueStore.h"
#include "KestrovanLive/session/SessionEnvironment.h"

#include <utility>

namespace kestrovan::photo {

PhotoSession::PhotoSession(MainLoop& loop, KestrovanConfig config, Options options)
    : loop_(loop), person_(options), challengeCache_([&loop] { return loop.nowMs(); }) {
    SessionEnvironment env = person_.environment(loop);
    // The session's choices differ from the person's: another stream of the same seed.
    env.random = std::make_shared<SeededRandom>(options.seed ^ 0x5e55'1011'cafe'f00dULL);
    // The controller gets a plain pointer here, so challengeCache_ must stay declared before
    // controller_, which is then destroyed first.
    env.challengeCache = &challengeCache_;
    env.keys.store = std::make_shared<MemoryKeyValueStore>();

    controller_ = std::make_unique<LivenessController>(
        std::move(config), [this](const KestrovanResult& r) { results_.push_back(r); }, std::move(env));
}

PhotoSession::~PhotoSession() { end(); }

void PhotoSession::begin() {
    controller_->begin();
    person_.stepUp(loop_, *controller_);
}

void PhotoSession::end() {
    // Runs again from the destructor after an explicit end().
    person_.leave();
    controller_->end();
}

}  // namespace kestrovan::photo
