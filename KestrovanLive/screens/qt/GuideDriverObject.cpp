/*
 * Funnels every property write into one function that drops unchanged input, stores all three
 * values and then signals once. A single-property setter passes the other two values back as they
 * stand.
 */
#include "KestrovanLive/screens/qt/GuideDriverObject.h"

namespace kestrovan {

GuideDriverObject::GuideDriverObject(QObject* parent) : QObject(parent) {}

QString GuideDriverObject::dir() const { return driver_.dir ? QString::fromStdString(*driver_.dir) : QString(); }

// An empty string is stored as none, which the getter turns back into an empty string.
void GuideDriverObject::setDir(const QString& dir) {
    feed(dir.isEmpty() ? std::nullopt : std::optional<std::string>(dir.toStdString()), driver_.progress, driver_.wrong);
}

void GuideDriverObject::setProgress(double progress) { feed(driver_.dir, progress, driver_.wrong); }

void GuideDriverObject::setWrong(bool wrong) { feed(driver_.dir, driver_.progress, wrong); }

void GuideDriverObject::feed(const std::optional<std::string>& dir, double progress, bool wrong) {
    if (dir == driver_.dir && progress == driver_.progress && wrong == driver_.wrong) return;
    driver_.dir = dir;
    driver_.progress = progress;
    driver_.wrong = wrong;
    emit inputsChanged();
}

}  // namespace kestrovan
