#pragma once
// Which vector instruction sets the processor runs, asked once per process. The kernels
// that use them are compiled for them function by function and chosen with these at run time.
//
// KESTROVAN_CPU_DISABLE, read once, takes sets out of that choice so that the narrower
// kernels can be run and checked on a wider processor: a comma-separated list of "avx512"
// (AVX-512 and what builds on it) and "avx2" (AVX2 and everything wider).

#include <cstdlib>
#include <string_view>

namespace kestrovan::cpu {

namespace detail {

/// Whether KESTROVAN_CPU_DISABLE names `set`.
inline bool disabled(std::string_view set) {
    const char* text = std::getenv("KESTROVAN_CPU_DISABLE");
    if (text == nullptr) return false;
    std::string_view list(text);
    while (!list.empty()) {
        const auto comma = list.find(',');
        if (list.substr(0, comma) == set) return true;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

}  // namespace detail

#if defined(__x86_64__) || defined(__i386__)
/// AVX2.
inline bool avx2() {
    static const bool supported = __builtin_cpu_supports("avx2") && !detail::disabled("avx2");
    return supported;
}

/// AVX-512 with its byte and word operations (F and BW).
inline bool avx512bw() {
    static const bool supported = avx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                  !detail::disabled("avx512");
    return supported;
}

/// AVX-512 BW with the byte permutes of VBMI.
inline bool avx512vbmi() {
    static const bool supported = avx512bw() && __builtin_cpu_supports("avx512vbmi");
    return supported;
}
#endif

}  // namespace kestrovan::cpu
