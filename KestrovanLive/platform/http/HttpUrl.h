#pragma once
// The check every request URL passes before anything is sent.

#include <string_view>

namespace kestrovan {

/// Whether `url` parses (libcurl's URL parser, no scheme guessing, no spaces) as an
/// absolute URL with the scheme http or https (any case), "//" and a non-empty host.
bool isHttpUrl(std::string_view url);

}  // namespace kestrovan
