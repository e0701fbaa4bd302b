#pragma once
// What the screens' QML takes from the library besides the state: brand fonts and texts.

#include "KestrovanLive/screens/logic/BrandFace.h"

#include <QFont>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestrovan {

/// The QML singleton `ScreenKit`: `ScreenKit.font(24, ScreenKit.SemiBold)`,
/// `ScreenKit.localized("cancel")`.
class ScreenKit : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    /// The weights of `brandFont`.
    enum Weight { UltraLight, Thin, Light, Regular, Medium, SemiBold, Bold, Heavy, Black };
    Q_ENUM(Weight)

    explicit ScreenKit(QObject* parent = nullptr) : QObject(parent) {}

    /// `brandFont(size, weight)`.
    Q_INVOKABLE QFont font(double size, int weight) const;
    /// The system font of `size` and `weight`, monospaced.
    Q_INVOKABLE QFont monospacedFont(double size, int weight) const;
    /// `localized(key)`.
    Q_INVOKABLE QString localized(const QString& key) const;
};

/// The screens' weight for a `ScreenKit::Weight` (regular for any other number).
FontWeight fontWeightOf(int weight) noexcept;

}  // namespace kestrovan
