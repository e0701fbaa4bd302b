/*
 * Implements the command line of the development server: runs the service, opens an envelope,
 * checks a session signature or writes test certificates. runDevServerCommand picks the command by
 * the first argument and hands it the rest; the command parses them, does its work and returns an
 * exit status. Errors travel as exceptions up to that one place, where they become a message on
 * err and a status: 2 for a command line that makes no sense, 1 for other failures. Results go to
 * the out stream, so they can be piped apart from the messages.
 */
#include "tools/devserver/lib/Commands.h"

#include "tools/devserver/lib/DevServerError.h"
#include "tools/devserver/lib/SessionSignature.h"
#include "tools/devserver/lib/TestCertificate.h"

#include <signal.h>

#include <charconv>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <sstream>

namespace kestrovan::devserver {
namespace {

// Printed for help and for a missing or unknown command. The options are matched by hand in
// parseServeArguments and openCommand, so one added there has to be described here as well.
constexpr const char* usage = R"(usage: kv-devserver COMMAND [OPTIONS]

  serve               run the reference verification service until SIGINT/SIGTERM
      --host HOST               address to listen on (default 127.0.0.1)
      --port PORT               port (default 0: an ephemeral port, printed at start)
      --tls-cert FILE --tls-key FILE   serve HTTPS with this certificate and key
      --public-key-kind rsa|p256       key published by /v1/sdk/public-key (default rsa)
      --rsa-key FILE            the operator's RSA private key (default: the committed TEST key)
      --key-dir DIR             keep the P-256 keys here (also per-transaction keys)
      --max-request-bytes N     larger request bodies get 413 (default 16777216)
      --max-state-entries N     consents, requests and used nonces kept, each; the oldest
                                are forgotten first (default 100000)
      --verdict OUTCOME         force the verify outcome (live, not_live, referred, ...)
      --score X                 with --verdict: the score to report (0 to 1)
      --challenge-config FILE   JSON reply of /v1/sdk/challenge-config
      --allow-without-consent   open requests without a matching consent
      --fault ENDPOINT=SPEC     inject a fault (repeatable); ENDPOINT is one of consent,
                                request, verify, session, public-key, challenge-config,
                                clientlog; SPEC is comma-separated: status:CODE | drop |
                                drop-reply | malformed | non-object | oversized[:BYTES],
                                plus delay:MS, times:N
      --quiet                   no access log on stderr

  open [ENVELOPE | -]   decrypt a v2 (base64) or v1 (JSON) envelope; - or no argument reads stdin
      --file FILE               read the envelope from FILE
      --rsa-key FILE            RSA private key (default: the committed TEST key)
      --key-dir DIR             folder of P-256 keys written by `serve --key-dir`
      --pretty                  print the plaintext JSON indented

  verify-signature FILE  check the "session_signature" record of FILE against its "nonce"
                         and "frames" (texts, or objects with "image_b64": a saved verify body)

  make-test-cert DIR     write ca.pem, server-cert.pem and server-key.pem for https://localhost
)";

// A command line that does not make sense (exit status 2).
class UsageError : public DevServerError {
public:
    using DevServerError::DevServerError;
};

// A cursor over the argument list that moves forward only. It keeps a reference, not a copy, so
// the list must outlive it; in return, the strings it hands out stay valid while later arguments
// are read.
class Arguments {
public:
    explicit Arguments(const std::vector<std::string>& arguments) : arguments_(arguments) {}
    bool done() const { return at_ >= arguments_.size(); }
    // Callers check done() first; past the end, at() throws std::out_of_range, which would be
    // reported as a plain failure and not as a usage error.
    const std::string& next() { return arguments_.at(at_++); }
    // Takes the next argument whatever it looks like: "--host --port" makes "--port" the host.
    // Only the end of the list counts as a missing value.
    const std::string& valueOf(const std::string& option) {
        if (done()) {
            throw UsageError(option + " needs a value");
        }
        return next();
    }

private:
    const std::vector<std::string>& arguments_;
    std::size_t at_ = 0;
};

// Parses a whole text as a number within least and most, both ends included: as a port, 0 and
// 65535 pass and 65536 is refused. from_chars does not depend on the locale and takes no leading
// space or plus sign.
template <typename Number>
Number numberOption(const std::string& option, const std::string& text, Number least, Number most) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops without an error at the first character it cannot use, so "80x" yields 80;
    // comparing the end pointer is what refuses it. For an unsigned type a minus sign is an error,
    // so "-1" does not wrap to a huge value.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < least || value > most) {
        throw UsageError("bad value for " + option + ": " + text);
    }
    return value;
}

