#pragma once
// A throw-away certificate authority and a localhost server certificate for TLS tests.

#include <filesystem>

namespace kestrovan::devserver {

/// Files written by generateTestCertificate().
struct TestCertificateFiles {
    std::filesystem::path caCertificate;      ///< "ca.pem": the authority a client trusts
    std::filesystem::path serverCertificate;  ///< "server-cert.pem": for DNS "localhost" and IP 127.0.0.1
    std::filesystem::path serverKey;          ///< "server-key.pem": P-256, owner-only
};

/// Makes a new P-256 authority and a server certificate signed by it, valid from an hour
/// ago for 30 days, and writes them into folder (created when missing). The authority's
/// private key is not kept. Throws DevServerError.
TestCertificateFiles generateTestCertificate(const std::filesystem::path& folder);

}  // namespace kestrovan::devserver
