/*
 * Replaces a configuration record and its source dictionary together, and signals after both are
 * stored, so a listener never sees a new record beside an old dictionary.
 */
#include "KestrovanLive/screens/qt/KestrovanConfiguration.h"

#include "KestrovanLive/screens/qt/VariantValue.h"
#include "KestrovanLive/shared/DictionaryBridge.h"

#include <utility>

namespace kestrovan {

KestrovanConfiguration::KestrovanConfiguration(QObject* parent)
    : QObject(parent), config_(DictionaryBridge::config(Value::object())) {}

KestrovanConfiguration::KestrovanConfiguration(KestrovanConfig config, QObject* parent)
    : QObject(parent), config_(std::move(config)) {}

void KestrovanConfiguration::setConfig(KestrovanConfig config) {
    config_ = std::move(config);
    // This record did not come from a dictionary, so keeping the earlier one would misdescribe it.
    dictionary_.clear();
    emit changed();
}

void KestrovanConfiguration::setDictionary(const QVariantMap& dictionary) {
    config_ = DictionaryBridge::config(valueFromMap(dictionary));
    dictionary_ = dictionary;
    emit changed();
}

}  // namespace kestrovan