std::string readFile(const std::filesystem::path& file) {
    // Binary mode keeps the bytes as they are. An empty file gives an empty text, not an error.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw DevServerError("cannot read " + file.string());
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Value readJsonFile(const std::filesystem::path& file) {
    auto json = parseJson(readFile(file));
    if (!json) {
        throw DevServerError(file.string() + " is not JSON");
    }
    // Without the move the whole tree would be copied, since the object inside the optional is not
    // a local that return moves by itself.
    return std::move(*json);
}

// Runs the service in the foreground: parse, block the signals, configure, start, wait, stop. The
// calling thread does nothing but wait while the server is up.
int serveCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    ServeSettings settings = parseServeArguments(arguments);
    if (!settings.quiet) {
        // The callback holds err by reference, so the stream has to outlive the server. Flushing
        // each line keeps the log current when err goes to a file or pipe.
        settings.server.accessLog = [&err](const std::string& line) { err << line << '\n' << std::flush; };
    }
    // Block the stop signals before any thread starts, so that only sigwait sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // New threads inherit the mask of the thread that creates them, so this has to stay ahead of
    // the server's construction and start.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    DevServer server(settings.server);
    // Faults, verdict and challenge configuration are set before start(), so that the very first
    // request already meets them.
    for (auto& [endpoint, fault] : settings.faults) {
        server.setFault(endpoint, fault);
    }
    server.setVerdictOverride(settings.verdict);
    if (settings.challengeConfig) {
        server.setChallengeConfig(*settings.challengeConfig);
    }
    server.start();
    const auto& published = *server.service().publishedKey();
    // Printed after start() because with port 0 the real port is known only then. The flush lets a
    // script that reads the output through a pipe get the address while the server keeps running.
    out << "kv-devserver listening on " << server.baseUrl() << '\n'
        << "published key " << published.keyId() << " (" << published.keyExchange() << ")\n"
        << std::flush;
    if (settings.server.host != "127.0.0.1" && settings.server.host != "::1" && settings.server.host != "localhost") {
        err << "note: listening beyond loopback; the committed keys are TEST keys\n";
    }
    int received = 0;
    // sigwait takes the signal off the queue, so stop() runs as ordinary code and not inside a
    // signal handler. The mask stays in place afterwards, so a second Ctrl-C does not cut the
    // shutdown short in this thread.
    sigwait(&stopSignals, &received);
    server.stop();
    out << "kv-devserver stopped\n";
    return 0;
}

