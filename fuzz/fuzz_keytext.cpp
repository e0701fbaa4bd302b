// Key-text cleaning of arbitrary text: never crashes, and what it returns is non-empty
// and holds no white space or line break, even where ill-formed bytes met.
#include "KestrovanLive/shared/DictionaryBridge.h"
#include "KestrovanLive/shared/UnicodeText.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto cleaned = kestrovan::DictionaryBridge::cleanKeyText(text);
    if (!cleaned) return 0;
    if (cleaned->empty()) __builtin_trap();
    for (std::size_t pos = 0; pos < cleaned->size();) {
        const auto step = kestrovan::decodeUtf8(*cleaned, pos);
        if (step.valid && (kestrovan::isWhiteSpace(step.codePoint) || kestrovan::isLineBreak(step.codePoint))) {
            __builtin_trap();
        }
        pos += step.length;
    }
    return 0;
}
