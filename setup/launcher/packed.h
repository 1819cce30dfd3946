/* The setup file as shipped: this small launcher, the setup program after
 * it, and a trailer that says where the program lies and what its bytes
 * sum to. A file cut short or damaged on the way is told by its trailer
 * before any of the program is run. C, so that the launcher needs no more
 * than the C library and liblzma's check sum. */
#ifndef ZK_SETUP_PACKED_H
#define ZK_SETUP_PACKED_H

#include <lzma.h>
#include <stdint.h>
#include <string.h>

#define ZK_PACKED_MAGIC "ZKSETUP1"
#define ZK_PACKED_TRAILER_SIZE 32u

/* The trailer, the file's last 32 bytes: the magic, then the program's
 * offset, its size and the CRC64 of all bytes before the trailer, each 8
 * bytes little-endian. */
struct zk_packed {
    uint64_t offset;
    uint64_t size;
};

static inline uint64_t zk_packed_u64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

static inline void zk_packed_put_u64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = (uint8_t)(v >> (8 * i));
}

/* The trailer for FILE, the launcher and the program after it at OFFSET. */
static inline void zk_packed_trailer(uint8_t out[ZK_PACKED_TRAILER_SIZE], const uint8_t* file, uint64_t offset,
                                     uint64_t size) {
    memcpy(out, ZK_PACKED_MAGIC, 8);
    zk_packed_put_u64(out + 8, offset);
    zk_packed_put_u64(out + 16, size);
    zk_packed_put_u64(out + 24, lzma_crc64(file, (size_t)(offset + size), 0));
}

/* NULL when FILE (SIZE bytes) holds a whole program, which OUT then names;
 * otherwise what is wrong with the file. */
static inline const char* zk_packed_check(const uint8_t* file, uint64_t size, struct zk_packed* out) {
    if (size < ZK_PACKED_TRAILER_SIZE) return "it is cut short or damaged (its end is missing)";
    const uint8_t* t = file + size - ZK_PACKED_TRAILER_SIZE;
    if (memcmp(t, ZK_PACKED_MAGIC, 8) != 0) return "it is cut short or damaged (its end is missing)";
    const uint64_t offset = zk_packed_u64(t + 8), length = zk_packed_u64(t + 16);
    const uint64_t room = size - ZK_PACKED_TRAILER_SIZE;
    if (offset > room || length != room - offset || length == 0) return "it is damaged (its parts do not fit)";
    if (lzma_crc64(file, (size_t)room, 0) != zk_packed_u64(t + 24))
        return "it is damaged (its check sum does not match)";
    out->offset = offset;
    out->size = length;
    return NULL;
}

#endif
