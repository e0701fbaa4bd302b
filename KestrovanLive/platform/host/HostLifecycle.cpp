/*
 * Holds the one process-wide lifecycle object, built on the first call to shared().
 */
#include "KestrovanLive/platform/host/HostLifecycle.h"

namespace kestrovan {

const std::shared_ptr<HostLifecycle>& HostLifecycle::shared() {
    static const std::shared_ptr<HostLifecycle> application = std::make_shared<HostLifecycle>();
    return application;
}

}  // namespace kestrovan
