/*
 * Adapts the walk to the column readers. A visitor passes each matching message to a RowCopier
 * over the caller's table, and readRows returns the number of rows that copier reports.
 */
#include "exports/mbp/row_reader.h"

#include "trace/traced_walk.h"
#include "tickora/tickora.h"

namespace tk {

namespace {

class RowVisitor final : public WalkVisitor {
public:
    RowVisitor(void* table, RowShape shape) : rows_(static_cast<uint8_t*>(table), shape) {}
    void message(const Message& m) override { rows_.copy(m); }
    int32_t rows() const { return rows_.rows(); }

private:
    RowCopier rows_;
};

}  // namespace

int32_t readRows(const WalkBuffers& buffers, int32_t filterTrCode, void* table, RowShape shape,
                 const WalkTrace& trace, Stepping stepping) {
    RowVisitor visitor(table, shape);
    WalkOptions options;
    // A layout with a short token gets the CM header dump; any other layout gets the F&O dump.
    options.dump = shape.layout.shortToken ? HeaderDump::CM : HeaderDump::FO;
    options.stepping = stepping;
    walkWith(buffers, filterTrCode, trace, options, visitor);
    return visitor.rows();
}

}  // namespace tk
