#pragma once
// Lengthening a string by bytes its caller is about to write.

#include <cstddef>
#include <string>

namespace kestrovan {

/// Lengthens `text` by `count` bytes and returns where they start. Their values are
/// unspecified until the caller writes them: they are left unfilled where the standard
/// library allows it (C++23's resize_and_overwrite), zero otherwise. Throws std::bad_alloc
/// like `resize`.
char* growForWriting(std::string& text, std::size_t count);

}  // namespace kestrovan
