// The one copy loop of the readers that fill caller tables: a reader is a
// record layout plus a list of placements (where each field of a record goes
// in the caller's table). The placements are resolved for the layout and
// checked against the table size the reader states to hosts when the library
// is compiled, and each reader's row copy is laid out from them as
// straight-line code.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "wire/layout.h"
#include "trace/traced_walk.h"
#include "trace/console.h"

namespace tk {

// Rows a table has room for, unless its reader says otherwise; records
// beyond them are not copied.
constexpr size_t kTableRows = 30;

// One field of a record in the caller's table: row r's bytes start at
// base + stride * r. Width 4 stores the field's 32-bit value in host order
// (a 2-byte token widened without sign), width 2 a 16-bit field in host
// order at its own width, width 1 the record's byte as is.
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

// One placement resolved for a record layout at compile time: the record
// offset to load from and how the value is stored.
struct CopyStep {
    enum Kind : uint8_t {
        Word,       // 32 bits
        Half,       // 16 bits with sign, stored as 32
        HalfToken,  // the CM token: 16 bits without sign, stored as 32
        ByteValue,  // one byte without sign, stored as 32
        Byte,       // one byte stored as it is
        Half16,     // 16 bits stored as 16
    };
    uint16_t base;
    uint8_t stride;
    Kind kind;
    uint8_t src;
};

constexpr CopyStep resolve(RecordLayout layout, const Placement& p) {
    CopyStep s{p.base, p.stride, CopyStep::Word, static_cast<uint8_t>(layout.offset(p.field))};
    if (p.width == 1) {
        s.kind = CopyStep::Byte;
    } else if (p.width == 2) {
        s.kind = CopyStep::Half16;
    } else if (p.field.fo == 0) {
        s.kind = layout.shortToken ? CopyStep::HalfToken : CopyStep::Word;
    } else if (p.field.width == 2) {
        s.kind = CopyStep::Half;
    } else if (p.field.width == 1) {
        s.kind = CopyStep::ByteValue;
    }
    return s;
}

// A reader's copy step: its placements resolved for its layout, the table
// size it states to hosts, the rows the table has and, when rowLine prints,
// the line that follows every row with the row's value of rowField.
template <size_t N>
struct RowShapeOf {
    RecordLayout layout;
    CopyStep steps[N];
    size_t count;
    size_t tableBytes;
    size_t maxRows;
    TraceLine rowLine;
    Field rowField;
};

constexpr size_t storedWidth(CopyStep::Kind kind) {
    return kind == CopyStep::Byte ? 1 : kind == CopyStep::Half16 ? 2 : 4;
}

// True when every placement of every row lies inside the table.
template <size_t N>
constexpr bool fitsTable(const RowShapeOf<N>& s) {
    for (size_t i = 0; i < s.count; ++i) {
        const CopyStep& p = s.steps[i];
        if (p.base + p.stride * (s.maxRows - 1) + storedWidth(p.kind) > s.tableBytes) return false;
    }
    return true;
}

template <size_t N>
constexpr RowShapeOf<N> rowShape(RecordLayout layout, const Placement* p, size_t count,
                                 size_t tableBytes, size_t maxRows, TraceLine rowLine,
                                 Field rowField) {
    RowShapeOf<N> s{layout, {}, count, tableBytes, maxRows, rowLine, rowField};
    for (size_t i = 0; i < count; ++i) s.steps[i] = resolve(layout, p[i]);
    return s;
}

template <size_t N>
constexpr RowShapeOf<N> rowShape(RecordLayout layout, const Placement (&p)[N], size_t tableBytes,
                                 size_t maxRows = kTableRows) {
    return rowShape<N>(layout, p, N, tableBytes, maxRows, {}, {0, 4});
}

template <size_t N>
constexpr RowShapeOf<N> rowShape(RecordLayout layout, const PlacementList<N>& p, size_t tableBytes,
                                 TraceLine rowLine = {Print::Never, ""}, Field rowField = {0, 4}) {
    return rowShape<N>(layout, p.items, p.size, tableBytes, kTableRows, rowLine, rowField);
}

// Copies `count` records, back to back from `record`, into the rows from
// `row` on.
using CopyRows = void (*)(uint8_t* table, size_t row, const uint8_t* record, size_t count);

// Stores the field of one step at `dst`.
inline void storeStep(const CopyStep& s, uint8_t* dst, const uint8_t* record) {
    const uint8_t* src = record + s.src;
    switch (s.kind) {
        case CopyStep::Word: storeHost(dst, be32s(src)); break;
        case CopyStep::Half: storeHost(dst, int32_t{be16s(src)}); break;
        case CopyStep::HalfToken: storeHost(dst, int32_t{be16(src)}); break;
        case CopyStep::ByteValue: storeHost(dst, int32_t{*src}); break;
        case CopyStep::Byte: *dst = *src; break;
        case CopyStep::Half16: storeHost(dst, be16(src)); break;
    }
}

// Where row `row` of a step's field lies in the table.
constexpr uint8_t* rowOf(const CopyStep& s, uint8_t* table, size_t row) {
    return table + s.base + s.stride * row;
}

inline void copyStep(const CopyStep& s, uint8_t* table, size_t row, const uint8_t* record) {
    storeStep(s, rowOf(s, table, row), record);
}

// Two rows of one step whose rows lie back to back (a column): both fields
// laid out side by side, then stored at once.
template <const auto& Shape, size_t I>
inline void copyStepPair(uint8_t* table, size_t row, const uint8_t* record) {
    constexpr CopyStep S = Shape.steps[I];
    constexpr size_t w = storedWidth(S.kind);
    uint8_t two[2 * w];
    storeStep(S, two, record);
    storeStep(S, two + w, record + Shape.layout.size);
    std::memcpy(rowOf(S, table, row), two, sizeof two);
}

// The steps of one shape laid out one after another when compiled: the
// compiler sees every offset and kind, so a row costs one load and one store
// per field.
template <const auto& Shape, size_t... I>
void copySteps(uint8_t* table, size_t row, const uint8_t* record, std::index_sequence<I...>) {
    (copyStep(Shape.steps[I], table, row, record), ...);
}

template <const auto& Shape, size_t... I>
void copyStepPairs(uint8_t* table, size_t row, const uint8_t* record, std::index_sequence<I...>) {
    (copyStepPair<Shape, I>(table, row, record), ...);
}

// Whether every step of the shape fills a column (its rows back to back).
template <size_t N>
constexpr bool allColumns(const RowShapeOf<N>& s) {
    for (size_t i = 0; i < s.count; ++i)
        if (s.steps[i].stride != storedWidth(s.steps[i].kind)) return false;
    return true;
}

// Tables of columns take two rows at a time: one wider store per column
// instead of two.
template <const auto& Shape>
void copyRowsOf(uint8_t* table, size_t row, const uint8_t* record, size_t count) {
    constexpr auto steps = std::make_index_sequence<Shape.count>();
    size_t i = 0;
    if constexpr (allColumns(Shape)) {
        for (; i + 2 <= count; i += 2, record += 2 * Shape.layout.size)
            copyStepPairs<Shape>(table, row + i, record, steps);
    }
    for (; i < count; ++i, record += Shape.layout.size)
        copySteps<Shape>(table, row + i, record, steps);
}

// Prints the row line for `count` records back to back from `record`.
using SayRows = void (*)(const uint8_t* record, size_t count);

// The shape's row line as an object of its own (a line layOutLine can lay
// out).
template <const auto& Shape>
struct RowLineOf {
    static constexpr TraceLine line = Shape.rowLine;
};

// The row lines of a shape: a line of one integer is laid out in place with
// its text, the field's offset and width known when compiled; any other line
// goes through the formatter.
template <const auto& Shape>
void sayRowsOf(const uint8_t* record, size_t count) {
    constexpr const TraceLine& L = RowLineOf<Shape>::line;
    if (!prints(L)) return;
    const auto value = [&](size_t i) {
        return Record{record + i * Shape.layout.size, Shape.layout}.value(Shape.rowField);
    };
    if constexpr (isIntLine(L) && L.compiled.maxBytes <= kLaidOutChunk) {
        sayLaidOut(L.compiled.maxBytes, count,
                   [&](char* out, size_t i) { return layOutLine<L>(out, value(i)); });
    } else {
        for (size_t i = 0; i < count; ++i) trace(L, value(i));
    }
}

// The copy step as the copy loop reads it.
struct RowShape {
    RecordLayout layout;
    CopyRows copyRows;
    size_t maxRows;
    const TraceLine* rowLine;
    SayRows sayRows;  // null when the shape has no row line
    Field rowField;
};

// The RowShape of a shape defined at namespace scope.
template <const auto& Shape>
constexpr RowShape rows() {
    static_assert(fitsTable(Shape), "a placement reaches beyond the table size");
    return {Shape.layout,    &copyRowsOf<Shape>,
            Shape.maxRows,   &Shape.rowLine,
            Shape.rowLine.when == Print::Never ? nullptr : &sayRowsOf<Shape>,
            Shape.rowField};
}

// A shape with a copy of its own for the same placements.
constexpr RowShape withCopy(RowShape shape, CopyRows copy) {
    shape.copyRows = copy;
    return shape;
}

// Copies the records of matching messages into consecutive rows from row 0,
// stopping at the table's last row.
class RowCopier {
public:
    RowCopier(uint8_t* table, RowShape shape) : table_(table), shape_(shape) {}

    // Copies the message's records that lie wholly inside it into the next
    // rows, then calls onRow(record) for every record copied, in order.
    template <typename OnRow>
    void copy(const Message& m, OnRow onRow) {
        const size_t n = std::min(m.recordsInside(shape_.layout), shape_.maxRows - rows_);
        if (n == 0) return;
        shape_.copyRows(table_, rows_, m.record(shape_.layout, 0).p, n);
        rows_ += n;
        if constexpr (std::is_same_v<OnRow, NoRow>) {
            if (shape_.sayRows) shape_.sayRows(m.record(shape_.layout, 0).p, n);
            return;
        }
        const TraceLine& line = *shape_.rowLine;
        for (size_t i = 0; i < n; ++i) {
            const Record r = m.record(shape_.layout, i);
            if (line.when != Print::Never) trace(line, r.value(shape_.rowField));
            onRow(r);
        }
    }
    void copy(const Message& m) { copy(m, NoRow{}); }

    int32_t rows() const { return static_cast<int32_t>(rows_); }

private:
    struct NoRow {
        void operator()(const Record&) const {}
    };

    uint8_t* table_;
    RowShape shape_;
    size_t rows_ = 0;
};

}  // namespace tk
