#pragma once
// The reference host's command line.

#include "examples/host/HostCamera.h"
#include "examples/photo/PhotoUser.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrovan::host {

struct HostOptions {
    /// A JSON file with the host's configuration dictionary; none: an empty dictionary.
    std::optional<std::filesystem::path> hostDictionary;
    /// A running reference service; none: one started in this process on loopback.
    std::optional<std::string> baseUrl;
    CameraChoice camera;
    photo::Scenario scenario = photo::Scenario::cooperative;
    std::uint64_t seed = 1;
    /// "nmea:FILE" replays a recorded NMEA log through Qt Positioning; "desktop" asks the
    /// desktop's positioning service; none: the log for the photograph, the desktop for a
    /// person at a webcam.
    std::optional<std::string> location;
    /// Where the strip and the session log go.
    std::filesystem::path stripDir = "kv-host-session";
    /// The width of one screen on the strip, in pixels.
    int stripCellWidth = 180;
    /// A window of this size instead of the whole screen.
    std::optional<std::pair<int, int>> windowSize;
    /// Keep the result on screen until the window is closed.
    bool stay = false;
    /// Print image data in full.
    bool fullImages = false;
};

/// The options, or why the command line is not understood.
struct ParsedOptions {
    std::optional<HostOptions> options;
    std::string error;
    bool help = false;
};

/// Reads the arguments after the program name.
ParsedOptions parseHostOptions(const std::vector<std::string>& args);

extern const char* const hostUsage;

}  // namespace kestrovan::host
