/*
 * Picks a session's public key by trying sources in order and taking the first that gives one.
 * resolveEncKey tests the switch and starts resolveWith, which awaits the fetch operations; both
 * build a request and leave it to requestKey, where a failed transfer becomes none. Cancellation
 * passes through instead, so a cancelled session does not go on to the next source.
 */
#include "KestrovanLive/service/KeyResolution.h"

#include "KestrovanLive/platform/runtime/CancelScope.h"
#include "KestrovanLive/service/BuiltinKey.h"
#include "KestrovanLive/service/CommonHeaders.h"
#include "KestrovanLive/service/PublicKeyCache.h"
#include "KestrovanLive/platform/random/Uuid.h"
#include "KestrovanLive/service/ServiceReplies.h"

#include <stdexcept>

namespace kestrovan {

namespace {

/// Sends `request`; the key of its reply, or none on any failure but cancellation.
Task<std::optional<ResolvedEncKey>> requestKey(HttpSession session, HttpRequest request, bool sessionKey) {
    try {
        const HttpResponse reply = co_await session.send(std::move(request));
        co_return readKeyReply(reply.status, reply.body, sessionKey);
    } catch (const Cancelled&) {
        // Must stay ahead of the catch-all, or a cancelled wait would look like a missing key.
        throw;
    } catch (...) {
        co_return std::nullopt;  // invalid URL, transport failure: no key from here
    }
}

// The standard store is looked up only when the cache is needed, then kept in the context, which
// keeps the returned reference valid.
KeyValueStore& storeOf(KeyResolutionContext& context) {
    if (!context.store) context.store = KeyValueStore::standard();
    return *context.store;
}

ResolvedEncKey integratorKey(const std::string& keyB64) {
    return ResolvedEncKey{keyFingerprint(keyB64), keyB64, keyExchangeFor(keyB64), std::string()};
}

// Parameters are by value because the coroutine can outlive the configuration that resolveEncKey
// was given by reference.
Task<std::optional<ResolvedEncKey>> resolveWith(std::string baseURL, SecurityConfig security,
                                                KeyResolutionContext context) {
    if (security.sessionKeys) {
        // The context is passed as a copy, so it is still intact for the sources below.
        if (auto key = co_await fetchSessionKey(baseURL, context)) co_return key;
    }
    switch (security.publicKeySource) {
        case SecurityConfig::KeySource::remote: {
            // A configured URL replaces the whole address, and the same flag withholds the common
            // headers from it.
            const bool ownUrl = security.publicKeyUrl.has_value();
            std::string url = ownUrl ? *security.publicKeyUrl : baseURL + std::string(publicKeyPath);
            if (auto key = co_await fetchPublicKey(std::move(url), !ownUrl, context)) {
                if (security.cachePublicKey) savePublicKeyCache(*key, storeOf(context));
                co_return key;
            }
            if (security.cachePublicKey) {
                // The saved copy is read only after a failed fetch; a fresh copy does not save the
                // request.
                if (auto cached = loadPublicKeyCache(security.cacheDurationMinutes, storeOf(context))) co_return cached;
            }
            co_return builtinEncKey();
        }
        case SecurityConfig::KeySource::embedded: co_return builtinEncKey();
        case SecurityConfig::KeySource::integrator:
            if (security.integratorPublicKeyB64 && !security.integratorPublicKeyB64->empty()) {
                co_return integratorKey(*security.integratorPublicKeyB64);
            }
            co_return builtinEncKey();
    }
    // Reached only when the source holds a value outside the three enumerators; the coroutine
    // still needs a result then.
    co_return builtinEncKey();
}

// Lets the non-coroutine functions below return a decided "none" as a task.
Task<std::optional<ResolvedEncKey>> noKey() { co_return std::nullopt; }

}  // namespace

Task<std::optional<ResolvedEncKey>> resolveEncKey(const KestrovanConfig& config, KeyResolutionContext context) {
    // This test also guards the dereference of the security settings in the next statement.
    if (!config.responseEncryptionOn()) return noKey();
    return resolveWith(config.baseURL(), *config.security(), std::move(context));
}

Task<std::optional<ResolvedEncKey>> fetchSessionKey(std::string baseURL, KeyResolutionContext context) {
    HttpRequest request("POST", baseURL + std::string(sessionKeyPath));
    request.timeout = context.timeout;
    request.setHeader("Content-Type", "application/json");
    applyCommonHeaders(request);
    Value body = Value::object();
    try {
        body["transaction_id"] = randomUuidText();
    } catch (const std::runtime_error&) {
        return noKey();  // no secure random bytes: no request
    }
    request.body = toJson(body);
    // The flag makes the reply reader require a session identifier as well.
    return requestKey(context.session, std::move(request), true);
}

Task<std::optional<ResolvedEncKey>> fetchPublicKey(std::string url, bool sendHeaders, KeyResolutionContext context) {
    HttpRequest request("GET", std::move(url));
    request.timeout = context.timeout;
    if (sendHeaders) applyCommonHeaders(request);
    return requestKey(context.session, std::move(request), false);
}

}  // namespace kestrovan
