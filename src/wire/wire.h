// Big-endian loads from wire bytes and host-order stores into caller areas.
// Every multi-byte broadcast field goes through these; nothing else in the
// library swaps bytes. Pointers need no alignment.
#pragma once

#include <cstdint>
#include <cstring>

namespace tk {

inline uint16_t be16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

inline int16_t be16s(const uint8_t* p) { return static_cast<int16_t>(be16(p)); }

inline uint32_t be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) |
           (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

inline int32_t be32s(const uint8_t* p) { return static_cast<int32_t>(be32(p)); }

// An IEEE-754 double sent most significant byte first.
inline double beDouble(const uint8_t* p) {
    uint64_t bits = (uint64_t{be32(p)} << 32) | be32(p + 4);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The same bytes taken in little-endian order (some trace lines show them so).
inline int16_t le16s(const uint8_t* p) {
    return static_cast<int16_t>(p[0] | (p[1] << 8));
}

inline int32_t le32s(const uint8_t* p) {
    return static_cast<int32_t>(uint32_t{p[0]} | (uint32_t{p[1]} << 8) |
                                (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24));
}

template <typename T>
inline void storeHost(uint8_t* dst, T value) {
    std::memcpy(dst, &value, sizeof value);
}

}  // namespace tk
