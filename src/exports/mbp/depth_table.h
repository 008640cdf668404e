// The depth tables of GetMBP and GetMBPEQ as placements: value columns, then
// per row the ten depth quantities and the ten depth prices (20 elements
// from element depthElement + 20 * r), then one indicator byte per row.
#pragma once

#include "exports/mbp/row_reader.h"

namespace tk {

template <size_t Extra, size_t N>
constexpr PlacementList<N + 21 + Extra> depthTable(const Placement (&columns)[N],
                                                   size_t depthElement, size_t indicatorByte) {
    PlacementList<N + 21 + Extra> list;
    for (const Placement& c : columns) list.add(c);
    for (int k = 0; k < 10; ++k) {
        list.add({static_cast<uint16_t>(4 * (depthElement + k)), 80, 4, fld::depthQuantity(k)});
        list.add({static_cast<uint16_t>(4 * (depthElement + 10 + k)), 80, 4, fld::depthPrice(k)});
    }
    list.add({static_cast<uint16_t>(indicatorByte), 1, 1, fld::Indicator});
    return list;
}

}  // namespace tk
