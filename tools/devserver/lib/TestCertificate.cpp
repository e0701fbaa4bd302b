/*
 * Builds a self-signed P-256 authority and a localhost server certificate with OpenSSL, then
 * writes three PEM files. Both certificates pass through the same stages: makeCertificate fills in
 * serial, dates, key and names, addExtension adds the extensions, and sign seals the result, so no
 * field may change after that. The authority is finished first, because the server certificate
 * takes its issuer name and key identifier from it and is signed with its key.
 */
#include "tools/devserver/lib/TestCertificate.h"

#include "tools/devserver/lib/Crypto.h"
#include "tools/devserver/lib/DevServerError.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <string>

namespace kestrovan::devserver {
namespace {

constexpr long validSeconds = 30L * 24 * 3600;

[[noreturn]] void fail(const char* what) {
    // OpenSSL keeps errors in a per-thread queue; emptying it stops a later, unrelated call from
    // reporting this one.
    ERR_clear_error();
    throw DevServerError(std::string("cannot make the test certificate: ") + what);
}

void setName(X509_NAME* name, const char* commonName) {
    if (X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("KestrovanLive devserver"), -1, -1, 0) != 1 ||
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0) != 1) {
        fail("name");
    }
}

// The context supplies what value refers to: "hash" is computed from the key of cert, "keyid" is
// read from issuer. The key must therefore be set before this call.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX context{};
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    // X509_add_ext stores a copy, so this pointer still owns and frees the extension.
    const X509ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    if (!extension || X509_add_ext(cert, extension.get(), -1) != 1) {
        fail("extension");
    }
}

// A null issuer makes the certificate name itself as issuer. The result is still unsigned.
X509Ptr makeCertificate(const EVP_PKEY& subjectKey, const char* commonName, X509* issuer) {
    X509Ptr cert(X509_new());
    // Versions count from zero: 2 means X.509 v3, which extensions need.
    if (!cert || X509_set_version(cert.get(), 2) != 1) {
        fail("allocation");
    }
    const Bytes serial = randomBytes(8);
    std::uint64_t number = 0;
    for (const auto byte : serial) {
        number = (number << 8) | byte;
    }
    // Dropping the lowest bit leaves 63 bits, so eight FF bytes give 0x7FFFFFFFFFFFFFFF and the
    // serial fits eight DER bytes without a sign byte.
    if (ASN1_INTEGER_set_uint64(X509_get_serialNumber(cert.get()), number >> 1) != 1 ||
        X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) == nullptr ||
        X509_gmtime_adj(X509_getm_notAfter(cert.get()), validSeconds) == nullptr ||
        X509_set_pubkey(cert.get(), const_cast<EVP_PKEY*>(&subjectKey)) != 1) {
        fail("fields");
    }
    setName(X509_get_subject_name(cert.get()), commonName);
    X509* signer = issuer != nullptr ? issuer : cert.get();
    if (X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)) != 1) {
        fail("issuer");
    }
    return cert;
}

void sign(X509* cert, const EVP_PKEY& key) {
    if (X509_sign(cert, const_cast<EVP_PKEY*>(&key), EVP_sha256()) <= 0) {
        fail("signature");
    }
}

struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

void writeCertificate(X509* cert, const std::filesystem::path& file) {
    std::unique_ptr<std::FILE, FileCloser> out(std::fopen(file.c_str(), "wb"));
    // The explicit fclose reports data that could not be flushed; release() keeps FileCloser from
    // closing the file again.
    if (!out || PEM_write_X509(out.get(), cert) != 1 || std::fclose(out.release()) != 0) {
        throw DevServerError("cannot write " + file.string());
    }
}

}  // namespace

TestCertificateFiles generateTestCertificate(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);

    const PkeyPtr caKey = generateP256Key();
    const X509Ptr ca = makeCertificate(*caKey, "KestrovanLive devserver test CA", nullptr);
    addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    sign(ca.get(), *caKey);

    const PkeyPtr serverKey = generateP256Key();
    const X509Ptr server = makeCertificate(*serverKey, "localhost", ca.get());
    addExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyAgreement");
    addExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    addExtension(server.get(), ca.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
    // Copies the authority's subject key identifier, so that extension must already be on ca.
    addExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
    sign(server.get(), *caKey);

    TestCertificateFiles files{folder / "ca.pem", folder / "server-cert.pem", folder / "server-key.pem"};
    writeCertificate(ca.get(), files.caCertificate);
    writeCertificate(server.get(), files.serverCertificate);
    savePrivateKeyPem(*serverKey, files.serverKey);
    return files;
}

}  // namespace kestrovan::devserver
