// HTTPS with a generated certificate that the client trusts through a CA file.

#include "tools/devserver/lib/DevServer.h"
#include "tools/devserver/lib/DevServerError.h"
#include "tools/devserver/lib/TestCertificate.h"
#include "tools/devserver/tests/TemporaryFolder.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kestrovan::devserver::testing {
namespace {

class TlsTest : public ::testing::Test {
protected:
    // The certificate files must exist before start, which fails when a file is missing.
    void SetUp() override {
        files = generateTestCertificate(folder.path());
        DevServerOptions options;
        options.tls = TlsFiles{files.serverCertificate, files.serverKey};
        server = std::make_unique<DevServer>(options);
        port = server->start();
    }

    // Declared before the server so that it is destroyed after it; the folder with the certificate
    // and key outlasts the server that uses them.
    TemporaryFolder folder;
    TestCertificateFiles files;
    std::unique_ptr<DevServer> server;
    int port = 0;
};

TEST_F(TlsTest, ClientTrustingTheCaGetsReplies) {
    // Verification also compares the host with the certificate, so the certificate has to cover
    // both the name and the IP address.
    for (const char* host : {"localhost", "127.0.0.1"}) {
        httplib::SSLClient client(host, port);
        client.set_ca_cert_path(files.caCertificate.string());
        client.enable_server_certificate_verification(true);
        const auto result = client.Get("/v1/sdk/public-key");
        ASSERT_TRUE(result) << host << ": " << httplib::to_string(result.error());
        EXPECT_EQ(result->status, 200);
    }
    EXPECT_TRUE(server->baseUrl().starts_with("https://127.0.0.1:"));
}

// The client trusts a CA from a second, separate generation. That file is well formed, so the
// failure comes from the missing trust and not from an unreadable CA file.
TEST_F(TlsTest, ClientWithoutTheCaRefusesTheServer) {
    TemporaryFolder otherFolder;
    const auto other = generateTestCertificate(otherFolder.path());
    httplib::SSLClient client("localhost", port);
    client.set_ca_cert_path(other.caCertificate.string());
    client.enable_server_certificate_verification(true);
    const auto result = client.Get("/v1/sdk/public-key");
    ASSERT_FALSE(result);
    // Checks the kind of error, since a refused connection would also give an empty result.
    EXPECT_EQ(result.error(), httplib::Error::SSLServerVerification);
}

// The server takes the plain request for a broken TLS handshake, so no HTTP reply comes back. The
// short timeout limits the wait if the connection stays open in silence.
TEST_F(TlsTest, PlainHttpGetsNoReply) {
    httplib::Client plain("127.0.0.1", port);
    plain.set_read_timeout(2, 0);
    EXPECT_FALSE(plain.Get("/v1/sdk/public-key"));
}

TEST(TestCertificate, KeyIsOwnerOnlyAndBadFilesDoNotStart) {
    TemporaryFolder folder;
    const auto files = generateTestCertificate(folder.path());
    struct stat status {};
    ASSERT_EQ(::stat(files.serverKey.c_str(), &status), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    DevServerOptions options;
    options.tls = TlsFiles{files.serverCertificate, folder.path() / "missing.pem"};
    // Constructed outside the check on purpose: the missing key must be reported by start, not by
    // the constructor.
    DevServer server(options);
    EXPECT_THROW(server.start(), DevServerError);
}

}  // namespace
}  // namespace kestrovan::devserver::testing
