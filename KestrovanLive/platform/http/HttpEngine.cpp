/*
 * Runs HTTP transfers on one worker thread through libcurl's multi interface. start() checks and
 * prepares a Transfer on the caller's thread, queues it under mutex_ and wakes the worker; run()
 * attaches it, drives libcurl and reports the outcome through end(), which detaches the transfer
 * before it calls `done`. Cancelling and closing connections are likewise requests left under
 * mutex_ for the worker. active_ and byId_ belong to the worker and need no lock, while the
 * in-flight counts go up in start() and down in transferEnded(). `done` runs without the lock
 * held, so it may call start() or cancel().
 */
#include "KestrovanLive/platform/http/HttpEngine.h"

#include "KestrovanLive/platform/http/HttpUrl.h"
#include "KestrovanLive/platform/http/InvalidUrlError.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <stdexcept>
#include <string>
#include <utility>

namespace kestrovan::detail {

namespace {

/// Most bytes kept of a reply's header fields; more fails the transfer as too large.
constexpr std::size_t kMaxHeaderBytes = 256 * 1024;
/// Longest wait of the worker (it is woken for new work, and sooner when an idle deadline
/// is due); so a draining send queue is seen within this long.
constexpr int kIdlePollMs = 1000;

using Clock = std::chrono::steady_clock;

// The cast cuts fractions off, so 0.4 ms becomes 0 and is then raised to 1; a negative time-out
// becomes 1 as well.
std::chrono::milliseconds clampMs(Duration timeout) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count();
    // 0 would mean "no time-out" to libcurl.
    return std::chrono::milliseconds(std::clamp<long long>(ms, 1, LONG_MAX));
}

// The line break is cut from the back because libcurl hands over a header line with its CR LF: "
// text/html\r\n" gives "text/html". The result is a view into `text`, so it must be copied before
// that buffer goes.
std::string_view trimSpaces(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

// `tooLarge` says that onBody or onHeader refused data. libcurl sees such a refusal just as a
// failed write, so the flag is what tells an oversized reply from other failures.
TransportError::Kind kindOf(CURLcode code, bool tooLarge) {
    using Kind = TransportError::Kind;
    switch (code) {
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT: return Kind::cannotConnect;
        case CURLE_OPERATION_TIMEDOUT: return Kind::timedOut;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_USE_SSL_FAILED: return Kind::tls;
        // Here libcurl's own size check (CURLOPT_MAXFILESIZE_LARGE) stopped the transfer, so
        // onBody need not have set the flag.
        case CURLE_FILESIZE_EXCEEDED: return Kind::replyTooLarge;
        case CURLE_WRITE_ERROR: return tooLarge ? Kind::replyTooLarge : Kind::other;
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM: return tooLarge ? Kind::replyTooLarge : Kind::connectionLost;
        default: return tooLarge ? Kind::replyTooLarge : Kind::other;
    }
}

bool isToken(std::string_view text) {
    return isHttpHeaderName(text);  // a method is a token too
}

}  // namespace

/// One transfer: the easy handle and everything it points at.
/// Members are destroyed from the last up: the easy handle goes first, before the header
/// list, the texts and the session share it points at.
struct Transfer {
    // Stays 0 until start() hands the transfer over; given ids count from 1.
    std::uint64_t id = 0;
    std::shared_ptr<HttpSessionState> session;
    TransferDone done;
    std::string url;
    std::string body;
    curl::HeaderList headerList;

    std::size_t maxReplyBytes = 0;
    bool tooLarge = false;
    /// The request was about to go out a second time: libcurl re-sends a request whose
    /// reused connection died before the reply, and that is refused.
    bool resendRefused = false;
    int sends = 0;
    /// The idle limit, and when the transfer last moved (worker thread): its connection
    /// became ready, libcurl's byte counts grew, or the connection's send queue changed
    /// (it goes on draining to the peer after libcurl has handed the kernel a whole body).
    std::chrono::milliseconds idleLimit{0};
    Clock::time_point lastProgress;
    curl_off_t downloaded = 0;
    curl_off_t uploaded = 0;
    int localPort = 0;  // of the connection, told just before the request goes out
    int peerPort = 0;
    curl_socket_t socket = CURL_SOCKET_BAD;
    int sendQueue = -1;
    std::string reply;
    std::vector<HttpHeader> replyHeaders;
    std::size_t headerBytes = 0;
    std::array<char, CURL_ERROR_SIZE> error{};
    curl::Easy easy;

