/*
 * Supplies the backend of a machine that cannot track faces, whose sessions ignore run and pause
 * and report nothing.
 */
#include "KestrovanLive/platform/arface/ARFaceBackend.h"

namespace kestrovan {
namespace {

/// A session with no camera behind it.
class InertARSession final : public ARSession {
public:
    void run(const ARFaceTrackingConfiguration&, const ARRunOptions&) override {}
    void pause() override {}
};

}  // namespace

std::shared_ptr<ARFaceBackend> ARFaceBackend::platform() { return std::make_shared<UnsupportedARFaceBackend>(); }

std::shared_ptr<ARSession> UnsupportedARFaceBackend::makeSession() { return std::make_shared<InertARSession>(); }

void UnsupportedARFaceBackend::requestVideoAccess(std::function<void(bool granted)> answer) {
    // The answer arrives on the calling thread, before this function returns; an empty one is
    // skipped.
    if (answer) answer(false);
}

}  // namespace kestrovan
