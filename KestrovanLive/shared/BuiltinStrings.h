#pragma once
// The library's own screen texts in English and French.

#include <functional>
#include <map>
#include <optional>
#include <string_view>

namespace kestrovan {

/// One language's texts by text key. "{0}" in a text is a placeholder the caller fills.
using TextTable = std::map<std::string_view, std::string_view, std::less<>>;

/// The built-in tables by language code: exactly "en" and "fr", each with the same 106
/// keys. Built once on first use (safe from any thread) and never changed afterwards.
const std::map<std::string_view, TextTable, std::less<>>& builtinStrings();

/// The built-in text of `key` in language `code`, or none when either is unknown.
std::optional<std::string_view> builtinText(std::string_view code, std::string_view key);

}  // namespace kestrovan