    Clock::time_point idleDeadline() const { return lastProgress + idleLimit; }

    // Called by endIdleTransfers() just before it tests the deadline, so a queue that moved since
    // the last look saves the transfer. Growing and shrinking both count as movement. The socket
    // is looked up once the local port is known and then kept.
    void lookAtSendQueue(const ConnectionSockets& sockets, Clock::time_point now) {
        if (socket == CURL_SOCKET_BAD && localPort != 0) socket = sockets.find(localPort, peerPort);
        if (const int queued = ConnectionSockets::sendQueueBytes(socket); queued != sendQueue) {
            sendQueue = queued;
            lastProgress = now;
        }
    }

    // Remembers the ports by which lookAtSendQueue() finds the socket, and counts the sends. The
    // first send passes; a second one sets resendRefused and aborts, which finish() reports as a
    // lost connection.
    static int onBeforeSend(void* self, char*, char*, int primaryPort, int port) {
        auto& t = *static_cast<Transfer*>(self);
        t.localPort = port;
        t.peerPort = primaryPort;
        t.lastProgress = Clock::now();
        if (++t.sends == 1) return CURL_PREREQFUNC_OK;
        t.resendRefused = true;
        return CURL_PREREQFUNC_ABORT;
    }

    // libcurl calls this also while nothing moves, so lastProgress advances just when a count
    // differs from the one seen before. Advancing it on every call would keep a stalled transfer
    // alive for good.
    static int onProgress(void* self, curl_off_t, curl_off_t downloadedNow, curl_off_t, curl_off_t uploadedNow) {
        auto& t = *static_cast<Transfer*>(self);
        if (downloadedNow != t.downloaded || uploadedNow != t.uploaded) {
            t.downloaded = downloadedNow;
            t.uploaded = uploadedNow;
            t.lastProgress = Clock::now();
        }
        return 0;
    }

    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self) {
        auto& t = *static_cast<Transfer*>(self);
        t.lastProgress = Clock::now();
        const std::size_t n = size * count;
        // Written as a subtraction so that the sum cannot overflow: with a limit of 10 and 8 bytes
        // held, 3 more exceed the 2 left and are refused. The bytes counted are decoded ones, so a
        // small compressed reply can still reach the limit.
        if (n > t.maxReplyBytes - std::min(t.reply.size(), t.maxReplyBytes)) {
            t.tooLarge = true;
            return 0;  // aborts the transfer
        }
        t.reply.append(data, n);
        return n;
    }

    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self) {
        auto& t = *static_cast<Transfer*>(self);
        t.lastProgress = Clock::now();
        const std::size_t n = size * count;
        // The sum runs on over interim responses and is not reset with replyHeaders. Exactly
        // 262144 bytes still pass; one more fails the transfer.
        t.headerBytes += n;
        if (t.headerBytes > kMaxHeaderBytes) {
            t.tooLarge = true;
            return 0;
        }
        const std::string_view line(data, n);
        if (line.starts_with("HTTP/")) {
            t.replyHeaders.clear();  // a new response (after 1xx): only the final one counts
        } else if (const auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
            t.replyHeaders.emplace_back(std::string(trimSpaces(line.substr(0, colon))),
                                        std::string(trimSpaces(line.substr(colon + 1))));
        }
        return n;
    }
};

CURLSH* HttpSessionState::workerShare() {
    // The attempt is marked before its result is known, so a failed one is not repeated for each
    // later transfer.
    if (!std::exchange(shareTried_, true)) {
        share_.reset(curl_share_init());
        if (share_) {
            // No lock callbacks are set on the share, which holds as long as the worker thread
            // alone uses it. Cookies are shared just for sessions that keep them.
            curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
            curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
            if (options.keepsCookies) curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        }
    }
    return share_.get();
}

HttpEngine& HttpEngine::instance() {
    static HttpEngine engine;
    return engine;
}

HttpEngine::HttpEngine() { curl::ensureGlobalInit(); }

HttpEngine::~HttpEngine() {
    {
        // The lock must be released before the join: run() takes it on each pass, and joining
        // while holding it would deadlock.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        if (multi_) curl_multi_wakeup(multi_.get());
    }
    if (worker_.joinable()) worker_.join();
}

