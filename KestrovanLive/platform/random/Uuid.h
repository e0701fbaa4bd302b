#pragma once
// Random (version 4) UUIDs in their 36-character text form.

#include <string>

namespace kestrovan {

/// A new random UUID from the operating system's generator, as upper-case hexadecimal in
/// the 8-4-4-4-12 form ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"). Throws std::system_error
/// when the generator fails.
std::string randomUuidText();

}  // namespace kestrovan
