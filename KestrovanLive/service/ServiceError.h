#pragma once
// The failures of a service call other than transport failures (TransportError) and
// URLs that do not form one (InvalidUrlError).

#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrovan {

/// The service refused the call: a status outside 200 to 299. Domain "Kestrovan", code =
/// the HTTP status, description = path + " -> " + status + ": " + the reply's first 300
/// bytes when they are valid UTF-8 (nothing otherwise).
class ServiceError : public std::runtime_error {
public:
    static constexpr std::string_view domain = "Kestrovan";

    ServiceError(int code, const std::string& description)
        : std::runtime_error(description), code_(code), description_(description) {}

    /// The HTTP status (0 for a reply that is not HTTP).
    int code() const noexcept { return code_; }
    /// The localised description, whole (what() ends at a NUL the reply may hold).
    const std::string& description() const noexcept { return description_; }

private:
    int code_;
    std::string description_;
};

/// An accepted reply whose body is not JSON (an empty body included).
class ReplyParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A request body that JSON cannot hold (a number that is not finite, binary data);
/// nothing was sent.
class BodyEncodingError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

}  // namespace kestrovan
