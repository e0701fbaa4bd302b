#pragma once
// The kv-devserver command line: serve, open, verify-signature, make-test-cert.

#include "tools/devserver/lib/DevServer.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrovan::devserver {

/// Everything `serve` was told.
struct ServeSettings {
    DevServerOptions server;
    std::vector<std::pair<Endpoint, Fault>> faults;
    std::optional<VerdictOverride> verdict;
    std::optional<Value> challengeConfig;
    bool quiet = false;
};

/// Parses the options that follow `serve`; throws DevServerError on a bad option.
ServeSettings parseServeArguments(const std::vector<std::string>& arguments);

/// Runs one command line (the arguments after the program name) and returns the exit
/// status: 0 success, 1 the command failed (envelope does not open, signature invalid),
/// 2 bad usage. `serve` runs until SIGINT or SIGTERM.
int runDevServerCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace kestrovan::devserver
