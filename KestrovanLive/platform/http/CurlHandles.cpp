/*
 * Runs libcurl's global set-up a single time, however many threads ask at once.
 */
#include "KestrovanLive/platform/http/CurlHandles.h"

#include <mutex>

namespace kestrovan::curl {

void ensureGlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace kestrovan::curl
