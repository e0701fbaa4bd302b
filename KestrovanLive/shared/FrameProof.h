#pragma once
// One captured frame and the challenge action it proves.

#include <optional>
#include <string>
#include <utility>

namespace kestrovan {

/// A proof frame as sent to the verification service. Fixed once built.
class FrameProof {
public:
    FrameProof(std::string imageB64, std::optional<std::string> provesAction)
        : imageB64_(std::move(imageB64)), provesAction_(std::move(provesAction)) {}

    /// The frame as base64 of a JPEG.
    const std::string& imageB64() const { return imageB64_; }
    /// The action the frame proves ("turn_left", "look", "illum", ...); absent for the selfie.
    const std::optional<std::string>& provesAction() const { return provesAction_; }

private:
    std::string imageB64_;
    std::optional<std::string> provesAction_;
};

}  // namespace kestrovan
