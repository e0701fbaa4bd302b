#include "KestrovanLive/screens/logic/DictionaryDelivery.h"

#include "KestrovanLive/shared/DictionaryBridge.h"

#include <utility>

namespace kestrovan {

DictionaryDelivery::DictionaryDelivery(Handler onResult) : onResult_(std::move(onResult)) {}

void DictionaryDelivery::deliverResult(const KestrovanResult& result) {
    if (delivered_) return;
    deliver(DictionaryBridge::resultDict(result));
}

void DictionaryDelivery::deliverCancel() {
    if (delivered_) return;
    Value cancel = Value::object();
    cancel["outcome"] = "cancelled";
    cancel["is_live"] = false;
    deliver(cancel);
}

void DictionaryDelivery::deliver(const Value& dictionary) {
    // Marked first, so a host that triggers another delivery from its callback gets none.
    delivered_ = true;
    if (onResult_) onResult_(dictionary);
}

}  // namespace kestrovan
