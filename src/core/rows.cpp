/*
 * Fills row rows_ of the table from a record, traces its row field unless that line never prints,
 * then advances rows_.
 */
#include "core/rows.h"

namespace tk {

void RowCopier::copyRow(const Record& r) {
    shape_.copyRow(table_, rows_, r.p);
    if (shape_.rowLine->when != Print::Never) trace(*shape_.rowLine, r.value(shape_.rowField));
    ++rows_;
}

}  // namespace tk
