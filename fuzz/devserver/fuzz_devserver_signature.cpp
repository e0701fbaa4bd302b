// The reference service's session-signature check on arbitrary records. The input gives
// the nonce, the frame texts and then, by its first byte:
//   0 (and any even value): the record itself as JSON text;
//   1 (and any odd value): a record properly signed over that nonce and those frames, with
//      the members of a JSON object from the input put over it (none: left as signed).
// The check gives a result with a reason exactly when it fails; a signed record passes
// unless a member was replaced or added, whatever the order of the frames; the signed
// message does not depend on the frames' order.
#include "tools/devserver/lib/SessionSignature.h"
#include "tools/devserver/tests/SenderSide.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace kestrovan;
using namespace kestrovan::devserver;

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    FuzzedDataProvider input(data + 1, size - 1);
    const std::string nonce = input.ConsumeRandomLengthString(128);
    std::vector<std::string> frames(input.ConsumeIntegralInRange<std::size_t>(0, 6));
    for (auto& frame : frames) frame = input.ConsumeRandomLengthString(512);
    const long long signedAt = input.ConsumeIntegral<long long>();
    const auto json = parseJson(input.ConsumeRemainingBytesAsString());

    std::vector<std::string> reversed(frames.rbegin(), frames.rend());
    require(sessionSignatureMessage(nonce, frames, signedAt) == sessionSignatureMessage(nonce, reversed, signedAt));

    Value record;
    bool replaced = false;
    if ((data[0] & 1) != 0) {
        record = testing::signSession(nonce, frames, signedAt);
        if (json && json->is_object()) {
            for (const auto& [key, value] : json->items()) {
                replaced = replaced || !record.contains(key) || record[key] != value;
                record[key] = value;
            }
        }
    } else if (json) {
        record = *json;
    }
    const SignatureCheck check = verifySessionSignature(record, nonce, frames);
    require(check.valid == check.reason.empty());
    if ((data[0] & 1) != 0 && !replaced) require(check.valid);
    if (check.valid) require(verifySessionSignature(record, nonce, reversed).valid);
    return 0;
}
