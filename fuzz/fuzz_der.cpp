// The DER element reader, the SubjectPublicKeyInfo walk and the P-256 key test on
// arbitrary bytes. A read must stay inside the input and either move the position
// forward past a value that fits, or fail and leave the position where it was.
#include "KestrovanLive/platform/value/Base64.h"
#include "KestrovanLive/service/DerReader.h"
#include "KestrovanLive/service/KeyTransport.h"
#include "KestrovanLive/service/ResolvedEncKey.h"

#include <cstdlib>
#include <span>

namespace {

using namespace kestrovan;

// Walks every element at one level and descends into each value, as a parser of nested
// structures would.
void walk(std::span<const std::uint8_t> bytes, int depth) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t before = pos;
        const auto element = readDerElement(bytes, pos);
        if (!element) {
            if (pos != before) std::abort();
            return;
        }
        if (pos <= before || pos > bytes.size() || element->value.size() > pos - before - 2) std::abort();
        if (depth < 8) walk(element->value, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    walk(bytes, 0);

    if (const auto pkcs1 = spkiToPKCS1(bytes)) {
        // The key sits inside the outer element: at least tag, length, two inner headers
        // and the unused-bits byte are not part of it.
        if (pkcs1->size() + 7 > size) std::abort();
    }

    const bool p256 = isP256PublicKey(bytes);
    if ((keyExchangeFor(base64Encode(bytes)) == keyExchangeEcies) != p256) std::abort();
    return 0;
}
