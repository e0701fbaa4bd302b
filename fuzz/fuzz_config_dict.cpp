// The dictionary bridge on arbitrary JSON: the configuration it builds, a result
// dictionary made from its texts, and the text lookup configured from it.
#include "KestrovanLive/platform/value/Value.h"
#include "KestrovanLive/shared/DictionaryBridge.h"
#include "KestrovanLive/shared/Localization.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrovan;
    const auto value = parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!value) return 0;
    const KestrovanConfig config = DictionaryBridge::config(*value);
    (void)config.showsConsentNotice();

    std::vector<std::string> frames;
    for (const auto& [key, text] : config.strings()) frames.push_back(text);
    const KestrovanResult result(config.baseURL(), config.requireDepth(), config.actionCount(), config.subjectId(),
                                 frames, config.language(), std::nullopt, std::nullopt, config.termsURL(),
                                 config.helpURL(), config.partnerName(), config.privacyPolicyURL());
    const Value dict = DictionaryBridge::resultDict(result);
    if (!dict.is_object() || !dict.contains("outcome")) __builtin_trap();
    (void)toJson(dict);

    configureLocalization(config);
    for (const auto& [key, text] : config.strings()) {
        if (localized(key) != text) __builtin_trap();  // an override always wins
    }
    (void)localized("position_title");
    return 0;
}
