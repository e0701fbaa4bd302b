/*
 * Lets QML read the gates' colours from one shared object. The QML engine makes that object, and a
 * binding reads a colour through a property that calls the getter of the same name. The properties
 * are constant and have no change signal, so a getter has to give the same value for the object's
 * whole life.
 */
#pragma once
// The gates' fixed colours for QML.

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kestrovan {

/// The QML singleton `GatePalette`: `GatePalette.ink`, `GatePalette.tipIcon`, ...
class GatePalette : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(QColor ink READ ink CONSTANT)
    Q_PROPERTY(QColor muted READ muted CONSTANT)
    Q_PROPERTY(QColor line READ line CONSTANT)
    Q_PROPERTY(QColor tipIcon READ tipIcon CONSTANT)
    Q_PROPERTY(QColor tipRowBackground READ tipRowBackground CONSTANT)
    Q_PROPERTY(QColor tipBadgeGlyph READ tipBadgeGlyph CONSTANT)
    Q_PROPERTY(QColor tipBadgeCross READ tipBadgeCross CONSTANT)
    Q_PROPERTY(QColor consentTitle READ consentTitle CONSTANT)
    Q_PROPERTY(QColor consentSubtitle READ consentSubtitle CONSTANT)
    Q_PROPERTY(QColor consentNotice READ consentNotice CONSTANT)

public:
    // The engine builds the singleton itself, so the constructor must stay callable without
    // arguments.
    explicit GatePalette(QObject* parent = nullptr) : QObject(parent) {}

    QColor ink() const;
    QColor muted() const;
    QColor line() const;
    QColor tipIcon() const;
    QColor tipRowBackground() const;
    QColor tipBadgeGlyph() const;
    QColor tipBadgeCross() const;
    QColor consentTitle() const;
    QColor consentSubtitle() const;
    QColor consentNotice() const;
};

}  // namespace kestrovan
