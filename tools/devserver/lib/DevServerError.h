#pragma once
// The one error type of the reference service: bad keys, envelopes that do not open,
// a server that cannot start, a malformed command line.

#include <stdexcept>
#include <string>

namespace kestrovan::devserver {

/// A failure of the reference service, with a message meant for a person.
class DevServerError : public std::runtime_error {
public:
    explicit DevServerError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace kestrovan::devserver
