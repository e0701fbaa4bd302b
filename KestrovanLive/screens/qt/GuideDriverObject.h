#pragma once
// The guide driver as a QML object, shared by the screen that feeds it and the guide
// animation that asks it for frames.

#include "KestrovanLive/guide/GuideDriver.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <string>

namespace kestrovan {

/// The QML type `GuideDriver`: one `GuideDriver` whose inputs are properties. The
/// smoothing state lives as long as this object, across the animations that use it.
/// Main thread only.
class GuideDriverObject : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(GuideDriver)

    /// "right", "left", "up" or "down"; empty for none.
    Q_PROPERTY(QString dir READ dir WRITE setDir NOTIFY inputsChanged)
    /// The action's progress, 0 to 1.
    Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY inputsChanged)
    /// The user moves the wrong way.
    Q_PROPERTY(bool wrong READ wrong WRITE setWrong NOTIFY inputsChanged)

public:
    explicit GuideDriverObject(QObject* parent = nullptr);

    QString dir() const;
    void setDir(const QString& dir);
    double progress() const { return driver_.progress; }
    void setProgress(double progress);
    bool wrong() const { return driver_.wrong; }
    void setWrong(bool wrong);

    /// Sets the three inputs at once.
    void feed(const std::optional<std::string>& dir, double progress, bool wrong);

    GuideDriver& driver() { return driver_; }
    const GuideDriver& driver() const { return driver_; }

signals:
    void inputsChanged();

private:
    GuideDriver driver_;
};

}  // namespace kestrovan
