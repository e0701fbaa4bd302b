/*
 * Runs an HTTP or HTTPS server on a background thread and answers its requests from a
 * ReferenceService, with faults that can be injected per endpoint. A routed request goes to
 * Impl::serve(), which takes a pending fault, records the request, waits out any delay, and then
 * applies the fault or asks the service. start() binds the port and waits until the listener runs;
 * stop() wakes delayed requests, shuts down connections and joins the listener. Faults, records
 * and the service belong to Impl rather than to the HTTP server, so they survive a stop() and a
 * new start().
 */
#include "tools/devserver/lib/DevServer.h"

#include "tools/devserver/lib/DevServerError.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <functional>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

namespace kestrovan::devserver {
namespace {

// Sets a JSON reply that goes out uncompressed. cpp-httplib compresses a reply set with
// set_content whenever the client accepts brotli, at brotli's slowest quality (about 90 ms of
// CPU for a 58 kB verify reply); a reply of known length from a content provider it sends as
// it is.
void setUncompressedJson(httplib::Response& response, std::string body) {
    // The provider runs after the handler has returned, possibly in several pieces, so the lambda
    // shares ownership of the text.
    auto text = std::make_shared<const std::string>(std::move(body));
    response.set_content_provider(text->size(), "application/json",
                                  [text](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                      return sink.write(text->data() + offset, length);
                                  });
}

// HTTP gives 1xx, 204 and 304 replies no body; applyFault() uses this to leave out its default
// one.
bool hasNoBody(int status) {
    return (status >= 100 && status < 200) || status == 204 || status == 304;
}

std::optional<std::pair<std::string, int>> numericAddress(const sockaddr_storage& address, socklen_t length) {
    char host[NI_MAXHOST] = {};
    char service[NI_MAXSERV] = {};
    // The numeric flags avoid name lookups and give text that can be compared with the addresses
    // the HTTP library reports.
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host, service,
                    sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return std::nullopt;
    }
    int port = 0;
    const std::string_view text(service);
    if (std::from_chars(text.data(), text.data() + text.size(), port).ec != std::errc()) {
        return std::nullopt;
    }
    return std::pair<std::string, int>(host, port);
}

/// The two ends of a connected socket, as numeric host and port.
struct SocketEnds {
    std::pair<std::string, int> local;
    std::pair<std::string, int> peer;
};

// The HTTP library exposes no connection's socket: find them among the process's
// descriptors and shut down each connected socket whose ends `match`.
void shutdownSockets(const std::function<bool(const SocketEnds&)>& match) {
    std::error_code error;
    // With the error code, a directory that cannot be opened yields an empty loop, and no socket
    // is touched.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const std::string name = entry.path().filename().string();
        int fd = -1;
        if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc()) {
            continue;
        }
        struct stat status {};
        if (::fstat(fd, &status) != 0 || !S_ISSOCK(status.st_mode)) {
            continue;
        }
        sockaddr_storage local{};
        sockaddr_storage peer{};
        socklen_t localLength = sizeof local;
        socklen_t peerLength = sizeof peer;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) {
            continue;  // not connected (a listener, among others)
        }
        auto ours = numericAddress(local, localLength);
        auto theirs = numericAddress(peer, peerLength);
        // shutdown() ends the connection but leaves the descriptor with the HTTP library, which
        // still closes it. Closing it here could free the number for reuse while a worker still
        // holds it.
        if (ours && theirs && match(SocketEnds{std::move(*ours), std::move(*theirs)})) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
}

// Shuts down the request's connection, so the client gets no reply at all.
void dropConnection(const httplib::Request& request) {
    // Both ends must match. A client in the same process has a socket with the two ends swapped,
    // so only the server's side is shut down.
    shutdownSockets([&](const SocketEnds& ends) {
        return ends.local == std::pair(request.local_addr, request.local_port) &&
               ends.peer == std::pair(request.remote_addr, request.remote_port);
    });
}

