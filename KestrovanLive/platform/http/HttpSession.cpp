#include "KestrovanLive/platform/http/HttpSession.h"

#include "KestrovanLive/platform/http/HttpEngine.h"
#include "KestrovanLive/platform/runtime/ExternalOperation.h"

#include <mutex>

namespace kestrovan {

namespace {

std::mutex defaultCaLock;
std::optional<std::filesystem::path> defaultCa;  // guarded by defaultCaLock

Task<HttpResponse> sendOn(std::shared_ptr<detail::HttpSessionState> state, HttpRequest request) {
    auto& engine = detail::HttpEngine::instance();
    std::uint64_t id = 0;
    co_return co_await externalOperation<HttpResponse>(
        [&](Completion<HttpResponse> completion) {
            id = engine.start(state, request, [completion](detail::TransferResult result) {
                if (auto* reply = std::get_if<HttpResponse>(&result)) {
                    completion.complete(std::move(*reply));
                } else {
                    completion.fail(std::make_exception_ptr(std::get<TransportError>(std::move(result))));
                }
            });
        },
        [&] { engine.cancel(id); });
}

}  // namespace

HttpSession::HttpSession(HttpSessionOptions options)
    : state_(std::make_shared<detail::HttpSessionState>(std::move(options))) {}

const HttpSession& HttpSession::shared() {
    static const HttpSession session;
    return session;
}

Task<HttpResponse> HttpSession::send(HttpRequest request) const { return sendOn(state_, std::move(request)); }

void HttpSession::sendDetached(HttpRequest request) const { detail::HttpEngine::instance().start(state_, request, {}); }

const HttpSessionOptions& HttpSession::options() const { return state_->options; }

void HttpSession::setDefaultCaFile(std::optional<std::filesystem::path> file) {
    std::lock_guard lock(defaultCaLock);
    defaultCa = std::move(file);
}

std::optional<std::filesystem::path> HttpSession::defaultCaFile() {
    std::lock_guard lock(defaultCaLock);
    return defaultCa;
}

std::size_t HttpSession::transfersInFlight() { return detail::HttpEngine::instance().inFlight(); }

bool HttpSession::closeIdleConnections(Duration limit) {
    return detail::HttpEngine::instance().closeIdleConnections(
        std::chrono::duration_cast<std::chrono::milliseconds>(limit));
}

}  // namespace kestrovan
