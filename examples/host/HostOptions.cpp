/*
 * Turns the host's arguments into one HostOptions value in a single pass from left to right. Each
 * option checks its own value on the spot, and the first one that does not fit ends the reading
 * with a message and no options. Numbers and window sizes go through two small helpers that refuse
 * trailing text; cameras and scenarios go to their own parsers. The one rule that involves two
 * options is checked after the pass, so their order on the command line does not matter.
 */
#include "examples/host/HostOptions.h"

#include <cstdlib>

namespace kestrovan::host {

// The defaults named in this text repeat the initial values in HostOptions (seed 1, 180 pixels,
// kv-host-session, auto, cooperative), so a change to one needs the other.
const char* const hostUsage =
    "usage: kv_reference_host [--host-dictionary FILE] [--base-url URL]\n"
    "               [--camera auto|photo[:PATH]|v4l2[:DEVICE]|replay:PATH] [--scenario NAME] [--seed N]\n"
    "               [--location nmea:FILE|desktop] [--strip-dir DIR] [--strip-width PIXELS]\n"
    "               [--window WIDTHxHEIGHT] [--stay] [--full]\n"
    "  --host-dictionary  a JSON file with the host's configuration dictionary\n"
    "  --base-url URL     a running kv-devserver instead of the one started here\n"
    "  --camera           auto (the default): this machine's webcam when it has one, else\n"
    "                     photo: a person animated from a frontal photograph (photo:PATH for\n"
    "                     another), who reads the screen and does what it asks; v4l2[:DEVICE]\n"
    "                     a webcam; replay:PATH an image, a folder of images or a video\n"
    "  --scenario NAME    the photograph's person: cooperative (the default), wrong-way, leaves,\n"
    "                     still-photo, screen-replay, two-faces or dark-room\n"
    "  --seed N           the random choices of the photograph's person (default 1)\n"
    "  --location         where a location gate's fix comes from: nmea:FILE a recorded log,\n"
    "                     desktop the desktop's positioning (default: the host's log for the\n"
    "                     photograph, the desktop otherwise)\n"
    "  --strip-dir DIR    where the picture strip and the session log go (default kv-host-session)\n"
    "  --strip-width N    the width of one screen on the strip (default 180 pixels)\n"
    "  --window WxH       a window of that size instead of the whole screen\n"
    "  --stay             keep the result on screen until the window is closed\n"
    "  --full             print image data in full instead of shortened\n"
    "Without a display (no DISPLAY or WAYLAND_DISPLAY) the host starts an X server of its own\n"
    "(Xvfb). Exit status: 0 when exactly one result was delivered, 1 otherwise, 2 on bad usage.\n";

namespace {

// The whole text has to be used up: "12" gives 12, while "12px" and "" give none. strtoll itself
// accepts leading blanks and a sign, so callers check the range, negative numbers included. A
// number too large for long long comes back as the largest one, which the limits on widths and
// window sizes then refuse.
std::optional<long long> wholeNumber(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const long long n = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0') return std::nullopt;
    return n;
}

// Splits at the first "x": "1280x720" gives 1280 and 720. In "1280x720x2" the second part is
// "720x2", which wholeNumber refuses. The limits are checked on the long long values, before they
// are narrowed to int.
std::optional<std::pair<int, int>> windowSize(const std::string& text) {
    const auto x = text.find('x');
    if (x == std::string::npos) return std::nullopt;
    const auto w = wholeNumber(text.substr(0, x));
    const auto h = wholeNumber(text.substr(x + 1));
    if (!w || !h || *w < 100 || *h < 100 || *w > 8192 || *h > 8192) return std::nullopt;
    return std::pair<int, int>(static_cast<int>(*w), static_cast<int>(*h));
}

}  // namespace

ParsedOptions parseHostOptions(const std::vector<std::string>& args) {
    HostOptions options;
    // Remembers that --scenario or --seed was given at all. The values alone can't tell, since
    // "--scenario cooperative" and "--seed 1" equal the defaults.
    bool personGiven = false;
    const auto fail = [](std::string why) { return ParsedOptions{.options = std::nullopt, .error = std::move(why)}; };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument as the value, whatever it looks like, and moves the index past
        // it so that the loop doesn't read it as an option. At the end of the list it gives none,
        // which the options below report with the same message as a bad value.
        const auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size()) return std::nullopt;
            return args[++i];
        };
        if (a == "--host-dictionary") {
            const auto file = value();
            if (!file || file->empty()) return fail("--host-dictionary takes a file");
            options.hostDictionary = *file;
        } else if (a == "--base-url") {
            const auto url = value();
            if (!url || url->empty()) return fail("--base-url takes a URL");
            options.baseUrl = *url;
        } else if (a == "--camera") {
            const auto text = value();
            const auto choice = text ? parseCameraChoice(*text) : std::nullopt;
            if (!choice) return fail("--camera takes auto, photo, photo:PATH, v4l2, v4l2:DEVICE or replay:PATH");
            options.camera = *choice;
        } else if (a == "--scenario") {
            const auto name = value();
            const auto scenario = name ? photo::parseScenario(*name) : std::nullopt;
            if (!scenario) {
                return fail("--scenario takes cooperative, wrong-way, leaves, still-photo, screen-replay, two-faces "
                            "or dark-room");
            }
            options.scenario = *scenario;
            personGiven = true;
        } else if (a == "--seed") {
            const auto text = value();
            const auto n = text ? wholeNumber(*text) : std::nullopt;
            // With negative numbers refused here, the cast to the unsigned seed keeps the value.
            if (!n || *n < 0) return fail("--seed takes a whole number");
            options.seed = static_cast<std::uint64_t>(*n);
            personGiven = true;
        } else if (a == "--location") {
            const auto text = value();
            // "nmea:" is five characters long, so a size above 5 means that something follows the
            // colon. Whether that file exists is not checked here.
            if (!text || !(*text == "desktop" || (text->starts_with("nmea:") && text->size() > 5))) {
                return fail("--location takes nmea:FILE or desktop");
            }
            options.location = *text;
        } else if (a == "--strip-dir") {
            const auto dir = value();
            if (!dir || dir->empty()) return fail("--strip-dir takes a folder");
            options.stripDir = *dir;
        } else if (a == "--strip-width") {
            const auto text = value();
            const auto n = text ? wholeNumber(*text) : std::nullopt;
            if (!n || *n < 40 || *n > 2000) return fail("--strip-width takes a width from 40 to 2000 pixels");
            options.stripCellWidth = static_cast<int>(*n);
        } else if (a == "--window") {
            const auto text = value();
            options.windowSize = text ? windowSize(*text) : std::nullopt;
            if (!options.windowSize) return fail("--window takes WIDTHxHEIGHT (100 to 8192 pixels each)");
        } else if (a == "--stay") {
            options.stay = true;
        } else if (a == "--full") {
            options.fullImages = true;
        } else if (a == "--help" || a == "-h") {
            // Neither options nor an error come back with help, so a caller has to look at `help`
            // before it takes missing options for a failure. A bad argument before this one is
            // reported instead, because the reading ends there.
            return ParsedOptions{.options = std::nullopt, .error = {}, .help = true};
        } else {
            return fail("unknown option " + a);
        }
    }
    // Only an explicit device is refused. "auto" passes, because whether it becomes the webcam or
    // the photograph is not decided here.
    if (personGiven && options.camera.kind == CameraChoice::Kind::device) {
        return fail("--scenario and --seed go with the photograph (--camera photo or auto)");
    }
    return ParsedOptions{.options = std::move(options), .error = {}};
}

}  // namespace kestrovan::host