// The numeric form of `host` when it is one address (not a wildcard); none otherwise.
std::optional<std::string> specificAddress(const std::string& host) {
    char text[INET6_ADDRSTRLEN] = {};
    in_addr v4{};
    in6_addr v6{};
    // Parsing and printing again gives the spelling that numericAddress() produces:
    // "0:0:0:0:0:0:0:1" becomes "::1". A host name such as "localhost" parses as neither family
    // and gives none.
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        if (v4.s_addr == htonl(INADDR_ANY) || !::inet_ntop(AF_INET, &v4, text, sizeof text)) return std::nullopt;
    } else if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
        if (IN6_IS_ADDR_UNSPECIFIED(&v6) || !::inet_ntop(AF_INET6, &v6, text, sizeof text)) return std::nullopt;
    } else {
        return std::nullopt;
    }
    return std::string(text);
}

// Shuts down every connection the server on `host`:`port` accepted, idle kept-alive ones
// included, so that its workers end now instead of after their keep-alive time.
void closeAcceptedConnections(const std::string& host, int port) {
    const std::optional<std::string> address = specificAddress(host);
    shutdownSockets([&](const SocketEnds& ends) {
        // For a wildcard or a host name the port alone decides, since accepted sockets carry the
        // concrete address the client reached. Client sockets in this process have the port at
        // their peer end and do not match.
        return ends.local.second == port && (!address || ends.local.first == *address);
    });
}

std::string oversizedBody(std::size_t bytes) {
    static constexpr std::string_view head = "{\"padding\":\"";
    static constexpr std::string_view tail = "\"}";
    std::string body(head);
    // The frame takes 12 + 2 characters, so 100 bytes need 86 of padding. A request for 14 or
    // fewer gives the bare 14-byte object instead of wrapping below zero.
    body.append(bytes > head.size() + tail.size() ? bytes - head.size() - tail.size() : 0, 'x');
    body.append(tail);
    return body;
}

}  // namespace

bool sleepInRealTime(std::chrono::milliseconds delay, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    // The predicate is never true, so a spurious wake-up goes back to waiting and only the timeout
    // or a stop request ends the wait. With a stop already requested it returns at once.
    wake.wait_for(lock, stop, delay, [] { return false; });
    return !stop.stop_requested();
}

// State shared by the public methods and the HTTP workers. stop() holds lifecycleMutex while it
// joins the listener, so code that runs on a worker must not take that mutex; workers use
// faultMutex and stopMutex instead.
struct DevServer::Impl {
    explicit Impl(DevServerOptions serverOptions)
        : options(std::move(serverOptions)), service(options.service), log(options.maxRecordedRequests) {}

    void serve(Endpoint endpoint, const httplib::Request& request, httplib::Response& response);
    std::optional<Fault> takeFault(Endpoint endpoint);
    // Waits for the delay or for stop(), whichever comes first; false when stopping.
    bool pause(std::chrono::milliseconds delay);
    std::stop_token stopToken();
    static void applyFault(const Fault& fault, const httplib::Request& request, httplib::Response& response);
    void installRoutes(httplib::Server& server);

    // Declared before service and log because both are initialized from it. Being const, it can be
    // read by workers without a lock.
    const DevServerOptions options;
    ReferenceService service;
    ReceivedLog log;

    std::mutex faultMutex;
    std::map<Endpoint, Fault> faults;

    std::mutex stopMutex;
    std::stop_source stopSource;  // guarded by stopMutex; a new one for each start()

    std::mutex lifecycleMutex;  // start() and stop()
    std::unique_ptr<httplib::Server> server;
    std::thread listener;
    // Atomic so that port() and baseUrl() can read it without waiting for a start() or stop() in
    // progress.
    std::atomic<int> port{0};
};