// Decrypts one envelope, taken from a file, from an argument or from the input stream, and prints
// its plaintext. An optional text, not an empty one, marks that no source was named.
int openCommand(const std::vector<std::string>& arguments, std::ostream& out, std::istream& in) {
    Arguments args(arguments);
    std::filesystem::path rsaKey = defaultRsaKeyFile();
    std::optional<std::filesystem::path> keyDir;
    std::optional<std::string> text;
    bool pretty = false;
    while (!args.done()) {
        const std::string& option = args.next();
        if (option == "--rsa-key") {
            rsaKey = args.valueOf(option);
        } else if (option == "--key-dir") {
            keyDir = args.valueOf(option);
        } else if (option == "--file") {
            text = readFile(args.valueOf(option));
        } else if (option == "--pretty") {
            pretty = true;
        } else if (option == "-" && !text) {
            // "-" and a bare argument count only while no text is set; a second one falls through
            // to the error below.
            text = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } else if (!option.starts_with("--") && !text) {
            // Only a leading "--" marks an option, so any other argument, even one with a single
            // dash, is taken as the envelope itself.
            text = option;
        } else {
            throw UsageError("unexpected argument " + option);
        }
    }
    if (!text) {
        // Read after the loop, so a wrong option is reported at once instead of after waiting for
        // input. An empty file given with --file has set the text, so it does not lead here.
        text = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Checked up front so that a mistyped folder gives an error that names it.
    if (keyDir && !std::filesystem::is_directory(*keyDir)) {
        throw DevServerError("no key folder " + keyDir->string());
    }
    const KeyRing keys(rsaKey, keyDir);
    const OpenedEnvelope opened = openEnvelope(*text, keys);
    // A null json falls back to the raw plaintext, so --pretty still prints something when there
    // is no tree to indent.
    if (pretty && !opened.json.is_null()) {
        out << opened.json.dump(2) << '\n';
    } else {
        out << opened.plaintext << '\n';
    }
    return 0;
}

// Checks a saved record against its nonce and frames. The verdict goes to out in both cases, and
// an invalid signature returns 1, the same status as an unreadable file; the text tells them
// apart.
int verifySignatureCommand(const std::vector<std::string>& arguments, std::ostream& out) {
    if (arguments.size() != 1) {
        throw UsageError("verify-signature takes one JSON file");
    }
    const Value document = readJsonFile(arguments[0]);
    // The order matters: on a const value, operator[] with a missing key is undefined, so
    // contains() has to come before each lookup.
    if (!document.is_object() || !document.contains("nonce") || !document["nonce"].is_string() ||
        !document.contains("frames") || !document["frames"].is_array()) {
        throw DevServerError(arguments[0] + " needs \"nonce\" (text) and \"frames\" (list)");
    }
    std::vector<std::string> frames;
    // Both forms may be mixed in one list. The texts are passed on in the order of the list, and a
    // single frame of another shape fails the command instead of being skipped.
    for (const auto& frame : document["frames"]) {
        if (frame.is_string()) {
            frames.push_back(frame.get<std::string>());
        } else if (frame.is_object() && frame.contains("image_b64") && frame["image_b64"].is_string()) {
            frames.push_back(frame["image_b64"].get<std::string>());
        } else {
            throw DevServerError("each frame must be text or an object with text \"image_b64\"");
        }
    }
    // A missing signature becomes a null record, so it is left to the verification to judge rather
    // than being an input error here.
    const Value record = document.value("session_signature", Value());
    const SignatureCheck check = verifySessionSignature(record, document["nonce"].get<std::string>(), frames);
    if (check.valid) {
        out << "valid\n";
        return 0;
    }
    out << "invalid: " << check.reason << '\n';
    return 1;
}

int makeTestCertCommand(const std::vector<std::string>& arguments, std::ostream& out) {
    if (arguments.size() != 1) {
        throw UsageError("make-test-cert takes one folder");
    }
    const TestCertificateFiles files = generateTestCertificate(arguments[0]);
    // One path per line in a fixed order, CA first, then server certificate and key, so a script
    // can read them by position.
    out << files.caCertificate.string() << '\n'
        << files.serverCertificate.string() << '\n'
        << files.serverKey.string() << '\n';
    return 0;
}

}  // namespace

