// JSON parsing of arbitrary text with the depth bound, then serialisation both ways.
#include "KestrovanLive/platform/value/Value.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto value = kestrovan::parseJson(text)) {
        (void)kestrovan::toJson(*value);
        (void)kestrovan::toJson(*value, kestrovan::KeyOrder::sorted);
    }
    return 0;
}