std::uint64_t HttpEngine::start(std::shared_ptr<HttpSessionState> session, const HttpRequest& request,
                                TransferDone done) {
    if (!isHttpUrl(request.url)) throw InvalidUrlError(request.url);
    if (!isToken(request.method)) throw std::invalid_argument("not an HTTP method: " + request.method);

    // On the heap because libcurl keeps pointers to the body, the error buffer and the Transfer
    // itself; they must stay put while ownership moves from here to incoming_ and on to active_.
    auto t = std::make_unique<Transfer>();
    t->url = request.url;
    t->body = request.body;
    t->maxReplyBytes = session->options.maxReplyBytes;
    t->idleLimit = clampMs(request.timeout);
    t->done = std::move(done);
    t->easy.reset(curl_easy_init());
    if (!t->easy) throw TransportError(TransportError::Kind::other, "cannot create an HTTP transfer");
    CURL* e = t->easy.get();

    bool ok = true;
    // After the first refusal the remaining options are skipped, and one check further down
    // reports it. curl_easy_setopt is variadic, so a value must have exactly the type the option
    // expects: 1L, not 1.
    auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(e, option, value) == CURLE_OK; };
    set(CURLOPT_URL, t->url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    // The request's time-out bounds connecting (TLS included) and, kept by the worker,
    // each stretch without progress; nothing bounds a transfer that keeps moving.
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(t->idleLimit.count()));
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
    set(CURLOPT_XFERINFODATA, static_cast<void*>(t.get()));
    // A request goes out once: libcurl would send it again on a fresh connection when a
    // reused one dies before the reply (a body included), and the service would see it twice.
    set(CURLOPT_PREREQFUNCTION, &Transfer::onBeforeSend);
    set(CURLOPT_PREREQDATA, static_cast<void*>(t.get()));
    ok = ok && sockets_.follow(e);
    set(CURLOPT_ACCEPT_ENCODING, "");  // every encoding libcurl can decode
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(std::min<std::size_t>(t->maxReplyBytes, LLONG_MAX)));
    set(CURLOPT_ERRORBUFFER, t->error.data());
    set(CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    set(CURLOPT_WRITEDATA, static_cast<void*>(t.get()));
    set(CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    set(CURLOPT_HEADERDATA, static_cast<void*>(t.get()));
    set(CURLOPT_PRIVATE, static_cast<void*>(t.get()));
    // The extra CA file replaces libcurl's default bundle; the system's certificate folder
    // (the same certificates, hashed) stays in use, so the system's trust is kept.
    std::optional<std::filesystem::path> caFile = session->options.caFile;
    if (!caFile) caFile = HttpSession::defaultCaFile();
    // libcurl copies string options, so this local text may go when start() returns. The body is
    // different: CURLOPT_POSTFIELDS keeps the pointer.
    const std::string caText = caFile ? caFile->string() : std::string();
    if (caFile) set(CURLOPT_CAINFO, caText.c_str());
    if (session->options.keepsCookies) set(CURLOPT_COOKIEFILE, "");

    const bool sendsBody = !t->body.empty() || request.method == "POST" || request.method == "PUT";
    // A GET with a body takes the last branch: the POST fields make libcurl send a body, and the
    // custom request puts "GET" back as the method. A DELETE without a body sets just the custom
    // request. An empty POST or PUT still sets a body size of 0.
    if (request.method == "GET" && !sendsBody) {
        set(CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD" && !sendsBody) {
        set(CURLOPT_NOBODY, 1L);
    } else {
        if (sendsBody) {
            set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->body.size()));
            set(CURLOPT_POSTFIELDS, t->body.data());
        }
        if (request.method != "POST") set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    // Only the caller's fields: libcurl's own Expect and (for bodies) Content-Type go.
    curl_slist* list = nullptr;
    auto append = [&](const std::string& line) {
        // On failure curl_slist_append leaves the old list intact, so `list` keeps pointing at it
        // and can still be freed.
        curl_slist* grown = curl_slist_append(list, line.c_str());
        if (!grown) {
            ok = false;
            return;
        }
        list = grown;
    };
    for (const auto& [name, value] : request.headers) {
        // `headers` is a public vector that can be filled without setHeader(), so the fields are
        // checked again. The list has no owner yet and must be freed by hand before the throw.
        if (!isHttpHeaderName(name) || !isHttpHeaderValue(value)) {
            curl_slist_free_all(list);
            throw std::invalid_argument("header field that cannot be sent: " + name);
        }
        // To libcurl "Name:" means removing a field; "Name;" is its form for sending one with an
        // empty value.
        append(value.empty() ? name + ";" : name + ": " + value);
    }
    append("Expect:");
    if (sendsBody && !request.header("Content-Type")) append("Content-Type:");
    t->headerList.reset(list);
    set(CURLOPT_HTTPHEADER, t->headerList.get());
    if (!ok) throw TransportError(TransportError::Kind::other, "cannot set up the HTTP transfer");
    // Moved last, since the options above are read through `session`. From here the transfer keeps
    // the session's share handle alive.
    t->session = std::move(session);

    std::uint64_t id = 0;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) throw TransportError(TransportError::Kind::shutDown, "the HTTP layer has shut down");
        // The multi handle must exist before the thread, which uses it at once.
        if (!worker_.joinable()) {
            multi_.reset(curl_multi_init());
            if (!multi_) throw TransportError(TransportError::Kind::other, "cannot start the HTTP layer");
            worker_ = std::thread([this] { run(); });
        }
        id = nextId_++;
        t->id = id;
        // Counted under the same lock as the push, so waitUntilIdle() cannot miss a queued
        // transfer. The worker may end the transfer, and call `done`, before start() has returned
        // the id.
        ++t->session->inFlight;
        incoming_.push_back(std::move(t));
        ++inFlight_;
        curl_multi_wakeup(multi_.get());
    }
    return id;
}

