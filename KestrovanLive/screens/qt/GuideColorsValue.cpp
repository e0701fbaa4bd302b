/*
 * Converts between a plain colour record and the QColor values that QML reads and writes. A getter
 * builds its QColor from the record on each call and a setter overwrites one field of it, so the
 * record is the single copy of the state.
 */
#include "KestrovanLive/screens/qt/GuideColorsValue.h"

#include "KestrovanLive/screens/qt/QtColor.h"

namespace kestrovan {

GuideColorsValue::GuideColorsValue() : colors_(GuideColors::defaultSet()) {}

GuideColorsValue::GuideColorsValue(const GuideColors& colors) : colors_(colors) {}

QColor GuideColorsValue::accent() const { return toQColor(colors_.accent); }
// Unlike the other setters this one uses the optional conversion, because the accent may be none
// while the other five fields always hold a colour.
void GuideColorsValue::setAccent(const QColor& color) { colors_.accent = optionalFromQColor(color); }
QColor GuideColorsValue::skin() const { return toQColor(colors_.skin); }
void GuideColorsValue::setSkin(const QColor& color) { colors_.skin = fromQColor(color); }
QColor GuideColorsValue::ink() const { return toQColor(colors_.ink); }
void GuideColorsValue::setInk(const QColor& color) { colors_.ink = fromQColor(color); }
QColor GuideColorsValue::face() const { return toQColor(colors_.face); }
void GuideColorsValue::setFace(const QColor& color) { colors_.face = fromQColor(color); }
QColor GuideColorsValue::track() const { return toQColor(colors_.track); }
void GuideColorsValue::setTrack(const QColor& color) { colors_.track = fromQColor(color); }
QColor GuideColorsValue::background() const { return toQColor(colors_.background); }
void GuideColorsValue::setBackground(const QColor& color) { colors_.background = fromQColor(color); }

// Compares field by field; a colour added to the record must be added here too, or values
// differing in it alone would count as equal.
bool GuideColorsValue::operator==(const GuideColorsValue& other) const {
    const GuideColors& a = colors_;
    const GuideColors& b = other.colors_;
    return a.accent == b.accent && a.skin == b.skin && a.ink == b.ink && a.face == b.face && a.track == b.track &&
           a.background == b.background;
}

}  // namespace kestrovan
