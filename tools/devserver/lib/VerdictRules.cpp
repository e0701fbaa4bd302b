#include "tools/devserver/lib/VerdictRules.h"

#include "KestrovanLive/platform/value/Base64.h"
#include "tools/devserver/lib/SessionSignature.h"

#include <algorithm>
#include <cstdint>

namespace kestrovan::devserver {
namespace {

enum class Severity { referred, notLive };

class Judgement {
public:
    void check(const char* rule, const std::string& found) { verdict_.checks[rule] = found; }
    void fail(const char* rule, const std::string& found, const char* reason, Severity severity) {
        check(rule, found);
        verdict_.reasons.emplace_back(reason);
        (severity == Severity::notLive ? notLive_ : referred_) = true;
    }
    Verdict finish() {
        if (notLive_) {
            verdict_.outcome = "not_live";
            verdict_.score = notLiveScore;
        } else if (referred_) {
            verdict_.outcome = "referred";
            verdict_.score = referredScore;
        } else {
            verdict_.outcome = "live";
            verdict_.score = liveScore;
        }
        return std::move(verdict_);
    }
    Verdict& verdict() { return verdict_; }

private:
    Verdict verdict_;
    bool notLive_ = false;
    bool referred_ = false;
};

const Value* member(const Value& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

bool isJpeg(const std::string& base64) {
    const auto bytes = base64Decode(base64);
    return bytes && bytes->size() >= 3 && (*bytes)[0] == 0xFF && (*bytes)[1] == 0xD8 && (*bytes)[2] == 0xFF;
}

std::optional<std::string> optionalFieldProblem(const Value& body) {
    struct Field {
        const char* key;
        bool (*fits)(const Value&);
        const char* expected;
    };
    static const Field fields[] = {
        {"client_actions",
         [](const Value& v) {
             if (!v.is_array()) return false;
             for (const auto& item : v) {
                 if (!item.is_string()) return false;
             }
             return true;
         },
         "a list of text"},
        {"attestation_token", [](const Value& v) { return v.is_string(); }, "text"},
        {"gps_lat", [](const Value& v) { return v.is_number(); }, "a number"},
        {"gps_lon", [](const Value& v) { return v.is_number(); }, "a number"},
        {"gps_accuracy_m", [](const Value& v) { return v.is_number(); }, "a number"},
        {"illumination", [](const Value& v) { return v.is_object(); }, "an object"},
        {"pad", [](const Value& v) { return v.is_object(); }, "an object"},
    };
    for (const auto& field : fields) {
        if (const Value* value = member(body, field.key); value != nullptr && !field.fits(*value)) {
            return std::string("\"") + field.key + "\" must be " + field.expected;
        }
    }
    return std::nullopt;
}

// A count of the frame-freshness record: an integer from 0 up; none when absent or not one.
std::optional<std::uint64_t> countAt(const Value& record, const char* key) {
    const Value* value = member(record, key);
    if (value == nullptr || !value->is_number_integer()) {
        return std::nullopt;
    }
    if (value->is_number_unsigned()) {
        return value->get<std::uint64_t>();
    }
    const auto signedValue = value->get<std::int64_t>();
    return signedValue < 0 ? std::nullopt : std::optional<std::uint64_t>(static_cast<std::uint64_t>(signedValue));
}

// The frames the hold took while the face was held still.
std::uint64_t lookFrameCount(const Value& body) {
    std::uint64_t looks = 0;
    for (const auto& frame : body.at("frames")) {
        const Value& action = frame.at("proves_action");
        if (action.is_string() && action.get_ref<const std::string&>() == "look") ++looks;
    }
    return looks;
}

// Whether fewer than half of `frames` hashed frames repeat once up to `looks` repeats are
// set aside: the look frames count as one with the frame before them. `unique` ≤ `frames`;
// written so that no count can overflow.
bool fewerThanHalfRepeat(std::uint64_t frames, std::uint64_t unique, std::uint64_t looks) {
    const std::uint64_t rest = frames - std::min(looks, frames == 0 ? 0 : frames - 1);
    const std::uint64_t distinct = std::min(unique, rest);
    return distinct > rest - distinct;
}

// The record the device's frame-freshness analyser writes, or a short one, may lack keys;
// those present must be what the analyser can produce: whole counts from 0, at most
// "frames" distinct hashes (at least one when there are frames), pairs of neighbours
// (exact ones among the near ones) and a run no longer than the frames.
std::optional<std::string> frameIntegrityProblem(const Value& body) {
    const Value* record = member(body, "frame_integrity");
    if (record == nullptr) {
        return std::nullopt;
    }
    if (!record->is_object()) {
        return "\"frame_integrity\" must be an object";
    }
    if (const Value* looped = member(*record, "looped"); looped != nullptr && !looped->is_boolean()) {
        return "\"frame_integrity.looped\" must be true or false";
    }
    if (const Value* analyzer = member(*record, "analyzer"); analyzer != nullptr && !analyzer->is_string()) {
        return "\"frame_integrity.analyzer\" must be text";
    }
    for (const char* key : {"frames", "unique", "exact_duplicate_pairs", "near_duplicate_pairs", "max_identical_run"}) {
        if (member(*record, key) != nullptr && !countAt(*record, key)) {
            return std::string("\"frame_integrity.") + key + "\" must be a whole number from 0 up";
        }
    }
    const auto frames = countAt(*record, "frames");
    const auto unique = countAt(*record, "unique");
    const auto exactPairs = countAt(*record, "exact_duplicate_pairs");
    const auto nearPairs = countAt(*record, "near_duplicate_pairs");
    const auto run = countAt(*record, "max_identical_run");
    if (exactPairs && nearPairs && *exactPairs > *nearPairs) {
        return "\"frame_integrity\" counts more exact than near duplicate pairs";
    }
    if (!frames) {
        return std::nullopt;
    }
    if (unique && (*unique > *frames || (*unique == 0 && *frames > 0))) {
        return "\"frame_integrity.unique\" must be from 1 to \"frames\" (0 without frames)";
    }
    const std::uint64_t neighbourPairs = *frames == 0 ? 0 : *frames - 1;
    if ((exactPairs && *exactPairs > neighbourPairs) || (nearPairs && *nearPairs > neighbourPairs)) {
        return "\"frame_integrity\" counts more duplicate pairs than neighbouring frames";
    }
    if (run && *run > *frames) {
        return "\"frame_integrity.max_identical_run\" is longer than \"frames\"";
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> verifyBodyProblem(const Value& body) {
    if (!body.is_object()) {
        return "the body must be a JSON object";
    }
    for (const char* key : {"request_id", "session_id", "nonce"}) {
        if (const Value* value = member(body, key); value == nullptr || !value->is_string()) {
            return std::string("\"") + key + "\" must be text";
        }
    }
    const Value* frames = member(body, "frames");
    if (frames == nullptr || !frames->is_array()) {
        return "\"frames\" must be a list";
    }
    for (const auto& frame : *frames) {
        const Value* image = frame.is_object() ? member(frame, "image_b64") : nullptr;
        const Value* action = frame.is_object() ? member(frame, "proves_action") : nullptr;
        if (image == nullptr || !image->is_string() || action == nullptr ||
            !(action->is_string() || action->is_null())) {
            return "each frame must be {\"image_b64\": text, \"proves_action\": text or null}";
        }
    }
    if (auto problem = optionalFieldProblem(body)) {
        return problem;
    }
    return frameIntegrityProblem(body);
}

bool wellFormedAttestationToken(const std::string& text) {
    const auto dot = text.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        return false;
    }
    const auto object = base64Decode(std::string_view(text).substr(dot + 1));
    return object && !object->empty();
}

Verdict judgeVerification(const Value& body, bool nonceSeenBefore) {
    Judgement judgement;
    const std::string& nonce = body.at("nonce").get_ref<const std::string&>();

    // 1. Frames: at least one, each a base64 JPEG.
    std::vector<std::string> images;
    const Value* selfie = nullptr;
    for (const auto& frame : body.at("frames")) {
        images.push_back(frame.at("image_b64").get<std::string>());
        if (selfie == nullptr && frame.at("proves_action").is_null()) {
            selfie = &frame.at("image_b64");
        }
    }
    if (images.empty()) {
        judgement.fail("frames", "none", "no_frames", Severity::notLive);
    } else {
        bool allJpeg = true;
        for (const auto& image : images) {
            allJpeg = allJpeg && isJpeg(image);
        }
        if (allJpeg) {
            judgement.check("frames", "ok");
        } else {
            judgement.fail("frames", "not_jpeg", "frame_not_jpeg", Severity::notLive);
        }
        judgement.verdict().bestFaceImage = selfie != nullptr ? selfie->get<std::string>() : images.front();
    }

    // 2. Session signature over the nonce and exactly these frames.
    const Value* record = member(body, "session_signature");
    const SignatureCheck signature = verifySessionSignature(record ? *record : Value(), nonce, images);
    if (signature.valid) {
        judgement.check("signature", "ok");
    } else {
        judgement.fail("signature", signature.reason,
                       signature.reason == "missing" ? "signature_missing" : "signature_invalid",
                       Severity::notLive);
    }

    // 3. A nonce is good for one verification.
    if (nonceSeenBefore) {
        judgement.fail("nonce", "reused", "nonce_reused", Severity::notLive);
    } else {
        judgement.check("nonce", "ok");
    }

    // 4. Frame freshness: the device's statistics must show no loop. A face held still
    // hashes alike a tick apart, and the hold takes its "look" frames that way, right after
    // the first frame; so "looped" alone is not enough. The repeats that the look frames can
    // account for are set aside, and a replayed loop still repeats at least half of the rest.
    const Value* integrity = member(body, "frame_integrity");
    const Value* looped = integrity && integrity->is_object() ? member(*integrity, "looped") : nullptr;
    if (looped == nullptr || !looped->is_boolean()) {
        judgement.fail("frame_integrity", "missing", "frame_integrity_missing", Severity::referred);
    } else if (looped->get<bool>()) {
        const auto frames = countAt(*integrity, "frames");
        const auto unique = countAt(*integrity, "unique");
        if (frames && unique && *unique <= *frames && fewerThanHalfRepeat(*frames, *unique, lookFrameCount(body))) {
            judgement.check("frame_integrity", "still");
        } else {
            judgement.fail("frame_integrity", "looped", "frames_looped", Severity::notLive);
        }
    } else {
        judgement.check("frame_integrity", "ok");
    }

    // 5. Screen replay: the screen block's local gate.
    const Value* pad = member(body, "pad");
    const Value* gate = pad ? member(*pad, "local_gate") : nullptr;
    if (gate == nullptr || !gate->is_boolean()) {
        judgement.fail("screen", "missing", "screen_check_missing", Severity::referred);
    } else if (gate->get<bool>()) {
        judgement.fail("screen", "replay", "screen_replay", Severity::notLive);
    } else {
        judgement.check("screen", "ok");
    }

    // 6. Depth gate, when the device sent a depth block.
    if (const Value* depth = member(body, "depth"); depth == nullptr) {
        judgement.check("depth", "not_sent");
    } else {
        const Value* pass = depth->is_object() ? member(*depth, "gate_pass") : nullptr;
        if (pass == nullptr || !pass->is_boolean()) {
            judgement.fail("depth", "invalid", "depth_invalid", Severity::referred);
        } else if (!pass->get<bool>()) {
            judgement.fail("depth", "failed", "depth_failed", Severity::notLive);
        } else {
            judgement.check("depth", "ok");
        }
    }

    // 7. A captured or mirrored screen asks for a person to look.
    if (const Value* captured = member(body, "screen_captured"); captured != nullptr && *captured == true) {
        judgement.fail("screen_capture", "captured", "screen_captured", Severity::referred);
    } else {
        judgement.check("screen_capture", "ok");
    }

    // 8. Attestation token: optional; when sent it must be well formed (not verified further).
    if (const Value* token = member(body, "attestation_token"); token == nullptr) {
        judgement.check("attestation", "absent");
    } else if (wellFormedAttestationToken(token->get<std::string>())) {
        judgement.check("attestation", "present");
    } else {
        judgement.fail("attestation", "malformed", "attestation_malformed", Severity::referred);
    }

    return judgement.finish();
}

}  // namespace kestrovan::devserver
