// The one copy loop of the market-by-price readers that fill tables of 30
// rows: a reader is a record layout plus a list of placements (where each
// field of a record goes in the caller's table), checked at compile time to
// stay inside the table size the reader states to hosts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/layout.h"
#include "core/walk.h"
#include "frame/console.h"

namespace tk {

// Rows a table has room for; records beyond them are not copied.
constexpr size_t kTableRows = 30;

// One field of a record in the caller's table: row r's bytes start at
// base + stride * r. Width 4 stores the field's 32-bit value in host order
// (the CM token widened without sign), width 1 stores the record's byte as is.
struct Placement {
    uint16_t base;
    uint8_t stride;
    uint8_t width;
    Field field;
};

// Column c of a column table: element 30 * c + r.
constexpr Placement column(int c, Field f) {
    return {static_cast<uint16_t>(4 * kTableRows * c), 4, 4, f};
}

// A list of placements built at compile time (the depth tables have 31 to 41).
template <size_t N>
struct PlacementList {
    Placement items[N]{};
    size_t size = 0;
    constexpr void add(Placement p) { items[size++] = p; }
};

// A reader's copy step. rowLine, when it prints, follows every row with the
// row's value of rowField.
struct RowShape {
    RecordLayout layout;
    const Placement* placements;
    size_t count;
    size_t tableBytes;
    TraceLine rowLine{Print::Never, ""};
    Field rowField{0, 4};
};

// True when every placement of every row lies inside the table.
constexpr bool fitsTable(const RowShape& s) {
    for (size_t i = 0; i < s.count; ++i) {
        const Placement& p = s.placements[i];
        if (p.width != 1 && p.width != 4) return false;
        if (p.base + p.stride * (kTableRows - 1) + p.width > s.tableBytes) return false;
    }
    return true;
}

template <size_t N>
constexpr RowShape rowShape(RecordLayout layout, const Placement (&p)[N], size_t tableBytes) {
    return {layout, p, N, tableBytes};
}

template <size_t N>
constexpr RowShape rowShape(RecordLayout layout, const PlacementList<N>& p, size_t tableBytes,
                            TraceLine rowLine = {Print::Never, ""}, Field rowField = {0, 4}) {
    return {layout, p.items, p.size, tableBytes, rowLine, rowField};
}

// Copies the records of matching messages into consecutive rows from row 0,
// stopping at row 30.
class RowCopier {
public:
    RowCopier(uint8_t* table, const RowShape& shape) : table_(table), shape_(shape) {}

    // Copies the message's records that lie wholly inside it into the next
    // rows; onRow(record) follows every row copied.
    template <typename OnRow>
    void copy(const Message& m, OnRow onRow) {
        const size_t n = m.recordsInside(shape_.layout);
        for (size_t i = 0; i < n && rows_ < kTableRows; ++i) {
            const Record r = m.record(shape_.layout, i);
            copyRow(r);
            onRow(r);
        }
    }
    void copy(const Message& m) {
        copy(m, [](const Record&) {});
    }

    int32_t rows() const { return static_cast<int32_t>(rows_); }

private:
    void copyRow(const Record& r);

    uint8_t* table_;
    const RowShape& shape_;
    size_t rows_ = 0;
};

// The buffers of an export call, with the capacities stated to hosts.
WalkBuffers exportBuffers(const char* packet, char* scratch);

// The reader frame: walks the packet with `trace` (the header dump in the
// form of the shape's layout) and copies every record of the matching
// messages into `table`. Returns the number of rows written.
int32_t readRows(const WalkBuffers& buffers, int32_t filterTrCode, void* table,
                 const RowShape& shape, const WalkTrace& trace,
                 Stepping stepping = Stepping::NonEmptyBlocks);

}  // namespace tk
