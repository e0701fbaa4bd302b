/*
 * Loads four font files from Qt resources, registers them with the font database and builds fonts
 * from them. processFonts holds the one set behind registerBrandFonts and brandFont, so whichever
 * is called first does the registration and later calls reuse its result. A set that failed in
 * part stays failed, and its fonts are then system fonts.
 */
#include "KestrovanLive/screens/qt/BrandFonts.h"

#include <QFile>
#include <QFontDatabase>
#include <QStringList>

#include <cmath>

namespace kestrovan {

QFont::Weight qtWeight(FontWeight weight) noexcept {
    switch (weight) {
        case FontWeight::ultraLight: return QFont::ExtraLight;
        case FontWeight::thin: return QFont::Thin;
        case FontWeight::light: return QFont::Light;
        case FontWeight::regular: return QFont::Normal;
        case FontWeight::medium: return QFont::Medium;
        case FontWeight::semibold: return QFont::DemiBold;
        case FontWeight::bold: return QFont::Bold;
        case FontWeight::heavy: return QFont::ExtraBold;
        case FontWeight::black: return QFont::Black;
    }
    return QFont::Normal;
}

namespace {

// QFont needs a pixel size above 0, so the size is rounded and held at 1 or more: 15.5 gives 16,
// and 0.3 gives 1.
int pixels(double size) { return std::max(1, static_cast<int>(std::lround(size))); }

}  // namespace

BrandFontSet::Faces BrandFontSet::embedded() {
    static const char* const files[4] = {
        ":/KestrovanLive/fonts/PlusJakartaSans_400Regular.ttf",
        ":/KestrovanLive/fonts/PlusJakartaSans_500Medium.ttf",
        ":/KestrovanLive/fonts/PlusJakartaSans_600SemiBold.ttf",
        ":/KestrovanLive/fonts/PlusJakartaSans_700Bold.ttf",
    };
    Faces faces;
    for (std::size_t i = 0; i < faces.size(); ++i) {
        QFile file(QString::fromLatin1(files[i]));
        // A file that cannot be opened leaves its entry empty, which the constructor counts as a
        // failed face.
        if (file.open(QIODevice::ReadOnly)) faces[i] = file.readAll();
    }
    return faces;
}

BrandFontSet::BrandFontSet(const Faces& faces) : family_(QString::fromUtf8(brandFamily.data(), qsizetype(brandFamily.size()))) {
    // Every face is tried, also after a failure, as a registration of the whole set.
    for (const QByteArray& face : faces) {
        const int id = face.isEmpty() ? -1 : QFontDatabase::addApplicationFontFromData(face);
        // The id is tested first, so families are looked up for a valid id only. registered_
        // starts true and is only ever cleared here, so one bad face decides for the whole set.
        if (id < 0 || !QFontDatabase::applicationFontFamilies(id).contains(family_)) registered_ = false;
    }
}

QFont BrandFontSet::font(double size, FontWeight weight) const {
    if (!registered_) {
        QFont system = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        system.setPixelSize(pixels(size));
        system.setWeight(qtWeight(weight));
        return system;
    }
    QFont brand(family_);
    brand.setPixelSize(pixels(size));
    // Weight and style name both come from the face chosen for `weight`, not from `weight` itself:
    // there are nine weights but four faces.
    brand.setWeight(QFont::Weight(brandFaceWeight(brandFaceFor(weight))));
    brand.setStyleName(QString::fromUtf8(brandFaceName(brandFaceFor(weight)).data()));
    return brand;
}

namespace {

const BrandFontSet& processFonts() {
    // Registered once for the process, as the font database is the process's.
    static const BrandFontSet fonts(BrandFontSet::embedded());
    return fonts;
}

}  // namespace

bool registerBrandFonts() { return processFonts().registered(); }

QFont brandFont(double size, FontWeight weight) { return processFonts().font(size, weight); }

}  // namespace kestrovan
