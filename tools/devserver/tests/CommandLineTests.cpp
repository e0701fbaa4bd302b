// The serve command's options.

#include "tools/devserver/lib/Commands.h"
#include "tools/devserver/lib/DevServerError.h"

#include <gtest/gtest.h>

#include <sstream>

namespace kestrovan::devserver::testing {
namespace {

// The values differ from the defaults checked in the next test, so an option that was parsed but
// not stored would show up here.
TEST(ServeOptions, ReadsEveryOption) {
    const ServeSettings settings = parseServeArguments(
        {"--host", "0.0.0.0", "--port", "8443", "--tls-cert", "c.pem", "--tls-key", "k.pem", "--public-key-kind", "p256",
         "--rsa-key", "r.pem", "--key-dir", "keys", "--max-request-bytes", "2048", "--max-state-entries", "5", "--verdict", "not_live", "--score",
         "0.25", "--allow-without-consent", "--fault", "verify=status:503,times:2", "--fault", "clientlog=drop", "--quiet"});
    EXPECT_EQ(settings.server.host, "0.0.0.0");
    EXPECT_EQ(settings.server.port, 8443);
    ASSERT_TRUE(settings.server.tls);
    EXPECT_EQ(settings.server.tls->certificate, "c.pem");
    EXPECT_EQ(settings.server.tls->privateKey, "k.pem");
    EXPECT_EQ(settings.server.service.publicKeyKind, PublicKeyKind::p256);
    EXPECT_EQ(settings.server.service.rsaKeyFile, "r.pem");
    EXPECT_EQ(settings.server.service.keyFolder, std::filesystem::path("keys"));
    EXPECT_EQ(settings.server.maxRequestBytes, 2048u);
    EXPECT_EQ(settings.server.service.maxStateEntries, 5u);
    EXPECT_FALSE(settings.server.service.requireConsent);
    ASSERT_TRUE(settings.verdict);
    EXPECT_EQ(settings.verdict->outcome, "not_live");
    // 0.25 has an exact binary form, so comparing with == is sound.
    EXPECT_EQ(settings.verdict->score, 0.25);
    // --fault may be repeated, and the entries keep command-line order.
    // "verify=status:503,times:2" splits at "=" into the endpoint and its fault, whose settings
    // are separated by commas.
    ASSERT_EQ(settings.faults.size(), 2u);
    EXPECT_EQ(settings.faults[0].first, Endpoint::verify);
    EXPECT_EQ(settings.faults[0].second.status, 503);
    EXPECT_EQ(settings.faults[0].second.times, 2);
    EXPECT_EQ(settings.faults[1].first, Endpoint::clientLog);
    EXPECT_EQ(settings.faults[1].second.kind, Fault::Kind::drop);
    EXPECT_TRUE(settings.quiet);
}

// With no arguments the server stays on loopback, asks for consent and forces no verdict.
TEST(ServeOptions, DefaultsToLoopbackAndTheCommittedKey) {
    const ServeSettings settings = parseServeArguments({});
    EXPECT_EQ(settings.server.host, "127.0.0.1");
    EXPECT_EQ(settings.server.port, 0);
    EXPECT_FALSE(settings.server.tls);
    EXPECT_EQ(settings.server.service.rsaKeyFile.filename(), "reference-rsa4096.pem");
    EXPECT_TRUE(settings.server.service.requireConsent);
    EXPECT_EQ(settings.server.service.maxStateEntries, 100'000u);
    EXPECT_FALSE(settings.verdict);
}

// Each list is wrong in one way: a value is missing, a port exceeds 65535, a certificate comes
// without its key, a score comes without a verdict or lies above 1, or a name or count is not
// accepted.
TEST(ServeOptions, RefusesBadOptionsWithUsageStatus) {
    const std::vector<std::vector<std::string>> bad = {
        {"--port"}, {"--port", "70000"}, {"--tls-cert", "c.pem"}, {"--public-key-kind", "dsa"},
        {"--score", "0.5"}, {"--verdict", "live", "--score", "2"}, {"--fault", "nowhere=drop"},
        {"--fault", "verify"}, {"--fault", "verify=teapot"}, {"--max-state-entries", "0"},
        {"--max-state-entries", "-3"}, {"--max-state-entries", "many"}, {"--bogus"},
    };
    // Checks both layers: the parser throws, and the command turns the same arguments into exit
    // status 2 instead of letting the exception out. The first argument labels a failure.
    for (const auto& arguments : bad) {
        EXPECT_THROW(parseServeArguments(arguments), DevServerError) << arguments[0];
        std::vector<std::string> command = {"serve"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(runDevServerCommand(command, out, err), 2) << arguments[0];
    }
    std::ostringstream out;
    std::ostringstream err;
    // An unknown command shares status 2 with bad options, while asking for help counts as
    // success.
    EXPECT_EQ(runDevServerCommand({"frobnicate"}, out, err), 2);
    EXPECT_EQ(runDevServerCommand({"--help"}, out, err), 0);
}

}  // namespace
}  // namespace kestrovan::devserver::testing
