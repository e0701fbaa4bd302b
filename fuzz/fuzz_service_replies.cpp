// The readers of every service reply on arbitrary bytes: the client calls' reply object,
// the consent identifier, the error description, both key replies, and the readers the
// client log applies to outside text. The first input byte picks the status (so both
// accepted and refused replies are read); the rest is the body. Each reader must give
// its documented result or error and nothing else.
#include "KestrovanLive/service/ClientLog.h"
#include "KestrovanLive/service/ServiceError.h"
#include "KestrovanLive/service/ServiceReplies.h"

#include <array>
#include <cstdlib>
#include <string_view>

namespace {

using namespace kestrovan;

constexpr std::array<int, 8> kStatuses = {200, 201, 204, 299, 302, 400, 500, 0};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int status = kStatuses[data[0] % kStatuses.size()];
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);

    const std::string description = serviceErrorDescription("/v1/verify", status, body);
    const std::string head = "/v1/verify -> " + std::to_string(status) + ": ";
    if (description.compare(0, head.size(), head) != 0) std::abort();
    if (description.size() > head.size() + serviceErrorBodyLimit) std::abort();

    try {
        const Value reply = readServiceReply("/v1/verify", status, body);
        if (status < 200 || status > 299 || !reply.is_object()) std::abort();
        (void)consentIdOf(reply);
        (void)toJson(reply);
    } catch (const ServiceError& e) {
        if (e.code() != status || e.description() != description) std::abort();
    } catch (const ReplyParseError&) {
        if (status < 200 || status > 299) std::abort();
    }

    for (const bool sessionKey : {false, true}) {
        if (const auto key = readKeyReply(status, body, sessionKey)) {
            if (status != 200) std::abort();
            if (!sessionKey && !key->sessionId.empty()) std::abort();
        }
    }

    const std::string cut = firstGraphemes(body, 300);
    if (body.substr(0, cut.size()) != cut) std::abort();
    (void)toJson(clientLogEvent("fuzz", "info", body, Value::object(), "ua"));
    return 0;
}
