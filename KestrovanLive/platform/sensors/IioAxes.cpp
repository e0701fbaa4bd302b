/*
 * Finds the sysfs files of one three-axis channel group and turns their text into scaled vectors.
 * Scales, offsets and the mount matrix are read once, when the group is found, and kept; a reading
 * then opens just the three raw files. Number parsing is strict, so text with trailing characters
 * gives no value instead of a partial one.
 */
#include "KestrovanLive/platform/sensors/IioAxes.h"

#include "KestrovanLive/platform/files/SmallFile.h"

#include <charconv>
#include <cmath>
#include <string>

namespace kestrovan {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t maxFileBytes = 256;
constexpr std::array<std::string_view, 3> axes = {"x", "y", "z"};

std::string_view trim(std::string_view s) {
    constexpr std::string_view space = " \t\r\n";
    const auto first = s.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}

std::optional<double> readNumber(const fs::path& p) {
    auto text = readFilePrefix(p, maxFileBytes);
    return text ? IioAxes::parseNumber(*text) : std::nullopt;
}

// Builds a channel file name: "accel", "x", "raw" give "in_accel_x_raw", while an empty axis gives
// the shared form, "in_accel_scale".
std::string name(std::string_view kind, std::string_view axis, std::string_view what) {
    std::string n = "in_";
    n.append(kind);
    if (!axis.empty()) n.append("_").append(axis);
    return n.append("_").append(what);
}

}  // namespace

std::optional<double> IioAxes::parseNumber(std::string_view text) {
    text = trim(text);
    // std::from_chars accepts a leading minus but no plus, so the plus is dropped first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check rejects leftovers such as "1.5abc"; the finite check is needed because
    // from_chars also parses "inf" and "nan".
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<std::array<double, 9>> IioAxes::parseMountMatrix(std::string_view text) {
    std::array<double, 9> m{};
    std::size_t count = 0;
    text = trim(text);
    std::size_t rows = 0;
    while (rows < 3) {
        const auto semi = text.find(';');
        std::string_view row = text.substr(0, semi);
        text = semi == std::string_view::npos ? std::string_view{} : text.substr(semi + 1);
        for (std::size_t col = 0; col < 3; ++col) {
            const auto comma = row.find(',');
            // The first two columns must be followed by a comma and the third must not, so rows of
            // two or four numbers both fail. That also keeps `count` within the nine elements.
            if ((col < 2) == (comma == std::string_view::npos)) return std::nullopt;
            auto value = parseNumber(row.substr(0, comma));
            if (!value) return std::nullopt;
            m[count++] = *value;
            row = comma == std::string_view::npos ? std::string_view{} : row.substr(comma + 1);
        }
        ++rows;
        // Text must remain after rows one and two and be used up after row three. A single
        // semicolon closing the third row passes, since nothing follows it.
        if ((rows < 3) == text.empty()) return std::nullopt;
    }
    return m;
}

std::optional<IioAxes> IioAxes::find(const fs::path& device, std::string_view kind) {
    IioAxes found;
    const auto sharedScale = readNumber(device / name(kind, "", "scale"));
    const auto sharedOffset = readNumber(device / name(kind, "", "offset"));
    for (std::size_t i = 0; i < axes.size(); ++i) {
        found.raw_[i] = device / name(kind, axes[i], "raw");
        std::error_code ec;
        if (!fs::is_regular_file(found.raw_[i], ec)) return std::nullopt;
        const auto scale = readNumber(device / name(kind, axes[i], "scale"));
        if (!scale && !sharedScale) return std::nullopt;
        // An axis's own scale wins over the shared one; the check above ensures that one of them
        // exists.
        found.scale_[i] = scale ? *scale : *sharedScale;
        const auto offset = readNumber(device / name(kind, axes[i], "offset"));
        found.offset_[i] = offset ? *offset : sharedOffset.value_or(0.0);
    }
    auto mountText = readFilePrefix(device / name(kind, "", "mount_matrix"), maxFileBytes);
    if (!mountText) mountText = readFilePrefix(device / "mount_matrix", maxFileBytes);
    // A matrix that does not parse leaves `mount_` empty, and readings then stay in the sensor's
    // own axes.
    if (mountText) found.mount_ = parseMountMatrix(*mountText);
    return found;
}

std::optional<Vector3> IioAxes::read() const {
    std::array<double, 3> v{};
    for (std::size_t i = 0; i < 3; ++i) {
        auto text = readFilePrefix(raw_[i], maxFileBytes);
        if (!text) return std::nullopt;
        const std::string_view t = trim(*text);
        long long raw = 0;
        auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), raw);
        if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
        // The offset is added before scaling: raw 100, offset 2 and scale 0.5 give 51.
        v[i] = (static_cast<double>(raw) + offset_[i]) * scale_[i];
    }
    if (mount_) {
        const auto& m = *mount_;
        // The matrix is stored row by row. The right side is built in full before the assignment,
        // so each sum uses the unrotated values.
        v = {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
             m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
    }
    return Vector3{v[0], v[1], v[2]};
}

}  // namespace kestrovan
