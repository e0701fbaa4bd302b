/*
 * Grows the string and takes the returned pointer last, since growing may move the buffer and
 * leave earlier pointers dangling.
 */
#include "KestrovanLive/platform/value/StringGrowth.h"

namespace kestrovan {

char* growForWriting(std::string& text, std::size_t count) {
    const std::size_t size = text.size();
#if defined(__cpp_lib_string_resize_and_overwrite)
    text.resize_and_overwrite(size + count, [](char*, std::size_t length) { return length; });
#else
    text.resize(size + count);
#endif
    return text.data() + size;
}

}  // namespace kestrovan
