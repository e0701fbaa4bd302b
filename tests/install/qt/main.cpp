// A Qt Quick host: QML that imports KestrovanLive, with the installed module on the
// engine's import path. Exit status 0 when the screen and its configuration were made.

#include "KestrovanLive/screens/qt/KestrovanLiveModule.h"
#include "KestrovanLive/screens/qt/KestrovanLiveness.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QString>
#include <QUrl>

#include <iostream>
#include <memory>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);

    // The macro has to expand to a string literal, because QStringLiteral builds its data at
    // compile time.
    const QString importDir = QStringLiteral(KV_PACKAGE_QML_IMPORT_DIR);
    if (!QFileInfo::exists(importDir + QStringLiteral("/KestrovanLive/qmldir"))) {
        std::cerr << "no qmldir in " << importDir.toStdString() << "/KestrovanLive\n";
        return 1;
    }

    // The module's files and fonts are resources of the library, linked into the host.
    if (!QFileInfo::exists(QStringLiteral(":/KestrovanLive/qmldir"))) {
        std::cerr << "the library's resources (:/KestrovanLive) are not in the program\n";
        return 1;
    }

    QQmlEngine engine;
    // The engine looks for a module in a directory of its name under each import path, so this is
    // the parent of KestrovanLive. It has to be added before setData, which resolves the imports.
    engine.addImportPath(importDir);
    kestrovan::registerKestrovanLive(engine);

    QQmlComponent component(&engine);
    component.setData(R"(
import QtQuick
import KestrovanLive
KestrovanLiveness {
    width: 390; height: 844
    property KestrovanConfiguration configuration: KestrovanConfiguration {
        dictionary: ({ baseUrl: "https://verify.example", subjectId: "install-test" })
    }
    property Item mark: BrandMark {}
})", QUrl());
    // create() returns null when the text did not compile or an import failed, and errorString()
    // then says why. The caller owns the object; declared after the engine and the component, it
    // is destroyed before both.
    std::unique_ptr<QObject> screen(component.create());
    if (!screen) {
        std::cerr << component.errorString().toStdString() << "\n";
        return 1;
    }
    if (!qobject_cast<kestrovan::KestrovanLiveness*>(screen.get())) {
        std::cerr << "the root object is not a KestrovanLiveness\n";
        return 1;
    }
    // A missing or null configuration leaves baseUrl empty, so it fails the comparison below
    // instead of being dereferenced. A match shows that the dictionary written in QML reached the
    // object's baseUrl property.
    auto* configuration = screen->property("configuration").value<QObject*>();
    const QString baseUrl = configuration ? configuration->property("baseUrl").toString() : QString();
    if (baseUrl != QStringLiteral("https://verify.example")) {
        std::cerr << "the configuration's baseUrl is \"" << baseUrl.toStdString() << "\"\n";
        return 1;
    }
    std::cout << "import KestrovanLive: KestrovanLiveness made, baseUrl " << baseUrl.toStdString() << "\n";
    return 0;
}
