#pragma once
// Internal: owning handles for libcurl objects.

#include <curl/curl.h>

#include <memory>

namespace kestrovan::curl {

/// Calls the libcurl free function `Free` on the held pointer.
template <auto Free>
struct Deleter {
    template <typename T>
    void operator()(T* object) const noexcept {
        Free(object);
    }
};

using Easy = std::unique_ptr<CURL, Deleter<&curl_easy_cleanup>>;
using Multi = std::unique_ptr<CURLM, Deleter<&curl_multi_cleanup>>;
using Share = std::unique_ptr<CURLSH, Deleter<&curl_share_cleanup>>;
using Url = std::unique_ptr<CURLU, Deleter<&curl_url_cleanup>>;
using HeaderList = std::unique_ptr<curl_slist, Deleter<&curl_slist_free_all>>;
/// Text allocated by libcurl.
using Text = std::unique_ptr<char, Deleter<&curl_free>>;

/// Initialises libcurl once per process (thread-safe); later calls do nothing. libcurl is
/// never cleaned up: it lives as long as the process.
void ensureGlobalInit();

}  // namespace kestrovan::curl
