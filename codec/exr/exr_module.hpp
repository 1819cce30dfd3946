#pragma once
// The OpenEXR reader is a module beside the program, opened at the first
// EXR picture: its four libraries would otherwise load at every start of
// the converters. Its one entry has a plain C interface, so no exception or
// C++ type crosses between the two.
#include <stddef.h>

extern "C" {

// A file in memory to read, and the caller's two answers while it is read.
struct ZkExrRead {
    const unsigned char* data;
    size_t size;
    void* context;
    // Where the WIDTH x HEIGHT picture goes once the header is read: RGBA
    // floats, row by row; null stops the read with the caller's own reason.
    float* (*pixels)(void* context, long width, long height);
    // Why the file cannot be read, in the library's words.
    void (*failed)(void* context, const char* what);
};

// The entry: 1 when the picture was read, 0 when not (after `failed` or a
// null from `pixels`).
typedef int (*ZkExrReadEntry)(const struct ZkExrRead* read);
}

namespace zk {

inline constexpr const char* EXR_MODULE = "zentaruko-exr.so";
inline constexpr const char* EXR_ENTRY = "zk_exr_read";

}  // namespace zk
