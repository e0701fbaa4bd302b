#pragma once
// Which vector instruction sets the processor runs, asked once per process. The kernels
// that use them are compiled for them function by function and chosen with these at run time.

namespace kestrovan::cpu {

#if defined(__x86_64__) || defined(__i386__)
/// AVX2.
inline bool avx2() {
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported;
}

/// AVX-512 with its byte and word operations (F and BW).
inline bool avx512bw() {
    static const bool supported = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    return supported;
}

/// AVX-512 BW with the byte permutes of VBMI.
inline bool avx512vbmi() {
    static const bool supported = avx512bw() && __builtin_cpu_supports("avx512vbmi");
    return supported;
}
#endif

}  // namespace kestrovan::cpu
