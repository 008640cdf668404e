// The ticker tables: the F&O ticker records of the matching messages into
// seven arrays of 30 entries, the CM ticker records into five, with the
// ticker log each reader version keeps. The exports of each profile pick
// their version's rules.
#pragma once

#include <cstdint>

#include "trace/traced_walk.h"
#include "trace/trace_file.h"
#include "exports/ticker/ticker_trace.h"

namespace tk {

inline constexpr char kTickerLogPrefix[] = "TickerDataLog_";

// Only 1 in the low 16 bits, read as a signed number, turns the log on.
inline bool logSwitchOn(int32_t logSwitch) { return static_cast<int16_t>(logSwitch) == 1; }

// What sets one version of the F&O ticker-table readers apart, besides its
// console lines.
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

// Every ticker reader's first steps: the ticker log's name (printing it),
// the start line and the packet's leading-text length.
void tickerOpening(char (&name)[kFileNameCapacity], const TickerTrace& trace,
                   const WalkBuffers& buffers);

}  // namespace tk
