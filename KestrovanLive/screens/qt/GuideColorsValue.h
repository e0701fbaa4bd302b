#pragma once
// The guide's colours as a QML value type.

#include "KestrovanLive/shared/GuideColors.h"

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kestrovan {

/// `GuideColors` in QML, the value type `guideColors`: a property of this type starts as
/// the default set, and each colour can be set on its own
/// (`colors.skin: "#8a6b3d"`). An invalid `accent` means none (the brand colour is used).
class GuideColorsValue {
    Q_GADGET
    QML_VALUE_TYPE(guideColors)

    Q_PROPERTY(QColor accent READ accent WRITE setAccent)
    Q_PROPERTY(QColor skin READ skin WRITE setSkin)
    Q_PROPERTY(QColor ink READ ink WRITE setInk)
    Q_PROPERTY(QColor face READ face WRITE setFace)
    Q_PROPERTY(QColor track READ track WRITE setTrack)
    Q_PROPERTY(QColor background READ background WRITE setBackground)

public:
    GuideColorsValue();
    explicit GuideColorsValue(const GuideColors& colors);

    const GuideColors& colors() const { return colors_; }

    QColor accent() const;
    void setAccent(const QColor& color);
    QColor skin() const;
    void setSkin(const QColor& color);
    QColor ink() const;
    void setInk(const QColor& color);
    QColor face() const;
    void setFace(const QColor& color);
    QColor track() const;
    void setTrack(const QColor& color);
    QColor background() const;
    void setBackground(const QColor& color);

    bool operator==(const GuideColorsValue& other) const;

private:
    GuideColors colors_;
};

}  // namespace kestrovan
