/*
 * Converts the gates' colour constants to QColor, one getter per constant, with no state of its
 * own. The values live in the logic header of the same file name, so a colour is changed there and
 * not here.
 */
#include "KestrovanLive/screens/qt/GatePalette.h"

#include "KestrovanLive/screens/logic/GatePalette.h"
#include "KestrovanLive/screens/qt/QtColor.h"

namespace kestrovan {

QColor GatePalette::ink() const { return toQColor(gate_palette::inkColor); }
QColor GatePalette::muted() const { return toQColor(gate_palette::mutedColor); }
QColor GatePalette::line() const { return toQColor(gate_palette::lineColor); }
QColor GatePalette::tipIcon() const { return toQColor(gate_palette::tipIconColor); }
// From here on getter and constant share a name, so the gate_palette qualifier is needed: without
// it the name would mean the member function.
QColor GatePalette::tipRowBackground() const { return toQColor(gate_palette::tipRowBackground); }
QColor GatePalette::tipBadgeGlyph() const { return toQColor(gate_palette::tipBadgeGlyph); }
QColor GatePalette::tipBadgeCross() const { return toQColor(gate_palette::tipBadgeCross); }
QColor GatePalette::consentTitle() const { return toQColor(gate_palette::consentTitle); }
QColor GatePalette::consentSubtitle() const { return toQColor(gate_palette::consentSubtitle); }
QColor GatePalette::consentNotice() const { return toQColor(gate_palette::consentNotice); }

}  // namespace kestrovan
