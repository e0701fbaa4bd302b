#pragma once
// The one text lookup behind every text the library shows.
//
// A text key resolves, in order, to: the configuration's override for it; the host's
// translation under "kv_" + key in its strings table "KestrovanLive" (looked up in the
// host's localisation folder for the configured language, else in the main bundle); the
// built-in table of the first language candidate that has the key; the English table;
// and finally the key itself. The state (overrides, candidates, host bundle) is
// process-wide: the last configuration applied wins everywhere.

#include "KestrovanLive/shared/KestrovanConfig.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrovan {

/// Takes the configuration's `strings` as the overrides (replacing earlier ones) and its
/// `language` for the candidates and the host bundle. A language, trimmed and with "_"
/// turned into "-", picks the main bundle's localisation folder "<tag>.lproj", else
/// "<base>.lproj" (the part before the first "-"), else the main bundle itself. Without a
/// language the candidates come from the main bundle's preferred localisations.
void configureLocalization(const KestrovanConfig& config);

/// The text for `key`; never fails. Placeholders such as "{0}" are left for the caller.
/// Safe from any thread. Before any configuration, the candidates are just "en" and the
/// host bundle is the main bundle.
std::string localized(std::string_view key);

/// The language codes tried in the built-in tables: for a language that is not blank,
/// the cleaned tag lower-cased and its base; otherwise each of `preferred` lower-cased
/// (not trimmed, "_" kept) followed by its base. No code appears twice. Lower-casing
/// is ASCII only.
std::vector<std::string> languageCandidates(const std::optional<std::string>& language,
                                            const std::vector<std::string>& preferred);

}  // namespace kestrovan
