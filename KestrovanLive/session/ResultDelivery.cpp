/*
 * Turns a finished result into the one the host receives. deliveryResult picks the branch, does
 * the encryption and hands the envelope, or its absence, to the builder of that form. The builders
 * do no encryption themselves: a missing envelope is how sealedForm and plainForm learn that
 * sealing did not happen. The input result is left untouched, and what comes back is a new value.
 */
#include "KestrovanLive/session/ResultDelivery.h"

#include "KestrovanLive/service/CommonHeaders.h"
#include "KestrovanLive/service/ResultEnvelope.h"
#include "KestrovanLive/shared/KestrovanError.h"

#include <cstdint>
#include <span>
#include <utility>

namespace kestrovan {

// Encryption is tested first, so a configuration with both settings on gets the sealed form and
// not an unencrypted images payload.
DeliveryForm deliveryFormFor(const KestrovanConfig& config) {
    if (config.responseEncryptionOn()) return DeliveryForm::sealed;
    if (config.returnImagesOnly()) return DeliveryForm::imagesOnly;
    return DeliveryForm::plain;
}

KestrovanResult withFrames(const KestrovanResult& result, std::vector<std::string> frames) {
    // The constructor takes its arguments by position. The payload text and the envelope stand
    // side by side and are both optional strings, so swapping them would still compile; the other
    // builders below rely on this same order.
    return KestrovanResult(result.outcome(), result.isLive(), result.score(), result.selfieImageB64(),
                           std::move(frames), result.errorCode(), result.rawJson(), result.assurance(),
                           result.payloadJson(), result.encryptedPayload(), result.subjectId(), result.requestId());
}

std::string sealedPayloadText(const KestrovanResult& result, const PayloadContext& context,
                              const std::string& subjectId) {
    if (result.payloadJson()) return *result.payloadJson();
    if (auto payload = buildPayloadJSON(result, context)) return std::move(*payload);
    // Reached when the full payload cannot be written. This smaller one leaves out the device,
    // network and location values, which come from outside the result's own fields.
    if (auto images = buildImagesPayloadJSON(result.selfieImageB64(), result.frameImagesB64(), subjectId,
                                             result.requestId())) {
        return std::move(*images);
    }
    return "{}";
}

std::string sealTransactionId(const KestrovanResult& result, const std::string& subjectId) {
    return result.requestId() ? *result.requestId() : subjectId;
}

KestrovanResult sealedForm(const KestrovanResult& result, std::optional<std::string> envelope) {
    const bool sealed = envelope.has_value();
    // Two separate causes lead to "error". With an envelope and an error code, that code is kept
    // and the envelope still travels; without an envelope, the result's own code is replaced by
    // the encryption failure.
    const bool failed = !sealed || result.errorCode().has_value();
    auto errorCode = sealed ? result.errorCode() : std::optional<std::string>(KestrovanError::encryptionFailed);
    return KestrovanResult(failed ? "error" : "captured", false, std::nullopt, result.selfieImageB64(),
                           result.frameImagesB64(), std::move(errorCode), std::nullopt, std::nullopt, std::nullopt,
                           std::move(envelope), std::nullopt, std::nullopt);
}

KestrovanResult imagesOnlyForm(const KestrovanResult& result, const std::string& subjectId) {
    auto payload = buildImagesPayloadJSON(result.selfieImageB64(), result.frameImagesB64(), subjectId,
                                          result.requestId());
    // The verdict is withheld by fixing the live flag to false and dropping the score, raw reply
    // and assurance. A false flag in this form therefore says nothing about how the check went.
    return KestrovanResult(result.errorCode() ? "error" : "captured", false, std::nullopt, result.selfieImageB64(),
                           result.frameImagesB64(), result.errorCode(), std::nullopt, std::nullopt,
                           std::move(payload), std::nullopt, subjectId, result.requestId());
}

std::string plainPayloadText(const KestrovanResult& result, const PayloadContext& context) {
    if (auto payload = buildPayloadJSON(result, context)) return std::move(*payload);
    return "{}";
}

KestrovanResult plainForm(const KestrovanResult& result, std::string payload, bool v1Held,
                          std::optional<std::string> v1Envelope, bool encryptedResultOnly) {
    if (result.payloadJson()) return result;
    // v1Held tells "no recipient" from "sealing failed", since both arrive without an envelope.
    // Only the second, and only under encryptedResultOnly, becomes an encryption error.
    if (v1Held && encryptedResultOnly) {
        const bool failed = !v1Envelope.has_value();
        auto errorCode = failed ? std::optional<std::string>(KestrovanError::encryptionFailed) : result.errorCode();
        return KestrovanResult(failed ? std::string("error") : result.outcome(), failed ? false : result.isLive(),
                               std::nullopt, std::nullopt, {}, std::move(errorCode), std::nullopt, result.assurance(),
                               std::nullopt, std::move(v1Envelope), std::nullopt, std::nullopt);
    }
    return KestrovanResult(result.outcome(), result.isLive(), result.score(), result.selfieImageB64(),
                           result.frameImagesB64(), result.errorCode(), result.rawJson(), result.assurance(),
                           std::move(payload), v1Held ? std::move(v1Envelope) : std::nullopt, std::nullopt,
                           std::nullopt);
}

KestrovanResult deliveryResult(const KestrovanResult& result, const DeliveryInputs& inputs) {
    switch (inputs.form) {
        case DeliveryForm::sealed: {
            // The payload without its images, built once as a value; a payload text that came
            // with the result is stripped and read back.
            std::optional<Value> payload;
            if (result.payloadJson()) {
                // A text that is not JSON passes the stripping unchanged and then fails to parse,
                // which leaves the payload none.
                payload = parseJson(stripImagesFromJSON(*result.payloadJson()));
            } else {
                payload = sealedPayload(result, inputs.payload);
            }
            std::optional<std::string> envelope;
            // With the key or the payload missing, the envelope stays none and sealedForm reports
            // the failure, so the verdict is not delivered in the clear instead.
            if (inputs.v2Key && payload) {
                envelope = sealResultV2(*payload, *inputs.v2Key, libraryVersion,
                                        sealTransactionId(result, inputs.subjectId));
            }
            return sealedForm(result, std::move(envelope));
        }
        case DeliveryForm::imagesOnly:
            return imagesOnlyForm(result, inputs.subjectId);
        case DeliveryForm::plain:
            break;
    }
    // Returning here avoids building and encrypting a payload that plainForm would ignore for such
    // a result.
    if (result.payloadJson()) return result;
    std::string payload = plainPayloadText(result, inputs.payload);
    std::optional<std::string> envelope;
    if (inputs.v1Recipient) {
        // The span below borrows the bytes of payload, so sealing has to finish before the text is
        // moved into plainForm. The envelope thus covers exactly the text that is delivered beside
        // it.
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(payload.data());
        envelope = sealResultV1(std::span(bytes, payload.size()), inputs.v1Recipient->tenantId,
                                inputs.v1Recipient->publicKeyB64, inputs.v1Recipient->algorithm);
    }
    return plainForm(result, std::move(payload), inputs.v1Recipient.has_value(), std::move(envelope),
                     inputs.encryptedResultOnly);
}

}  // namespace kestrovan
