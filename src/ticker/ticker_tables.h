// The ticker tables: the F&O ticker records of the matching messages into
// seven arrays of 30 entries, the CM ticker records into five, with the
// ticker log each reader version keeps. The exports of each profile pick
// their version's rules.
#pragma once

#include <cstdint>

#include "core/walk.h"
#include "ticker/ticker_trace.h"

namespace tk {

constexpr char kTickerLogPrefix[] = "TickerDataLog_";

// The low 16 bits of a log switch, as a signed number, turn the log on
// when they are 1.
inline bool logSwitchOn(int32_t logSwitch) { return static_cast<int16_t>(logSwitch) == 1; }

struct TickerTableRules {
    TickerTrace trace;
    bool logAlways;           // the log switch is ignored and the log kept
    bool foundTrCodeRecords;  // "\nFound TrCode = %hd\n" logged per message
    // The opening and closing log records of the packet and the scratch
    // buffer both come before the console lines that show the text buffer.
    bool recordsFirst;
    // "No of packets = %d" and the closing log records; without them the
    // last console line shows the packet's leading text.
    bool closingRecords;
};

// F&O ticker records into the 780-byte ticker table; returns the entries
// written.
int32_t tickerTable(const WalkBuffers& buffers, int32_t filterTrCode, int32_t logSwitch,
                    void* table, const TickerTableRules& rules);

// CM ticker records into the 480-byte CM ticker table, printing `trace`;
// with `log`, the call builds the ticker log's name and keeps the log as
// the switch says. Returns the entries written.
int32_t cmTickerTable(const WalkBuffers& buffers, int32_t filterTrCode, int32_t logSwitch,
                      void* table, const WalkTrace& trace, bool log);

}  // namespace tk
