/*
 * Screens the text for forms libcurl's parser would tolerate, then lets that parser judge the rest
 * and reads the scheme and host back from it.
 */
#include "KestrovanLive/platform/http/HttpUrl.h"

#include "KestrovanLive/platform/http/CurlHandles.h"

#include <string>

namespace kestrovan {

bool isHttpUrl(std::string_view url) {
    curl::ensureGlobalInit();
    if (url.find('\0') != std::string_view::npos) return false;
    // libcurl's parser also takes "http:/host" and "http:///host"; a URL has exactly two
    // slashes before its host.
    const auto colon = url.find(':');
    // Passing this proves that two characters follow the colon, so the substr at colon + 3 below
    // cannot throw.
    if (colon == std::string_view::npos || url.substr(colon + 1, 2) != "//") return false;
    if (const auto after = url.substr(colon + 3); after.empty() || after.front() == '/' || after.front() == '\\') {
        return false;
    }
    curl::Url handle(curl_url());
    if (!handle) return false;
    const std::string text(url);
    if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;

    char* raw = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_SCHEME, &raw, 0) != CURLUE_OK) return false;
    const curl::Text scheme(raw);
    const std::string_view s(scheme.get());
    if (s != "http" && s != "https") return false;

    raw = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_HOST, &raw, 0) != CURLUE_OK) return false;
    const curl::Text host(raw);
    return host && host.get()[0] != '\0';
}

}  // namespace kestrovan
