// The outcome rules and the result payloads over arbitrary verification replies: the
// bytes are read as a JSON reply, decided on, turned into a verdict result, its payloads
// and the delivery forms, and the image-free copy is checked to hold no image.
#include "KestrovanLive/session/OutcomeRules.h"
#include "KestrovanLive/session/ResultDelivery.h"
#include "KestrovanLive/session/ResultPayload.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace kestrovan;

void require(bool condition) {
    if (!condition) std::abort();
}

/// The stripped text of a JSON object carries no image data at the places it clears.
void checkStripped(const std::string& stripped) {
    const auto value = parseJson(stripped, 600);
    require(value.has_value() && value->is_object());
    require(!value->contains("best_face_image"));
    if (const auto selfie = value->find("selfie_image"); selfie != value->end() && selfie->is_object()) {
        require(!selfie->contains("image"));
    }
    if (const auto frames = value->find("liveliness_images"); frames != value->end() && frames->is_array()) {
        for (const auto& frame : *frames) require(!frame.is_object() || !frame.contains("image"));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // The stripper must take any text, and clear every object it can read.
    const std::string strippedInput = stripImagesFromJSON(text);
    if (const auto input = parseJson(text, 512); input && input->is_object()) checkStripped(strippedInput);

    const auto reply = parseJson(text);
    if (!reply) return 0;

    OutcomeInputs inputs;
    inputs.padCount = size % 16;
    inputs.padScore = static_cast<float>(size % 100) / 100.0f;
    inputs.gatePass = size % 3 != 0;
    inputs.imagesOnly = size % 5 == 0;
    if (size % 2 == 0) inputs.depth = DepthSignal(inputs.gatePass, 0.01f);

    const OutcomeDecision decision = decideOutcome(*reply, inputs);
    if (decision.finalOutcome == "live") require(!decision.padReject && !decision.depthReject);
    require(!decision.hintKey || decision.literalHint.empty());
    (void)decision.hint();

    const KestrovanResult result = verdictResult(decision, *reply, "SELFIE", {"F1", "F2"}, "standard", "subject");
    require(result.isLive() == (result.outcome() == "live"));

    PayloadContext context;
    context.deviceContext = [] { return Value{{"device", {{"platform", "linux"}}}, {"network", Value::object()}}; };
    const auto payload = buildPayloadJSON(result, context);
    require(payload.has_value());
    checkStripped(stripImagesFromJSON(*payload));

    DeliveryInputs delivery;
    delivery.subjectId = "subject";
    delivery.payload = context;
    for (const DeliveryForm form : {DeliveryForm::sealed, DeliveryForm::imagesOnly, DeliveryForm::plain}) {
        delivery.form = form;
        const KestrovanResult delivered = deliveryResult(result, delivery);
        if (form != DeliveryForm::plain) require(!delivered.isLive() && !delivered.score());
    }
    return 0;
}
