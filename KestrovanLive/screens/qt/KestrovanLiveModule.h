#pragma once
// Making the QML module "KestrovanLive" available to a QML engine.

class QQmlEngine;

namespace kestrovan {

/// Registers the module's types (`KestrovanLiveness`, `KestrovanConfiguration`,
/// `LivenessView` and the capture screen's items) once per process and adds the module's
/// location to `engine`'s import path, so that QML can `import KestrovanLive`. Also
/// registers the brand fonts, and makes Qt Positioning the process's location service
/// unless the host has set one (`installQtLocationProvider`). Call it before loading QML
/// that imports the module.
void registerKestrovanLive(QQmlEngine& engine);

}  // namespace kestrovan
