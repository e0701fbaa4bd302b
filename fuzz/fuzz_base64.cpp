// Strict base64 decoding of arbitrary text; whatever decodes must re-encode to the input.
#include "KestrovanLive/platform/value/Base64.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto bytes = kestrovan::base64Decode(text)) {
        if (kestrovan::base64Encode(*bytes) != text) std::abort();
    }
    return 0;
}