// Just leaves the id for the worker's next pass; an id that has already ended is no longer in
// byId_ and is ignored there. Without a worker nothing was ever started and there is no multi
// handle to wake.
void HttpEngine::cancel(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    if (!worker_.joinable()) return;
    cancels_.push_back(id);
    curl_multi_wakeup(multi_.get());
}

std::size_t HttpEngine::inFlight() const {
    std::lock_guard lock(mutex_);
    return inFlight_;
}

// Zero means that the transfers are detached; the last `done` may still be running, as end() calls
// it afterwards. Called from a `done`, this would block the very thread that has to end the
// others.
bool HttpEngine::waitUntilIdle(const HttpSessionState& session, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return transferEnded_.wait_for(lock, limit, [&] { return session.inFlight == 0; });
}

bool HttpEngine::closeIdleConnections(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    if (!worker_.joinable() || stopping_) return true;
    // With 3 closings so far the caller waits for the 4th, so an earlier one cannot satisfy it. If
    // the wait runs out, closeWanted_ stays set and the worker still closes later.
    const std::uint64_t wanted = closings_ + 1;
    closeWanted_ = true;
    curl_multi_wakeup(multi_.get());
    return closed_.wait_for(lock, limit, [&] { return closings_ >= wanted || stopping_; });
}

void HttpEngine::attach(std::unique_ptr<Transfer> transfer) {
    CURL* e = transfer->easy.get();
    if (CURLSH* share = transfer->session->workerShare()) curl_easy_setopt(e, CURLOPT_SHARE, share);
    if (curl_multi_add_handle(multi_.get(), e) != CURLM_OK) {
        // `done` and the session are taken out first, because both are needed after the transfer
        // is destroyed.
        auto done = std::move(transfer->done);
        const auto session = transfer->session;
        transfer.reset();
        transferEnded(*session);
        if (done) done(TransportError(TransportError::Kind::other, "cannot start the HTTP transfer"));
        return;
    }
    // The idle limit counts from here, so time spent in the queue is not held against the
    // transfer.
    transfer->lastProgress = Clock::now();
    byId_[transfer->id] = e;
    active_[e] = std::move(transfer);
}

// The easy handle must leave the multi handle before erase() destroys it. The session is copied
// because the transfer may hold its last reference, and `it` is invalid afterwards. A cancel calls
// this directly, which is why its `done` stays silent.
void HttpEngine::detach(std::map<CURL*, std::unique_ptr<Transfer>>::iterator it) {
    curl_multi_remove_handle(multi_.get(), it->first);
    byId_.erase(it->second->id);
    const auto session = it->second->session;
    active_.erase(it);
    transferEnded(*session);
}

void HttpEngine::transferEnded(HttpSessionState& session) {
    {
        std::lock_guard lock(mutex_);
        --inFlight_;
        --session.inFlight;
    }
    // Waiters may be waiting for different sessions, so all are woken and each tests its own
    // count.
    transferEnded_.notify_all();
}

