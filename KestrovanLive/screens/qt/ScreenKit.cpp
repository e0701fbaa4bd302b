/*
 * Turns the plain numbers and strings that QML passes into the library's fonts and texts. Both
 * font methods share one weight mapping, so a number outside the enum gives a regular face in
 * either.
 */
#include "KestrovanLive/screens/qt/ScreenKit.h"

#include "KestrovanLive/screens/qt/BrandFonts.h"
#include "KestrovanLive/shared/Localization.h"

#include <QFontDatabase>

#include <cmath>

namespace kestrovan {

// `Regular` has no case of its own; it takes the default together with numbers outside the enum.
FontWeight fontWeightOf(int weight) noexcept {
    switch (weight) {
        case ScreenKit::UltraLight: return FontWeight::ultraLight;
        case ScreenKit::Thin: return FontWeight::thin;
        case ScreenKit::Light: return FontWeight::light;
        case ScreenKit::Medium: return FontWeight::medium;
        case ScreenKit::SemiBold: return FontWeight::semibold;
        case ScreenKit::Bold: return FontWeight::bold;
        case ScreenKit::Heavy: return FontWeight::heavy;
        case ScreenKit::Black: return FontWeight::black;
        default: return FontWeight::regular;
    }
}

QFont ScreenKit::font(double size, int weight) const { return brandFont(size, fontWeightOf(weight)); }

QFont ScreenKit::monospacedFont(double size, int weight) const {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Qt accepts only whole pixel sizes above zero: 13.5 rounds to 14, and 0.3 is raised to 1.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    font.setWeight(qtWeight(fontWeightOf(weight)));
    return font;
}

QString ScreenKit::localized(const QString& key) const {
    return QString::fromStdString(kestrovan::localized(key.toStdString()));
}

}  // namespace kestrovan
