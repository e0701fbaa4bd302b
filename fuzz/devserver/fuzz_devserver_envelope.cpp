// The reference service's envelope opener on arbitrary envelopes. The first input byte
// picks how the rest is used:
//   0 (and any value not below): the envelope text itself, as "kv-devserver open" reads it;
//   1: a binary v2 frame, opened without the base64 layer;
//   2, 3: a v2 envelope sealed properly to one of the service's keys (2: ECIES to the
//      P-256 or the per-transaction key, 3: RSA-OAEP), with its key identifier, session
//      identifier, sealed session identifier and result taken from the input, and then at
//      most one header byte changed as the input says (which it must refuse);
//   4: a v1 envelope sealed properly, with its tenant and plaintext taken from the input.
// The opener either refuses with its error or gives what was sealed: an opened v2
// envelope holds the "meta" and "result" it was sealed with, and names its session; any
// opened envelope names the key that opened it.
#include "tools/devserver/lib/DevServerError.h"
#include "tools/devserver/lib/EnvelopeOpener.h"
#include "tools/devserver/lib/ReferenceService.h"
#include "tools/devserver/tests/SenderSide.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace kestrovan;
using namespace kestrovan::devserver;

void require(bool condition) {
    if (!condition) std::abort();
}

struct Keys {
    KeyRing ring{defaultRsaKeyFile(), std::nullopt};
    SessionKeyGrant session = ring.sessionKeyFor("txn-fuzz");
};

Keys& keys() {
    static Keys keys;
    return keys;
}

testing::Recipient recipientOf(const ServiceKey& key, std::string sessionId) {
    return {key.keyId(), key.spkiB64(), key.isEc(), std::move(sessionId)};
}

// An opened envelope names the key that opened it: a v2 frame with a session identifier
// names that session's key, one without names the RSA or the P-256 key; a v1 envelope
// names a key of the ring.
void checkNamesItsKey(const OpenedEnvelope& opened, const KeyRing& ring) {
    if (opened.version == 2 && !opened.sessionId.empty()) {
        const auto key = ring.sessionKey(opened.sessionId);
        require(key && key->keyId() == opened.keyId);
    } else if (opened.version == 2) {
        require(opened.keyId == ring.rsaKey()->keyId() || opened.keyId == ring.p256Key()->keyId());
    } else {
        require(ring.keyById(opened.keyId) != nullptr);
    }
}

void openSealedV2(FuzzedDataProvider& input, bool rsa) {
    Keys& all = keys();
    testing::Recipient recipient = rsa ? recipientOf(*all.ring.rsaKey(), "")
                                   : input.ConsumeBool() ? recipientOf(*all.ring.p256Key(), "")
                                                         : recipientOf(*all.session.key, all.session.sessionId);
    bool altered = false;
    if (input.ConsumeBool()) {
        recipient.keyId = input.ConsumeRandomLengthString(255);
        altered = true;
    }
    if (input.ConsumeBool()) {
        recipient.sessionId = input.ConsumeRandomLengthString(255);
        altered = true;
    }
    std::string metaSessionId = recipient.sessionId;
    if (input.ConsumeBool()) {
        metaSessionId = input.ConsumeRandomLengthString(255);
        altered = true;
    }
    const std::size_t changedAt = input.ConsumeIntegral<std::uint16_t>();
    const std::uint8_t changedTo = input.ConsumeIntegral<std::uint8_t>();
    const auto result = parseJson(input.ConsumeRemainingBytesAsString());
    if (!result) return;

    Bytes frame = testing::sealV2Frame(*result, recipient, &metaSessionId);
    const std::size_t headerSize = 5 + recipient.keyId.size() + recipient.sessionId.size() + 12 + 16 + 2;
    bool headerChanged = false;
    if (changedAt < headerSize && frame[changedAt] != changedTo) {
        frame[changedAt] = changedTo;
        headerChanged = true;
    }
    try {
        const OpenedEnvelope opened = openEnvelopeV2(frame, all.ring);
        // Every header byte is checked against the key it leads to or feeds the decryption.
        require(!headerChanged);
        require(opened.version == 2 && opened.json.is_object() && opened.json.at("result") == *result);
        require(opened.json.at("meta").at("sessionId") == opened.sessionId);
        checkNamesItsKey(opened, all.ring);
        if (!altered) require(opened.sessionId == recipient.sessionId && opened.keyId == recipient.keyId);
    } catch (const DevServerError&) {
        require(altered || headerChanged);  // a frame sealed to a key of the ring, as sealed, opens
    }
}

void openSealedV1(FuzzedDataProvider& input) {
    Keys& all = keys();
    const bool ecies = input.ConsumeBool();
    const std::string tenant = input.ConsumeRandomLengthString(64);
    const std::string plaintext = input.ConsumeRemainingBytesAsString();
    const auto& key = ecies ? *all.ring.p256Key() : *all.ring.rsaKey();
    std::string envelope;
    try {
        envelope = testing::sealV1(plaintext, key.spkiB64(), tenant, ecies);
    } catch (const nlohmann::json::exception&) {
        return;  // a tenant that is not UTF-8 cannot be written into the envelope's JSON
    }
    const OpenedEnvelope opened = openEnvelope(envelope, all.ring);
    require(opened.version == 1 && opened.plaintext == plaintext && opened.tenantId == tenant);
    require(opened.keyId == key.keyId());
    checkNamesItsKey(opened, all.ring);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    FuzzedDataProvider input(data + 1, size - 1);
    try {
        switch (data[0]) {
            case 1: {
                const std::string frame = input.ConsumeRemainingBytesAsString();
                checkNamesItsKey(openEnvelopeV2(bytesOf(frame), keys().ring), keys().ring);
                break;
            }
            case 2: openSealedV2(input, false); break;
            case 3: openSealedV2(input, true); break;
            case 4: openSealedV1(input); break;
            default:
                checkNamesItsKey(openEnvelope(input.ConsumeRemainingBytesAsString(), keys().ring), keys().ring);
                break;
        }
    } catch (const DevServerError&) {
    }
    return 0;
}
