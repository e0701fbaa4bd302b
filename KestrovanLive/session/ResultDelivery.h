#pragma once
// The three forms in which a result leaves the library (sealed, images-only, plain), as
// builders over an already re-encoded result. The caller keeps the once-only rule and
// calls the host.

#include "KestrovanLive/service/ResolvedEncKey.h"
#include "KestrovanLive/service/SealingKey.h"
#include "KestrovanLive/session/ResultPayload.h"
#include "KestrovanLive/shared/KestrovanConfig.h"
#include "KestrovanLive/shared/KestrovanResult.h"

#include <optional>
#include <string>
#include <vector>

namespace kestrovan {

/// Which form a configuration delivers.
enum class DeliveryForm {
    sealed,      ///< result protection on: the verdict travels only inside a v2 envelope
    imagesOnly,  ///< `returnImagesOnly`: images and identifiers, no verdict
    plain,       ///< everything in the clear, with a v1 envelope when a recipient is held
};

/// `sealed` when `security` is present with `responseEncryption` set; else `imagesOnly`
/// when `returnImagesOnly` is set; else `plain`.
DeliveryForm deliveryFormFor(const KestrovanConfig& config);

/// A tenant's key for the v1 envelope of the plain form.
struct V1Recipient {
    std::string tenantId;
    /// Base64 of the DER SubjectPublicKeyInfo.
    std::string publicKeyB64;
    /// "RSA-OAEP-256" or "ECIES-P256".
    std::string algorithm;
};

/// `result` with its frames replaced by `frames`.
KestrovanResult withFrames(const KestrovanResult& result, std::vector<std::string> frames);

/// The payload to seal: the result's `payloadJson`; else `buildPayloadJSON`; else the
/// images payload (selfie, frames, `subjectId`, the result's request identifier); else "{}".
std::string sealedPayloadText(const KestrovanResult& result, const PayloadContext& context,
                              const std::string& subjectId);

/// The transaction identifier of the v2 envelope: the result's request identifier, else
/// `subjectId`.
std::string sealTransactionId(const KestrovanResult& result, const std::string& subjectId);

/// The sealed form: outcome "captured" ("error" when the result has an error code or
/// `envelope` is none), not live, selfie and frames in the clear, the envelope; no score,
/// raw reply, assurance, payload text or identifiers. Without an envelope the error code
/// is "encryption_failed".
KestrovanResult sealedForm(const KestrovanResult& result, std::optional<std::string> envelope);

/// The images-only form: outcome "captured" ("error" with an error code), not live, the
/// selfie, the frames, the error code, the images payload, `subjectId` and the result's
/// request identifier.
KestrovanResult imagesOnlyForm(const KestrovanResult& result, const std::string& subjectId);

/// The plain form's payload text: `buildPayloadJSON`, or "{}" when it cannot be written.
std::string plainPayloadText(const KestrovanResult& result, const PayloadContext& context);

/// The plain form. A result that already carries a payload text comes back as it is.
/// Otherwise: without a v1 recipient (`v1Held` false), or without `encryptedResultOnly`,
/// the result with `payload`, the v1 envelope when one was made, and no identifiers. With
/// a recipient and `encryptedResultOnly`: only the outcome, the live flag, the error code,
/// the assurance and the envelope travel; without an envelope the outcome is "error", the
/// live flag false and the error code "encryption_failed".
KestrovanResult plainForm(const KestrovanResult& result, std::string payload, bool v1Held,
                          std::optional<std::string> v1Envelope, bool encryptedResultOnly);

/// What the whole choice of form needs besides the result.
struct DeliveryInputs {
    DeliveryForm form = DeliveryForm::plain;
    /// The configuration's `subjectId`.
    std::string subjectId;
    /// The configuration's `encryptedResultOnly`.
    bool encryptedResultOnly = false;
    /// The session's resolved result key, for the sealed form, decoded once (a
    /// `ResolvedEncKey` assigned here is decoded on assignment).
    std::optional<SealingKey> v2Key;
    /// The tenant's key, for the plain form's v1 envelope.
    std::optional<V1Recipient> v1Recipient;
    /// The controller's last device context.
    PayloadContext payload;
};

/// The result the host receives for `result` (frames already re-encoded): the form of
/// `inputs.form`, sealing with `sealResultV2` (library version "ios-2.0.0-beta.69") or
/// `sealResultV1` as the form requires. The sealed form seals `sealedPayload`, or the
/// result's own payload text stripped of its images when it carries one. Never throws for
/// any result.
KestrovanResult deliveryResult(const KestrovanResult& result, const DeliveryInputs& inputs);

}  // namespace kestrovan
