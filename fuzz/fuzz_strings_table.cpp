// The strings-file reader on arbitrary bytes: never crashes, and every key and text it
// returns is well-formed UTF-8.
#include "KestrovanLive/platform/host/StringsFile.h"
#include "KestrovanLive/platform/value/Value.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = kestrovan::StringsFile::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const auto& [key, text] : file.entries) {
        try {
            // The strict serialiser throws on ill-formed UTF-8.
            (void)kestrovan::Value(key).dump();
            (void)kestrovan::Value(text).dump();
        } catch (const nlohmann::json::exception&) {
            __builtin_trap();
        }
    }
    return 0;
}