// Turns the arguments of serve into settings without starting anything. A repeated option replaces
// its earlier value, except --fault, which adds up. Options that depend on each other are gathered
// in locals and checked after the loop, so they may come in either order.
ServeSettings parseServeArguments(const std::vector<std::string>& arguments) {
    ServeSettings settings;
    settings.server.maxRecordedRequests = 100;  // nobody reads them; bound the memory
    Arguments args(arguments);
    std::optional<std::filesystem::path> certificate;
    std::optional<std::filesystem::path> privateKey;
    std::optional<std::string> verdict;
    std::optional<double> score;
    while (!args.done()) {
        const std::string& option = args.next();
        if (option == "--host") {
            settings.server.host = args.valueOf(option);
        } else if (option == "--port") {
            settings.server.port = numberOption<int>(option, args.valueOf(option), 0, 65535);
        } else if (option == "--tls-cert") {
            certificate = args.valueOf(option);
        } else if (option == "--tls-key") {
            privateKey = args.valueOf(option);
        } else if (option == "--public-key-kind") {
            const std::string& name = args.valueOf(option);
            const auto kind = publicKeyKindFromName(name);
            if (!kind) {
                throw UsageError("--public-key-kind is rsa or p256, not " + name);
            }
            settings.server.service.publicKeyKind = *kind;
        } else if (option == "--rsa-key") {
            settings.server.service.rsaKeyFile = args.valueOf(option);
        } else if (option == "--key-dir") {
            settings.server.service.keyFolder = args.valueOf(option);
        } else if (option == "--max-request-bytes") {
            // Accepts 1024 to 4294967296 bytes, both included.
            settings.server.maxRequestBytes =
                numberOption<std::size_t>(option, args.valueOf(option), 1024, std::size_t{1} << 32);
        } else if (option == "--max-state-entries") {
            settings.server.service.maxStateEntries = numberOption<std::size_t>(
                option, args.valueOf(option), 1, std::numeric_limits<std::size_t>::max());
        } else if (option == "--verdict") {
            verdict = args.valueOf(option);
        } else if (option == "--score") {
            score = numberOption<double>(option, args.valueOf(option), 0.0, 1.0);
        } else if (option == "--challenge-config") {
            // Read during parsing, so a missing or malformed file stops the command before any
            // socket is opened; it ends with status 1, not 2.
            settings.challengeConfig = readJsonFile(args.valueOf(option));
        } else if (option == "--allow-without-consent") {
            settings.server.service.requireConsent = false;
        } else if (option == "--fault") {
            const std::string& spec = args.valueOf(option);
            // The parser's error is rethrown as a usage error, which changes the exit status from
            // 1 to 2 and shows the offending spec, useful as the option can be repeated.
            try {
                settings.faults.push_back(parseEndpointFault(spec));
            } catch (const DevServerError& error) {
                throw UsageError(std::string("--fault ") + spec + ": " + error.what());
            }
        } else if (option == "--quiet") {
            settings.quiet = true;
        } else {
            throw UsageError("unknown serve option " + option);
        }
    }
    // The two flags differ exactly when one file is given without the other; with neither, tls is
    // left untouched.
    if (certificate.has_value() != privateKey.has_value()) {
        throw UsageError("--tls-cert and --tls-key go together");
    }
    if (certificate) {
        settings.server.tls = TlsFiles{*certificate, *privateKey};
    }
    if (score && !verdict) {
        throw UsageError("--score needs --verdict");
    }
    if (verdict) {
        if (verdict->empty()) {
            throw UsageError("--verdict needs an outcome");
        }
        // The score may still be empty here: a verdict can be forced without one.
        settings.verdict = VerdictOverride{*verdict, score, std::nullopt};
    }
    return settings;
}

// Expects the arguments without the program name, so the first is the command. Returns the exit
// status and lets no std::exception thrown by a command escape.
int runDevServerCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    // The empty check has to come first, as arguments[0] does not exist then. Asked-for help goes
    // to out with status 0, a missing command gets the same text on err with status 2.
    if (arguments.empty() || arguments[0] == "--help" || arguments[0] == "help" || arguments[0] == "-h") {
        (arguments.empty() ? err : out) << usage;
        return arguments.empty() ? 2 : 0;
    }
    const std::string& command = arguments[0];
    // The commands' Arguments objects refer to this list, so it has to live until the chosen
    // command returns.
    const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    // A new command needs an entry here and a branch below: the last branch is unconditional, so a
    // name listed only here would run make-test-cert.
    const bool known = command == "serve" || command == "open" || command == "verify-signature" ||
                       command == "make-test-cert";
    if (!known) {
        err << "kv-devserver: unknown command " << command << "\n\n" << usage;
        return 2;
    }
    try {
        if (command == "serve") {
            return serveCommand(rest, out, err);
        }
        if (command == "open") {
            return openCommand(rest, out, std::cin);
        }
        if (command == "verify-signature") {
            return verifySignatureCommand(rest, out);
        }
        return makeTestCertCommand(rest, out);
    } catch (const UsageError& error) {
        err << "kv-devserver " << command << ": " << error.what() << "\n(kv-devserver --help lists the options)\n";
        return 2;
    } catch (const std::exception& error) {
        err << "kv-devserver " << command << ": " << error.what() << '\n';
        return 1;
    }
}

}  // namespace kestrovan::devserver