std::optional<Fault> DevServer::Impl::takeFault(Endpoint endpoint) {
    std::lock_guard lock(faultMutex);
    const auto found = faults.find(endpoint);
    if (found == faults.end()) {
        return std::nullopt;
    }
    Fault fault = found->second;
    // A positive count is used up per request: with times = 2, two requests get the fault and the
    // third finds none. A count of 0 or below keeps the fault until it is replaced or cleared. The
    // copy above is needed because erase() destroys the entry.
    if (found->second.times > 0 && --found->second.times == 0) {
        faults.erase(found);
    }
    return fault;
}

std::stop_token DevServer::Impl::stopToken() {
    // start() replaces stopSource, so even reading it needs the lock. The token stays valid after
    // the lock is released.
    std::lock_guard lock(stopMutex);
    return stopSource.get_token();
}

bool DevServer::Impl::pause(std::chrono::milliseconds delay) {
    const std::stop_token stop = stopToken();
    // A custom sleeper must itself watch the token; otherwise stop() waits out the whole delay.
    return options.delaySleeper ? options.delaySleeper(delay, stop) : sleepInRealTime(delay, stop);
}

void DevServer::Impl::applyFault(const Fault& fault, const httplib::Request& request, httplib::Response& response) {
    switch (fault.kind) {
        case Fault::Kind::none:
            return;
        case Fault::Kind::status: {
            response.status = fault.status;
            // Without a body of its own, a status fault of 500 replies with the error
            // "injected_fault" and status 500, while 204 goes out empty.
            const std::string body = fault.body.value_or(
                hasNoBody(fault.status) ? std::string()
                                        : toJson(Value{{"error", "injected_fault"}, {"status", fault.status}}));
            if (!body.empty()) {
                response.set_content(body, fault.body ? fault.contentType.c_str() : "application/json");
            }
            return;
        }
        case Fault::Kind::drop:
        case Fault::Kind::dropReply:
            dropConnection(request);
            response.status = 444;  // never sent; marks the drop in the access log
            return;
        case Fault::Kind::malformedBody:
            response.status = 200;
            // Cut off after a key, so a JSON parser in the client must fail even though the status
            // is 200.
            response.set_content("{\"outcome\": \"live\", \"score\": ", "application/json");
            return;
        case Fault::Kind::nonObjectBody:
            response.status = 200;
            // Valid JSON with the wrong top-level type: parsing succeeds and the client's check
            // for an object has to catch it.
            response.set_content("[\"not\", \"an\", \"object\"]", "application/json");
            return;
        case Fault::Kind::oversizedBody:
            response.status = 200;
            response.set_content(oversizedBody(fault.oversizedBytes), "application/json");
            return;
    }
}

// Runs on worker threads, possibly several at a time, so it reaches shared state only through
// takeFault(), pause(), the log and the service.
void DevServer::Impl::serve(Endpoint endpoint, const httplib::Request& request, httplib::Response& response) {
    ReceivedRequest record;
    record.endpoint = endpoint;
    record.method = request.method;
    record.path = request.path;
    for (const auto& [name, value] : request.headers) {
        // The HTTP library adds these for its own bookkeeping; they were not sent.
        if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" && name != "LOCAL_PORT") {
            record.headers.emplace_back(name, value);
        }
    }
    record.body = request.body;
    std::optional<Value> json = request.body.empty() ? std::nullopt : parseJson(request.body);
    // Copied, because the record is moved into the log while the service still needs the parsed
    // body.
    record.json = json;
    const std::optional<Fault> fault = takeFault(endpoint);
    record.faulted = fault.has_value();
    // Recorded before any delay or fault, so the log also shows requests that are dropped or still
    // waiting.
    log.record(std::move(record));

    if (fault) {
        // A kind of none with a delay is a slow but otherwise normal reply. When stop() cuts the
        // wait short, the request ends with 503 and never reaches the service.
        if (fault->delay.count() > 0 && !pause(fault->delay)) {
            response.status = 503;
            return;
        }
        // These kinds replace the service's answer, so the request has no effect there; dropReply
        // has to go on to the service first.
        if (fault->kind != Fault::Kind::none && fault->kind != Fault::Kind::dropReply) {
            applyFault(*fault, request, response);
            return;
        }
    }
    const ServiceReply reply =
        endpoint == Endpoint::unknown ? service.handleUnknown(request.method, request.path) : service.handle(endpoint, json);
    if (fault && fault->kind == Fault::Kind::dropReply) {
        applyFault(*fault, request, response);  // the request took effect; only its reply is lost
        return;
    }
    response.status = reply.status;
    if (reply.body) {
        setUncompressedJson(response, toJson(*reply.body));
    }
}

