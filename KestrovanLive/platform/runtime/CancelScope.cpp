/*
 * Links scopes and registrations without either owning the other: the list holds raw pointers, and
 * whichever side ends first clears the link. A registration's scope_ is non-null exactly while it
 * sits in armed_, which is what keeps where_ valid to erase.
 */
#include "KestrovanLive/platform/runtime/CancelScope.h"

namespace kestrovan {

const char* Cancelled::what() const noexcept { return "task cancelled"; }

CancelScope::~CancelScope() {
    for (Registration* registration : armed_) registration->scope_ = nullptr;
}

void CancelScope::cancel() noexcept {
    if (cancelled_) return;
    cancelled_ = true;
    // A callback may disarm others (they leave the list) but cannot arm new ones.
    while (!armed_.empty()) {
        Registration* registration = armed_.front();
        armed_.pop_front();
        registration->scope_ = nullptr;
        // Moved to a local, with the link already cut, so that a callback may disarm or even
        // destroy its own registration while it runs.
        auto onCancel = std::move(registration->onCancel_);
        registration->onCancel_ = nullptr;
        onCancel();
    }
}

bool CancelScope::Registration::arm(CancelScope& scope, std::function<void()> onCancel) {
    disarm();
    if (scope.cancelled_) return false;
    onCancel_ = std::move(onCancel);
    where_ = scope.armed_.insert(scope.armed_.end(), this);
    scope_ = &scope;
    return true;
}

void CancelScope::Registration::disarm() noexcept {
    if (!scope_) return;
    scope_->armed_.erase(where_);
    scope_ = nullptr;
    onCancel_ = nullptr;
}

}  // namespace kestrovan
