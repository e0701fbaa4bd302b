#pragma once
// The view controller's one delivery to a dictionary host: the first of a result and a
// cancel is handed over, everything after it is dropped.

#include "KestrovanLive/platform/value/Value.h"
#include "KestrovanLive/shared/KestrovanResult.h"

#include <functional>

namespace kestrovan {

class DictionaryDelivery {
public:
    /// The host's one callback, given the result dictionary.
    using Handler = std::function<void(const Value&)>;

    explicit DictionaryDelivery(Handler onResult);

    /// Hands `resultDict(result)` to the host unless something was delivered before.
    void deliverResult(const KestrovanResult& result);
    /// Hands {"outcome": "cancelled", "is_live": false} to the host unless something was
    /// delivered before.
    void deliverCancel();

    /// Whether the host has had its dictionary.
    bool delivered() const noexcept { return delivered_; }

private:
    void deliver(const Value& dictionary);

    Handler onResult_;
    bool delivered_ = false;
};

}  // namespace kestrovan