void DevServer::Impl::installRoutes(httplib::Server& http) {
    // Routes are tried in the order they were added, so the served endpoints must come before the
    // catch-all patterns below.
    for (const Endpoint endpoint : servedEndpoints) {
        auto handler = [this, endpoint](const httplib::Request& request, httplib::Response& response) {
            serve(endpoint, request, response);
        };
        const std::string path(endpointPath(endpoint));
        if (endpointMethod(endpoint) == "GET") {
            http.Get(path, handler);
        } else {
            http.Post(path, handler);
        }
    }
    // Also catches a known path used with the wrong method, such as a GET on an endpoint
    // registered only for POST.
    auto unknown = [this](const httplib::Request& request, httplib::Response& response) {
        serve(Endpoint::unknown, request, response);
    };
    http.Get(".*", unknown);
    http.Post(".*", unknown);
    http.Put(".*", unknown);
    http.Patch(".*", unknown);
    http.Delete(".*", unknown);
    if (options.accessLog) {
        http.set_logger([log = options.accessLog](const httplib::Request& request, const httplib::Response& response) {
            log(request.method + " " + request.path + " -> " + std::to_string(response.status));
        });
    }
}

DevServer::DevServer(DevServerOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

DevServer::~DevServer() {
    // Destroying a thread that is still joinable would terminate the process, so the listener is
    // joined first; stop() does nothing harmful on a server that never started.
    stop();
}

int DevServer::start() {
    std::lock_guard lifecycle(impl_->lifecycleMutex);
    if (impl_->server) {
        throw DevServerError("the server is already running");
    }
    const DevServerOptions& options = impl_->options;
    std::unique_ptr<httplib::Server> server;
    if (options.tls) {
        server = std::make_unique<httplib::SSLServer>(options.tls->certificate.c_str(),
                                                      options.tls->privateKey.c_str());
    } else {
        server = std::make_unique<httplib::Server>();
    }
    // A plain server is always valid, so this branch is reached only with TLS set and options.tls
    // can be dereferenced.
    if (!server->is_valid()) {
        throw DevServerError("cannot load the TLS certificate " + options.tls->certificate.string() + " and key " +
                             options.tls->privateKey.string());
    }
    server->set_payload_max_length(options.maxRequestBytes);
    server->set_tcp_nodelay(true);          // replies go out at once, not after Nagle's delay
    // At least one second: a configured 0 becomes 1.
    server->set_keep_alive_timeout(
        static_cast<time_t>(std::max<std::chrono::seconds::rep>(1, options.keepAliveTimeout.count())));
    impl_->installRoutes(*server);

    int port = options.port;
    // Port 0 lets the system pick a free port, which start() returns. Both ways of binding end in
    // a value of 0 or below on failure.
    if (port == 0) {
        port = server->bind_to_any_port(options.host);
    } else if (!server->bind_to_port(options.host, port)) {
        port = -1;
    }
    if (port <= 0) {
        throw DevServerError("cannot listen on " + options.host + ":" + std::to_string(options.port));
    }
    {
        std::lock_guard lock(impl_->stopMutex);
        // A stop_source that was triggered stays triggered; after a restart the old one would end
        // each injected delay at once.
        impl_->stopSource = std::stop_source();
    }
    // Shared with the thread, so the flag lives as long as either side uses it.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    httplib::Server* http = server.get();
    impl_->listener = std::thread([http, finished] {
        // Worker threads inherit this mask: a write to a connection the client has
        // closed must give an error, not end the process.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        // Blocks until the server is stopped or fails to listen, and hands connections to the
        // workers it creates.
        http->listen_after_bind();
        finished->store(true);
    });
    // The listener either runs or gives up; however long a loaded machine takes, one of the two comes.
    while (!http->is_running() && !finished->load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!http->is_running()) {
        // The thread must be joined before the throw, as it uses the server that this scope is
        // about to destroy.
        http->stop();
        impl_->listener.join();
        throw DevServerError("the listener did not start on " + options.host + ":" + std::to_string(port));
    }
    // Stored only once the listener runs, so a failed start leaves no server behind and start()
    // can be tried again. The move keeps the object at the address the thread uses.
    impl_->server = std::move(server);
    impl_->port = port;
    return port;
}

// Must not be called from a request handler: the join waits for the workers, and the handler would
// be waiting for itself.
void DevServer::stop() {
    std::lock_guard lifecycle(impl_->lifecycleMutex);
    {
        std::lock_guard lock(impl_->stopMutex);
        // Comes first, so that requests held in an injected delay wake up and do not hold back the
        // join below.
        impl_->stopSource.request_stop();
    }
    if (impl_->server) {
        impl_->server->stop();
        // The listener is closed and every worker leaves after its current request; the
        // workers waiting on idle connections are woken by closing those.
        closeAcceptedConnections(impl_->options.host, impl_->port);
    }
    if (impl_->listener.joinable()) {
        impl_->listener.join();
    }
    // Only after the join, since the listener thread uses the object until it ends. A null server
    // is also what lets start() run again.
    impl_->server.reset();
}

bool DevServer::running() const {
    // Waits for a start() or stop() in progress, so it never sees a half-finished change.
    std::lock_guard lifecycle(impl_->lifecycleMutex);
    return impl_->server && impl_->server->is_running();
}

int DevServer::port() const {
    // It is 0 before the first successful start() and keeps its last value after stop().
    return impl_->port;
}

std::string DevServer::baseUrl() const {
    const std::string& host = impl_->options.host;
    const std::string shownHost = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return (impl_->options.tls ? "https://" : "http://") + shownHost + ":" + std::to_string(impl_->port.load());
}

void DevServer::setFault(Endpoint endpoint, Fault fault) {
    std::lock_guard lock(impl_->faultMutex);
    // Replaces any earlier fault for the endpoint together with its remaining count. A request
    // that has already taken its copy carries on with the old one.
    impl_->faults[endpoint] = std::move(fault);
}

void DevServer::clearFault(Endpoint endpoint) {
    std::lock_guard lock(impl_->faultMutex);
    impl_->faults.erase(endpoint);
}

void DevServer::clearFaults() {
    std::lock_guard lock(impl_->faultMutex);
    impl_->faults.clear();
}

void DevServer::setVerdictOverride(std::optional<VerdictOverride> verdict) {
    // Kept by the service and not in the fault table, so clearFaults() leaves it in place.
    impl_->service.setVerdictOverride(std::move(verdict));
}

void DevServer::setChallengeConfig(Value reply) {
    impl_->service.setChallengeConfig(std::move(reply));
}

void DevServer::setPublicKeyKind(PublicKeyKind kind) {
    impl_->service.setPublicKeyKind(kind);
}

const ReceivedLog& DevServer::received() const {
    // Refers to the live log, which workers may still be filling; the reference is valid as long
    // as this DevServer exists.
    return impl_->log;
}

void DevServer::clearReceived() {
    impl_->log.clear();
}

std::vector<Value> DevServer::clientLogEvents() const {
    return impl_->log.clientLogEvents();
}

ReferenceService& DevServer::service() {
    return impl_->service;
}

const ReferenceService& DevServer::service() const {
    return impl_->service;
}

OpenedEnvelope DevServer::openEnvelope(std::string_view text) const {
    // Goes straight to the service, so it works without a running listener, and no fault or
    // request record is involved.
    return impl_->service.openEnvelope(text);
}

}  // namespace kestrovan::devserver
