/*
 * Hosts the QML screen in a child QQuickWidget and turns its result or its cancellation into one
 * dictionary for the host. The constructor converts the host's dictionary and applies it to the
 * text lookup before any QML is loaded, then hands it to the loaded screen. A result arrives
 * through the screen's result handler and a cancel through its `cancelled` signal; both go to
 * `delivery_`, whose callback converts the value to a `QVariantMap` and calls `onResult_`.
 */
#include "KestrovanLive/screens/qt/KestrovanLivenessViewController.h"

#include "KestrovanLive/screens/qt/KestrovanLiveModule.h"
#include "KestrovanLive/screens/qt/KestrovanLiveness.h"
#include "KestrovanLive/screens/qt/VariantValue.h"
#include "KestrovanLive/shared/DictionaryBridge.h"
#include "KestrovanLive/shared/Localization.h"

#include <QQmlEngine>
#include <QQuickWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QtDebug>

#include <utility>

namespace kestrovan {

namespace {
constexpr const char* kRootUrl = "qrc:/KestrovanLive/ViewControllerRoot.qml";
}

KestrovanConfig KestrovanLivenessViewController::config(const QVariantMap& from) {
    return DictionaryBridge::config(valueFromMap(from));
}

QVariantMap KestrovanLivenessViewController::resultDict(const KestrovanResult& result) {
    return mapFromValue(DictionaryBridge::resultDict(result));
}

KestrovanLivenessViewController::KestrovanLivenessViewController(const QVariantMap& config, ResultCallback onResult,
                                                                 QWidget* parent)
    : QWidget(parent),
      config_(KestrovanLivenessViewController::config(config)),
      onResult_(std::move(onResult)),
      delivery_([this](const Value& dictionary) {
          if (onResult_) onResult_(mapFromValue(dictionary));
      }) {
    setWindowState(windowState() | Qt::WindowFullScreen);
    configureLocalization(config_);

    // Layouts and child widgets are owned through Qt's widget tree.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    quick_ = new QQuickWidget(this);
    quick_->setResizeMode(QQuickWidget::SizeRootObjectToView);
    layout->addWidget(quick_);
    registerKestrovanLive(*quick_->engine());
    quick_->setSource(QUrl(QString::fromLatin1(kRootUrl)));

    // A qrc source loads synchronously, so the root object exists once `setSource` returns. The
    // cast gives null when the QML fails to load or its root is another type.
    liveness_ = qobject_cast<KestrovanLiveness*>(quick_->rootObject());
    if (!liveness_) {
        qWarning() << "KestrovanLivenessViewController: the screen did not load:" << quick_->errors();
        return;
    }
    liveness_->setConfig(config_);
    // The widget owns the screen, so the handlers end with it (the weak hold of a view
    // controller whose screen may outlive it).
    liveness_->setResultHandler([this](const KestrovanResult& result) { delivery_.deliverResult(result); });
    connect(liveness_, &KestrovanLiveness::cancelled, this, [this] { delivery_.deliverCancel(); });
}

KestrovanLivenessViewController::~KestrovanLivenessViewController() {
    // The screen's last steps (the session's end) must not reach a half-destroyed widget.
    if (liveness_) {
        // `quick_` and the screen in it are deleted by the base class destructor, after
        // `delivery_` and `onResult_` are gone, so both paths to them are cut here while they
        // still exist.
        liveness_->setResultHandler(nullptr);
        QObject::disconnect(liveness_, nullptr, this, nullptr);
    }
}

}  // namespace kestrovan
