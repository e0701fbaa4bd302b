// rtnetlink answers as the kernel might send them, malformed ones included: links and
// default routes are read and turned into a path without ever reading out of bounds.
#include "KestrovanLive/platform/net/RoutingState.h"

#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const kestrovan::InterfaceClassifier classifier("/nonexistent/kv-fuzz");
    const std::span<const std::uint8_t> bytes(data, size);
    kestrovan::RoutingState any;
    (void)any.apply(bytes);
    (void)any.path(classifier);
    kestrovan::RoutingState sequenced;
    (void)sequenced.apply(bytes, 1);
    return 0;
}
