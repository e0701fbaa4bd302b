/*
 * Registers the embedded brand faces with Qt and checks which face each weight gets, and that a
 * set with a broken face falls back to the system font. QFontInfo reports the font actually
 * matched, while QFont only repeats the request, so the brand checks go through QFontInfo.
 */
#include "KestrovanLive/screens/qt/BrandFonts.h"

#include <QFontDatabase>
#include <QFontInfo>

#include <gtest/gtest.h>

namespace kestrovan {
namespace {

TEST(BrandFonts, TheFourFacesServeTheirWeights) {
    ASSERT_TRUE(registerBrandFonts());
    struct Case {
        FontWeight weight;
        const char* style;
    };
    // Six weights share four faces: heavy and black both take Bold, and light takes Regular.
    const Case cases[] = {
        {FontWeight::semibold, "SemiBold"}, {FontWeight::heavy, "Bold"},   {FontWeight::black, "Bold"},
        {FontWeight::light, "Regular"},     {FontWeight::medium, "Medium"}, {FontWeight::regular, "Regular"},
    };
    for (const Case& c : cases) {
        const QFont font = brandFont(24, c.weight);
        const QFontInfo info(font);
        EXPECT_EQ(info.family(), "Plus Jakarta Sans") << c.style;
        EXPECT_EQ(info.styleName(), c.style);
        EXPECT_EQ(info.pixelSize(), 24);
    }
}

TEST(BrandFonts, FacesAlreadyRegisteredStillCount) {
    // A second library in the process registers the same faces again.
    ASSERT_TRUE(registerBrandFonts());
    const BrandFontSet again(BrandFontSet::embedded());
    EXPECT_TRUE(again.registered());
    EXPECT_EQ(QFontInfo(again.font(18, FontWeight::medium)).styleName(), "Medium");
}

TEST(BrandFonts, OneBadFaceMeansSystemFontsForAll) {
    BrandFontSet::Faces faces = BrandFontSet::embedded();
    // The other faces stay valid, so a set that mixed brand and system fonts would fail here.
    faces[2] = QByteArray("not a font");
    const BrandFontSet broken(faces);
    EXPECT_FALSE(broken.registered());
    const QString system = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    for (FontWeight weight : {FontWeight::regular, FontWeight::bold, FontWeight::semibold}) {
        const QFont font = broken.font(24, weight);
        EXPECT_EQ(font.family(), system);
        EXPECT_EQ(font.pixelSize(), 24);
        // The fallback still carries the requested size and weight.
        EXPECT_EQ(font.weight(), qtWeight(weight));
    }
}

}  // namespace
}  // namespace kestrovan
