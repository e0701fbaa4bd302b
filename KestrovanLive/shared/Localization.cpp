/*
 * Resolves text keys through one process-wide state that is guarded by a mutex. Configuring cleans
 * the language tag, derives the candidate codes and the host bundle from it, and then swaps all
 * three parts of the state under one lock. A lookup copies what it needs under the same lock and
 * searches after releasing it, so it sees either the old configuration or the new one, not a mix.
 * The candidate computation is also available on its own and leaves the state untouched.
 */
#include "KestrovanLive/shared/Localization.h"

#include "KestrovanLive/platform/host/HostBundle.h"
#include "KestrovanLive/shared/BuiltinStrings.h"
#include "KestrovanLive/shared/UnicodeText.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

namespace kestrovan {
namespace {

constexpr std::string_view kHostKeyPrefix = "kv_";
constexpr std::string_view kHostTable = "KestrovanLive";
// Handed to the host bundle as the default: getting it back means the host lacks the key.
constexpr std::string_view kSentinel = "\x01";
constexpr std::string_view kFolderExtension = "lproj";
constexpr std::string_view kFallbackLanguage = "en";

// The fields below the mutex belong together: read or write them only while holding it.
struct LookupState {
    std::mutex lock;
    std::map<std::string, std::string, std::less<>> overrides;
    std::vector<std::string> candidates{std::string(kFallbackLanguage)};
    std::shared_ptr<const HostBundle> tableBundle;  // null: the main bundle of the moment
};

// A function-local static is built on first use, and C++ makes that initialisation thread-safe, so
// a lookup may come before any configuration.
LookupState& lookupState() {
    static LookupState state;
    return state;
}

// The configured language as a tag: trimmed, "_" turned into "-". Empty when absent or blank.
std::string cleanTag(const std::optional<std::string>& language) {
    if (!language) return {};
    // Case is kept because the folder lookup uses the tag as it stands: " pt_BR " becomes "pt-BR"
    // and leads to "pt-BR.lproj". Only the candidates are lower-cased.
    std::string tag(trimWhiteSpace(*language));
    std::replace(tag.begin(), tag.end(), '_', '-');
    return tag;
}

// Without a "-", find gives npos and substr returns the whole tag, so "en" is its own base. A tag
// starting with "-" has an empty base.
std::string baseOf(std::string_view tag) { return std::string(tag.substr(0, tag.find('-'))); }

std::string asciiLower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Order matters, since the first code that has a text wins. {"pt-BR", "pt"} gives "pt-br", "pt":
// the second entry adds nothing new.
std::vector<std::string> candidatesFrom(const std::vector<std::string>& source) {
    std::vector<std::string> candidates;
    const auto add = [&](std::string code) {
        if (std::find(candidates.begin(), candidates.end(), code) == candidates.end()) {
            candidates.push_back(std::move(code));
        }
    };
    for (const auto& entry : source) {
        std::string lower = asciiLower(entry);
        std::string base = baseOf(lower);
        add(std::move(lower));
        add(std::move(base));
    }
    return candidates;
}

// The localisation folder "<name>.lproj" of `main` opened as a bundle, or null.
std::shared_ptr<const HostBundle> openFolder(const HostBundle& main, const std::string& name) {
    if (name.empty()) return nullptr;
    const auto path = main.pathForResource(name, kFolderExtension);
    return path ? main.bundleAt(*path) : nullptr;
}

}  // namespace

std::vector<std::string> languageCandidates(const std::optional<std::string>& language,
                                            const std::vector<std::string>& preferred) {
    const std::string tag = cleanTag(language);
    return tag.empty() ? candidatesFrom(preferred) : candidatesFrom({tag});
}

void configureLocalization(const KestrovanConfig& config) {
    const std::shared_ptr<const HostBundle> main = HostBundle::main();
    const std::string tag = cleanTag(config.language());
    std::vector<std::string> candidates =
        tag.empty() ? candidatesFrom(main->preferredLocalizations()) : candidatesFrom({tag});

    // The main bundle stays in place unless a folder opens. The base is tried only when it differs
    // from the tag, which avoids looking up the same folder twice.
    std::shared_ptr<const HostBundle> bundle = main;
    if (!tag.empty()) {
        auto folder = openFolder(*main, tag);
        if (const std::string base = baseOf(tag); !folder && base != tag) folder = openFolder(*main, base);
        if (folder) bundle = std::move(folder);
    }

    // Copied before the lock is taken, so lookups on other threads wait only for the three moves.
    std::map<std::string, std::string, std::less<>> overrides(config.strings().begin(), config.strings().end());
    auto& state = lookupState();
    std::lock_guard guard(state.lock);
    state.overrides = std::move(overrides);
    state.candidates = std::move(candidates);
    state.tableBundle = std::move(bundle);
}

std::string localized(std::string_view key) {
    std::optional<std::string> override;
    std::vector<std::string> candidates;
    std::shared_ptr<const HostBundle> bundle;
    {
        auto& state = lookupState();
        std::lock_guard guard(state.lock);
        if (const auto it = state.overrides.find(key); it != state.overrides.end()) override = it->second;
        candidates = state.candidates;
        // Copying the shared_ptr keeps the bundle alive even if another thread configures a new
        // one during the search.
        bundle = state.tableBundle;
    }
    // Presence decides, not content: an override with an empty text is still returned.
    if (override) return *override;

    if (!bundle) bundle = HostBundle::main();
    std::string hostKey(kHostKeyPrefix);
    hostKey += key;
    if (std::string text = bundle->localizedString(hostKey, kHostTable, kSentinel); text != kSentinel) return text;

    for (const auto& code : candidates) {
        if (const auto text = builtinText(code, key)) return std::string(*text);
    }
    // Needed when the candidates lack "en": for a "fr" configuration they hold just "fr".
    if (const auto text = builtinText(kFallbackLanguage, key)) return std::string(*text);
    return std::string(key);
}

}  // namespace kestrovan
