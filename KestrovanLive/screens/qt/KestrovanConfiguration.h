#pragma once
// A configuration record as a QML object.

#include "KestrovanLive/shared/KestrovanConfig.h"

#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace kestrovan {

/// Holds one `KestrovanConfig`. QML builds it from a host dictionary:
/// `KestrovanConfiguration { dictionary: { "baseUrl": "https://...", "subjectId": "u-1" } }`
/// (read through the dictionary bridge); C++ sets the record itself. Starts as the
/// configuration of an empty dictionary.
class KestrovanConfiguration : public QObject {
    Q_OBJECT
    QML_ELEMENT

    /// The host dictionary the record was last read from (empty after `setConfig`).
    Q_PROPERTY(QVariantMap dictionary READ dictionary WRITE setDictionary NOTIFY changed)
    Q_PROPERTY(QString baseUrl READ baseUrl NOTIFY changed)
    Q_PROPERTY(QString subjectId READ subjectId NOTIFY changed)

public:
    explicit KestrovanConfiguration(QObject* parent = nullptr);
    KestrovanConfiguration(KestrovanConfig config, QObject* parent = nullptr);

    const KestrovanConfig& config() const { return config_; }
    void setConfig(KestrovanConfig config);

    QVariantMap dictionary() const { return dictionary_; }
    void setDictionary(const QVariantMap& dictionary);

    QString baseUrl() const { return QString::fromStdString(config_.baseURL()); }
    QString subjectId() const { return QString::fromStdString(config_.subjectId()); }

signals:
    void changed();

private:
    KestrovanConfig config_;
    QVariantMap dictionary_;
};

}  // namespace kestrovan
