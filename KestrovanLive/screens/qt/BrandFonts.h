#pragma once
// The brand typeface, Plus Jakarta Sans, carried inside the library.

#include "KestrovanLive/screens/logic/BrandFace.h"

#include <QByteArray>
#include <QFont>
#include <QString>

#include <array>

namespace kestrovan {

/// Registers the four embedded faces with the application's font database, once per
/// process (thread-safe); true when all four are available. Needs a QGuiApplication.
bool registerBrandFonts();

/// The brand face for `weight` at a fixed `size` (device-independent pixels; it does not
/// follow a text-size setting). Registers the faces on first use. When any face failed
/// to register, the system font of that size and weight for every call: no text mixes
/// brand and system faces.
QFont brandFont(double size, FontWeight weight);

/// A set of four faces and its registration, all or nothing. `registerBrandFonts` uses
/// the embedded faces; tests give others.
class BrandFontSet {
public:
    /// The font files of the Regular, Medium, SemiBold and Bold faces, in that order.
    using Faces = std::array<QByteArray, 4>;

    /// Registers the faces; a face counts when the font database takes it and it names
    /// the brand family. The set is usable only when all four count.
    explicit BrandFontSet(const Faces& faces);

    /// The four embedded faces (Qt resources of the library).
    static Faces embedded();

    bool registered() const { return registered_; }
    QFont font(double size, FontWeight weight) const;

private:
    bool registered_ = true;
    QString family_;
};

/// Qt's weight for a weight of the screens (100 thin ... 900 black).
QFont::Weight qtWeight(FontWeight weight) noexcept;

}  // namespace kestrovan
