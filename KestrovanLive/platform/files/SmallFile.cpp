/*
 * Reads files into strings under a byte limit; the whole-file reader checks type and size, then
 * relies on the prefix reader.
 */
#include "KestrovanLive/platform/files/SmallFile.h"

#include <fstream>
#include <system_error>

namespace kestrovan {

std::optional<std::string> readFilePrefix(const std::filesystem::path& file, std::size_t maxBytes) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(maxBytes, '\0');
    in.read(text.data(), static_cast<std::streamsize>(maxBytes));
    // Reaching the end early sets the eof and fail bits but not bad, so a short file still
    // succeeds.
    if (in.bad()) return std::nullopt;
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

std::optional<std::string> readWholeFile(const std::filesystem::path& file, std::size_t limit) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec || size > limit) return std::nullopt;
    // One byte more than allowed tells a file that grew after it was measured.
    auto text = readFilePrefix(file, limit + 1);
    // With a limit of 100, up to 101 bytes are requested, and getting 101 means refusal.
    if (!text || text->size() > limit) return std::nullopt;
    return text;
}

}  // namespace kestrovan
