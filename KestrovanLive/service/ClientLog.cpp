/*
 * Builds small JSON log events and hands them to a detached HTTP send. The configuration is stored
 * under a mutex; each event copies it under the same mutex and is then built and sent without the
 * lock. Until the first configuration the switch is off, so events are dropped. Sending and
 * flushing share one session, which is why a flush can see the pending events.
 */
#include "KestrovanLive/service/ClientLog.h"

#include "KestrovanLive/platform/http/HttpSession.h"
#include "KestrovanLive/platform/http/HttpUrl.h"
#include "KestrovanLive/service/CommonHeaders.h"
#include "KestrovanLive/service/ServiceReplies.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>
#include <mutex>

namespace kestrovan {

namespace {

struct LogSettings {
    std::string baseURL;
    bool enabled = false;
    std::string ua;
};

std::mutex settingsLock;
LogSettings settings;  // guarded by settingsLock

/// The log's own session, made on the first send and kept for the process.
const HttpSession& logSession() {
    static const HttpSession session(HttpSessionOptions::ephemeral());
    return session;
}

struct UTextCloser {
    void operator()(UText* text) const noexcept { utext_close(text); }
};

}  // namespace

// Cuts at cluster boundaries, so a letter keeps its combining accent: with count 1, "e" + U+0301 +
// "x" (4 bytes) gives the first 3 bytes.
std::string firstGraphemes(std::string_view text, std::size_t count) {
    if (text.size() <= count) return std::string(text);  // never more clusters than bytes
    UErrorCode status = U_ZERO_ERROR;
    // The UText refers to the caller's bytes without copying them, so it must not outlive the
    // text.
    std::unique_ptr<UText, UTextCloser> utext(
        utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
    std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // ICU calls do nothing once the status holds a failure, so one test covers both calls above.
    if (U_FAILURE(status) || !utext || !breaks) return std::string(text.substr(0, count));  // bytes as a last resort
    breaks->setText(utext.get(), status);
    if (U_FAILURE(status)) return std::string(text.substr(0, count));
    // Boundaries of a UTF-8 UText are byte offsets into `text`.
    const int32_t end = breaks->next(static_cast<int32_t>(count));
    // The text ends before the limit is reached, so nothing is cut.
    if (end == icu::BreakIterator::DONE) return std::string(text);
    return std::string(text.substr(0, static_cast<std::size_t>(end)));
}

std::string clientLogUserAgent(const DeviceFacts& facts, std::string_view version) {
    std::string ua = facts.osName;
    if (!facts.osVersion.empty()) ua += " " + facts.osVersion;
    ua += "; " + facts.machine + "; KestrovanLive/";
    ua += version;
    return ua;
}

Value clientLogEvent(std::string_view stage, std::string_view level, std::string_view message, const Value& extra,
                     std::string_view ua) {
    Value event = Value::object();
    event["stage"] = std::string(stage);
    event["level"] = std::string(level);
    event["message"] = firstGraphemes(message, clientLogMessageLimit);
    event["ua"] = std::string(ua);
    if (extra.is_object() && !extra.empty()) event["extra"] = extra;
    return event;
}

void configureClientLog(std::string baseURL, std::string_view version, bool enabled) {
    // Built before locking, so the lock is not held while the device facts are read.
    std::string ua = clientLogUserAgent(DeviceFacts::current(), version);
    std::lock_guard lock(settingsLock);
    settings.baseURL = std::move(baseURL);
    settings.enabled = enabled;
    settings.ua = std::move(ua);
}

void clientLog(std::string_view stage, std::string_view level, std::string_view message, const Value& extra) {
    try {
        LogSettings current;
        {
            std::lock_guard lock(settingsLock);
            if (!settings.enabled || settings.baseURL.empty()) return;
            // The copy lets a concurrent configuration change the settings while this event is
            // still being built.
            current = settings;
        }
        HttpRequest request("POST", current.baseURL + std::string(clientLogPath));
        // The joined URL is tested, not the base alone. A base ending in "/" keeps it, so the path
        // then starts with "//".
        if (!isHttpUrl(request.url)) return;
        request.body = encodeJsonBody(clientLogEvent(stage, level, message, extra, current.ua));
        request.timeout = clientLogTimeout;
        request.setHeader("Content-Type", "application/json");
        applyCommonHeaders(request);
        logSession().sendDetached(std::move(request));
    } catch (...) {
        // Whatever goes wrong, the event is dropped.
    }
}

// If no event was ever sent, this call creates the session.
bool flushClientLog(Duration limit) { return logSession().waitUntilIdle(limit); }

}  // namespace kestrovan
