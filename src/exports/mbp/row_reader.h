// The shared part of the market-by-price readers that fill tables of 30
// rows: the walk, with the reader's trace set, over one copy loop.
#pragma once

#include "exports/rows.h"

namespace tk {

// readRows: walks the packet with `trace` (the header dump in the
// form of the shape's layout) and copies every record of the matching
// messages into `table`. Returns the number of rows written.
int32_t readRows(const WalkBuffers& buffers, int32_t filterTrCode, void* table, RowShape shape,
                 const WalkTrace& trace, Stepping stepping = Stepping::NonEmptyBlocks);

}  // namespace tk
