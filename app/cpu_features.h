// What the processor offers beyond the instructions the program is built
// for, asked once.
#pragma once

// Whether the processor shuffles bytes by a table (SSSE3), which the pixel
// conversions between RGB and blue-green-red-x rows use four pixels at a
// time; false on processors of other kinds.
inline bool XH_CpuShufflesBytes() {
#if defined(__x86_64__) || defined(__i386__)
    static const bool shuffles = __builtin_cpu_supports("ssse3");
    return shuffles;
#else
    return false;
#endif
}

// Whether the processor has the 256-bit integer instructions (AVX2), which
// the PNG writer's row filters use 32 bytes at a time.
inline bool XH_CpuHasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}
