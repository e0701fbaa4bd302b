/*
 * Turns the idle-timer setting into Inhibit and UnInhibit calls on the session bus. The optional
 * cookie is the state that links them: it is filled by a successful inhibit, and its presence
 * decides whether a later change or the destructor has anything to release. The calls are
 * synchronous, so the calling thread waits for the reply or the timeout.
 */
#include "KestrovanLive/platform/display/ScreenSaverInhibitor.h"

#include "KestrovanLive/platform/display/GioHandles.h"

#include <mutex>
#include <utility>

namespace kestrovan {

namespace {

// Serves as both the bus name and the interface name in the calls below.
constexpr const char* kService = "org.freedesktop.ScreenSaver";
constexpr const char* kPath = "/org/freedesktop/ScreenSaver";
/// Long enough for a desktop that is busy, short enough not to freeze the screen.
constexpr int kTimeoutMs = 1000;

std::optional<std::uint32_t> busInhibit(const std::string& application, const std::string& reason) {
    const auto connection = gio::connect(G_BUS_TYPE_SESSION);
    if (!connection) return std::nullopt;
    GError* raw = nullptr;
    gio::VariantPtr reply(g_dbus_connection_call_sync(
        connection.get(), kService, kPath, kService, "Inhibit",
        g_variant_new("(ss)", application.c_str(), reason.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE,
        kTimeoutMs, nullptr, &raw));
    gio::ErrorPtr error(raw);
    // The reply's type is checked first because g_variant_get requires a format that matches the
    // value.
    if (!reply || g_variant_check_format_string(reply.get(), "(u)", FALSE) == FALSE) return std::nullopt;
    guint32 cookie = 0;
    g_variant_get(reply.get(), "(u)", &cookie);
    return cookie;
}

void busUninhibit(std::uint32_t cookie) {
    const auto connection = gio::connect(G_BUS_TYPE_SESSION);
    if (!connection) return;
    GError* raw = nullptr;
    gio::VariantPtr reply(g_dbus_connection_call_sync(connection.get(), kService, kPath, kService, "UnInhibit",
                                                      g_variant_new("(u)", cookie), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                      kTimeoutMs, nullptr, &raw));
    gio::ErrorPtr error(raw);
}

}  // namespace

ScreenSaverInhibitor::ScreenSaverInhibitor(std::string application, Calls calls)
    : application_(std::move(application)), calls_(std::move(calls)) {
    // Filled in one by one, so a caller may replace either call and keep the bus version of the
    // other.
    if (!calls_.inhibit) calls_.inhibit = busInhibit;
    if (!calls_.uninhibit) calls_.uninhibit = busUninhibit;
}

ScreenSaverInhibitor::~ScreenSaverInhibitor() {
    if (cookie_) calls_.uninhibit(*cookie_);
}

void ScreenSaverInhibitor::setDisabled(bool disabled) {
    disabled_ = disabled;
    // Repeating true while a cookie is held asks for nothing more. After a failed inhibit the
    // cookie is still empty, so the next true tries again.
    if (disabled && !cookie_) {
        cookie_ = calls_.inhibit(application_, "Face capture in progress");
    } else if (!disabled && cookie_) {
        // The cookie is cleared before the call, so it is handed back once even if the call fails.
        calls_.uninhibit(*std::exchange(cookie_, std::nullopt));
    }
}

std::shared_ptr<IdleTimer> IdleTimer::shared() {
    static std::mutex lock;
    static std::shared_ptr<IdleTimer> instance;
    // Guards the creation of the instance only; calls on the returned timer are not covered by it.
    std::lock_guard guard(lock);
    if (!instance) instance = std::make_shared<ScreenSaverInhibitor>();
    return instance;
}

}  // namespace kestrovan
