/*
 * Maps action names to text keys and arrow directions through one constant table. Title, hint and
 * direction all go through `rowOf`, so they agree on which actions are known; the keys are then
 * turned into text by `localized`. Unknown actions get a common fallback key and no arrow.
 */
#include "KestrovanLive/session/ActionTexts.h"

#include "KestrovanLive/shared/Localization.h"

#include <array>

namespace kestrovan {

namespace {

struct ActionRow {
    std::string_view action;
    std::string_view titleKey;
    std::string_view hintKey;
    std::string_view dir;  // empty: no arrow
};

// The views point at string literals, so the keys handed out stay valid for the whole run. The
// size is fixed at six and must grow with a new row.
constexpr std::array<ActionRow, 6> rows = {{
    {"turn_left", "act_turn_left", "hint_turn_left", "left"},
    {"turn_right", "act_turn_right", "hint_turn_right", "right"},
    {"look_up", "act_look_up", "hint_look_up", "up"},
    {"look_down", "act_look_down", "hint_look_down", "down"},
    {"blink", "act_blink", "hint_blink", ""},
    {"smile", "act_smile", "hint_smile", ""},
}};

constexpr std::string_view fallbackKey = "act_follow";

const ActionRow* rowOf(std::string_view action) {
    for (const auto& row : rows) {
        if (row.action == action) return &row;
    }
    return nullptr;
}

}  // namespace

std::string_view actionTitleKey(std::string_view action) {
    const ActionRow* row = rowOf(action);
    return row ? row->titleKey : fallbackKey;
}

std::string_view actionHintKey(std::string_view action) {
    const ActionRow* row = rowOf(action);
    return row ? row->hintKey : fallbackKey;
}

std::string actionTitle(std::string_view action) { return localized(actionTitleKey(action)); }

std::string actionHint(std::string_view action) { return localized(actionHintKey(action)); }

std::string actionRetryHint(std::string_view action) {
    const std::string hint = actionHint(action);
    const std::string pattern = localized("try_again_with");
    constexpr std::string_view placeholder = "{0}";
    std::string text;
    std::size_t from = 0;
    // With the pattern "Again: {0}!" and the hint "Blink", `at` is 7, "Again: " and "Blink" are
    // appended, and `from` becomes 10, leaving "!" for the tail. The search continues in the
    // pattern, so a "{0}" inside the hint stays as it is.
    for (std::size_t at = pattern.find(placeholder); at != std::string::npos; at = pattern.find(placeholder, from)) {
        text.append(pattern, from, at - from);
        text += hint;
        from = at + placeholder.size();
    }
    text.append(pattern, from);
    return text;
}

std::optional<std::string> actionDir(std::string_view action) {
    const ActionRow* row = rowOf(action);
    if (!row || row->dir.empty()) return std::nullopt;
    return std::string(row->dir);
}

}  // namespace kestrovan
