#pragma once
// The public screen for Qt Widgets hosts that work with key-value dictionaries.

#include "KestrovanLive/screens/logic/DictionaryDelivery.h"
#include "KestrovanLive/screens/qt/KestrovanLiveness.h"
#include "KestrovanLive/shared/KestrovanConfig.h"
#include "KestrovanLive/shared/KestrovanResult.h"

#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>

class QQuickWidget;

namespace kestrovan {

/// A widget that shows `KestrovanLiveness` (in a QQuickWidget that fills it and resizes
/// with it) for a configuration dictionary, and hands the host exactly one dictionary: the
/// result dictionary, or {"outcome": "cancelled", "is_live": false} when the user cancels
/// first. Whatever comes after the first is dropped. It never closes itself; the host
/// does so in its callback. Shown as a window of its own, it takes the whole screen.
/// Main thread; needs a QApplication.
class KestrovanLivenessViewController : public QWidget {
    Q_OBJECT

public:
    /// The host's one callback.
    using ResultCallback = std::function<void(const QVariantMap& result)>;

    /// Converts `config` with `config(from:)`, applies it to the text lookup and builds
    /// the screen.
    KestrovanLivenessViewController(const QVariantMap& config, ResultCallback onResult, QWidget* parent = nullptr);
    ~KestrovanLivenessViewController() override;

    /// The configuration of a host dictionary (the dictionary bridge).
    static KestrovanConfig config(const QVariantMap& from);
    /// The dictionary of a result (the dictionary bridge).
    static QVariantMap resultDict(const KestrovanResult& result);

    /// The configuration read from the host's dictionary.
    const KestrovanConfig& configuration() const { return config_; }
    /// The hosted screen, for a C++ host that sets its platform before it is shown.
    KestrovanLiveness* liveness() const { return liveness_; }
    /// The Qt Quick widget it is shown in.
    QQuickWidget* quickWidget() const { return quick_; }
    /// Whether the host has had its dictionary.
    bool delivered() const { return delivery_.delivered(); }

private:
    KestrovanConfig config_;
    ResultCallback onResult_;
    DictionaryDelivery delivery_;
    QQuickWidget* quick_ = nullptr;  ///< a child widget, owned through the widget tree
    QPointer<KestrovanLiveness> liveness_;
};

}  // namespace kestrovan
