/*
 * Keeps the process's main bundle in one mutex-guarded slot and hands out shared ownership of it,
 * so a caller that already fetched a bundle can go on using it after setMain puts another in its
 * place.
 */
#include "KestrovanLive/platform/host/HostBundle.h"

#include "KestrovanLive/platform/host/MemoryBundle.h"

#include <mutex>

namespace kestrovan {
namespace {

// The process's main bundle, as set by the host.
struct MainBundleSlot {
    std::mutex lock;
    std::shared_ptr<const HostBundle> bundle = std::make_shared<MemoryBundle>();
};

MainBundleSlot& mainSlot() {
    // Built on first use, so it is ready even for a call made during static initialisation.
    static MainBundleSlot slot;
    return slot;
}

}  // namespace

std::shared_ptr<const HostBundle> HostBundle::main() {
    auto& slot = mainSlot();
    std::lock_guard guard(slot.lock);
    return slot.bundle;
}

void HostBundle::setMain(std::shared_ptr<const HostBundle> bundle) {
    auto& slot = mainSlot();
    std::lock_guard guard(slot.lock);
    slot.bundle = bundle ? std::move(bundle) : std::make_shared<MemoryBundle>();
}

bool isPlainResourceName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

}  // namespace kestrovan
