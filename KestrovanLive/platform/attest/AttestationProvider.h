#pragma once
// The platform's app-attestation service: hardware-backed keys of the host application
// whose attestation a verification service can examine.

#include "KestrovanLive/platform/runtime/Task.h"
#include "KestrovanLive/platform/value/Base64.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace kestrovan {

/// The service refused to generate or attest a key (or is not supported).
class AttestationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Hardware-backed attestation of the application's keys. Implementations: the Linux
/// service (`UnsupportedAttestationProvider`) and a scripted one for tests.
class AttestationProvider {
public:
    virtual ~AttestationProvider() = default;

    /// Whether this machine can attest keys in hardware.
    virtual bool isSupported() const = 0;

    /// Generates a new attestation key; gives its identifier. Throws AttestationError when
    /// the service refuses. Runs as a task on the caller's loop.
    virtual Task<std::string> generateKey() = 0;

    /// Attests the key `keyId` for `clientDataHash` (32 bytes); gives the service's opaque
    /// attestation object. Throws AttestationError when the service refuses.
    virtual Task<Bytes> attestKey(std::string keyId, Bytes clientDataHash) = 0;

    /// The provider the library uses: the one set with `setCurrent`, else the machine's
    /// own (on Linux an `UnsupportedAttestationProvider`). Any thread.
    static std::shared_ptr<AttestationProvider> current();

    /// Replaces the provider the library uses (a host with its own service, or a test);
    /// null restores the machine's own. Any thread.
    static void setCurrent(std::shared_ptr<AttestationProvider> provider);
};

/// The Linux service: no hardware app attestation. Generation and attestation fail.
class UnsupportedAttestationProvider final : public AttestationProvider {
public:
    bool isSupported() const override { return false; }
    Task<std::string> generateKey() override;
    Task<Bytes> attestKey(std::string keyId, Bytes clientDataHash) override;
};

}  // namespace kestrovan
