// A TKTABLE element as ProcessMBP and ProcessMBP_CM store a record, for the
// tests of every export that fills one.
#pragma once

#include <cstring>

#include "exports/mbp/reader_expect.h"
#include "support/encoder.h"

namespace reader_tests {

template <typename T>
inline void put(test_support::Bytes& b, size_t off, T v) {
    std::memcpy(b.data() + off, &v, sizeof v);
}

// The bytes element n of a TKTABLE holds after the record is stored, over a
// sentinel-filled area (216 bytes: the element runs 2 bytes into the next).
inline test_support::Bytes expectedElement(const test_support::MbpRecord& r, int16_t trCode, bool cm) {
    test_support::Bytes e(216, kSentinel);
    put(e, 2, trCode);
    put(e, 4, cm ? int32_t(uint16_t(r.token)) : r.token);
    put(e, 8, r.bookType);
    put(e, 10, r.tradingStatus);
    put(e, 12, r.volumeTradedToday);
    put(e, 16, r.lastTradedPrice);
    e[20] = static_cast<unsigned char>(r.indicator);
    put(e, 22, r.auxLong1);
    put(e, 26, r.lastTradeQuantity);
    put(e, 30, r.auxLong2);
    put(e, 34, r.auxLong3);
    put(e, 38, r.auxShort1);
    put(e, 40, r.auxShort2);
    put(e, 42, r.auxShort3);
    put(e, 44, r.auxLong4);
    put(e, 48, r.auxLong5);
    put(e, 52, r.auxLong6);
    put(e, 56, r.auxLong7);
    for (int k = 0; k < 10; ++k) {
        put(e, 60 + 12 * k, r.depth[k].quantity);
        put(e, 64 + 12 * k, r.depth[k].price);
        put(e, 68 + 12 * k, r.depth[k].orders);
        put(e, 70 + 12 * k, r.depth[k].flag);
    }
    put(e, 180, r.auxShort4);
    put(e, 182, r.auxShort5);
    put(e, 200, r.closingPrice);
    put(e, 204, r.openPrice);
    put(e, 208, r.highPrice);
    put(e, 212, r.lowPrice);
    return e;
}

}  // namespace reader_tests