void HttpEngine::finish(CURL* easy, CURLcode code) {
    const auto it = active_.find(easy);
    if (it == active_.end()) return;
    Transfer& t = *it->second;
    // Any reply that arrived whole is a response, whatever its status: a 404 ends here, not as a
    // TransportError.
    if (code == CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        end(it, HttpResponse{static_cast<int>(status), std::move(t.replyHeaders), std::move(t.reply)});
    } else if (t.resendRefused) {
        end(it, TransportError(TransportError::Kind::connectionLost,
                               "connection lost: the connection closed before the reply", static_cast<int>(code)));
    } else {
        const auto kind = kindOf(code, t.tooLarge);
        // libcurl does not fill the error buffer for every failure; when it is empty, the general
        // text for the code stands in.
        std::string detail = t.error[0] ? std::string(t.error.data()) : std::string(curl_easy_strerror(code));
        end(it, TransportError(kind, std::string(describe(kind)) + ": " + detail, static_cast<int>(code)));
    }
}

void HttpEngine::end(std::map<CURL*, std::unique_ptr<Transfer>>::iterator it, TransferResult result) {
    // Moved out first, since detach() destroys the transfer that holds it.
    TransferDone done = std::move(it->second->done);
    detach(it);
    if (done) done(std::move(result));
}

std::chrono::milliseconds HttpEngine::endIdleTransfers() {
    const auto now = Clock::now();
    auto wait = std::chrono::milliseconds(kIdlePollMs);
    for (auto it = active_.begin(); it != active_.end();) {
        // Taken before end() erases `it`; a map erase leaves other iterators valid. A `done` that
        // starts or cancels transfers just queues the request, so active_ does not change under
        // the loop.
        const auto next = std::next(it);
        Transfer& t = *it->second;
        t.lookAtSendQueue(sockets_, now);
        if (t.idleDeadline() <= now) {
            end(it, TransportError(TransportError::Kind::timedOut,
                                   "timed out: nothing moved for " + std::to_string(t.idleLimit.count()) + " ms"));
        } else {
            // Rounded up so that the worker does not wake just before the deadline and spin: 0.3
            // ms left gives 1, not 0. With 400 ms left the wait drops from 1000 to 400; with 5 s
            // left it stays 1000.
            wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(t.idleDeadline() - now));
        }
        it = next;
    }
    return wait;
}

void HttpEngine::closeConnectionsIfWanted() {
    std::lock_guard lock(mutex_);
    // A transfer queued since this pass took its work has woken the present multi handle.
    // Replacing that handle now would lose the wake-up, so the closing waits for a later pass.
    if (!closeWanted_ || !incoming_.empty()) return;
    // A new multi handle; cleaning up the old one closes its cached connections.
    if (curl::Multi fresh(curl_multi_init()); fresh) multi_ = std::move(fresh);
    closeWanted_ = false;
    ++closings_;
    closed_.notify_all();
}

void HttpEngine::run() {
    for (;;) {
        std::vector<std::unique_ptr<Transfer>> incoming;
        std::vector<std::uint64_t> cancels;
        bool stopping = false;
        {
            std::lock_guard lock(mutex_);
            incoming.swap(incoming_);
            cancels.swap(cancels_);
            stopping = stopping_;
        }
        // Attached before the cancels are looked at, so a transfer started and cancelled between
        // two passes is found in byId_.
        for (auto& t : incoming) attach(std::move(t));
        for (const std::uint64_t id : cancels) {
            const auto found = byId_.find(id);
            if (found != byId_.end()) detach(active_.find(found->second));
        }
        // Leaves only after attaching, so transfers still queued at shutdown are in active_ and
        // get their end below. start() refuses new ones once stopping_ is set.
        if (stopping) break;

        int running = 0;
        curl_multi_perform(multi_.get(), &running);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
            // Both values are copied into the call, because the message becomes invalid when
            // finish() removes the handle.
            if (message->msg == CURLMSG_DONE) finish(message->easy_handle, message->data.result);
        }
        const std::chrono::milliseconds wait = endIdleTransfers();
        // Only with nothing active: a running transfer's easy handle belongs to the multi handle
        // that would be replaced.
        if (active_.empty()) closeConnectionsIfWanted();
        curl_multi_poll(multi_.get(), nullptr, 0, static_cast<int>(wait.count()), nullptr);
    }

    // Shutting down: whatever still runs ends as a transport failure.
    while (!active_.empty()) {
        end(active_.begin(), TransportError(TransportError::Kind::shutDown, "the HTTP layer has shut down"));
    }
}

}  // namespace kestrovan::detail
