#pragma once
// A request whose URL is not an http or https URL; raised before anything is sent.

#include <stdexcept>
#include <string>

namespace kestrovan {

/// The URL text does not form an http or https URL with a host. Not a transport error:
/// nothing was sent.
class InvalidUrlError : public std::invalid_argument {
public:
    explicit InvalidUrlError(const std::string& url) : std::invalid_argument("not an http(s) URL: " + url) {}
};

}  // namespace kestrovan
