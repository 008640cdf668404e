// The console lines of the ticker readers: the walk's trace set with the
// ticker texts, and the lines the readers print themselves around the walk.
// The readers differ only in which of them print when, so each reader's set
// is made from the same texts by its rules.
#pragma once

#include "trace/traced_walk.h"

namespace tk {

struct TickerTrace {
    WalkTrace walk;
    // Values: none; the packet's leading-text length; a text (twice); the
    // record index and the token's bytes read little endian.
    TraceLine start, bufferLength, packetText, scratchText, record;
};

// packets: the packets line; lines: the reader's own lines and the walk's
// lines around each block; dump: the header dump; found, different: the
// filter's lines. The empty-block line always prints, the final-size and
// done lines only with the debug switch on.
constexpr TickerTrace tickerTrace(Print packets, Print lines, Print dump, Print found,
                                  Print different) {
    WalkTrace walk{
        {},
        {packets, "\t GetTicker: %c %i  packets %i\n"},
        {lines, "\t GetTicker: compresed len should be > 0 %i %i\n"},
        {Print::Always, "\t GetTicker: SKIPPING Uncompresed packets\n"},
        {lines, "\t\t GetTicker:lzoing.. "},
        {lines, "\t\t GetTicker:ssize %i errcode %i\n"},
        {found, "\t\t GetTicker:FOUND trcode %i\n"},
        {different, "\t\t  GetTicker:- Different TRCode %i == %i \n"},
        {Print::Debug, "\tGetTicker:final uncompress size%i \n"},
        {Print::Debug, "GetTicker:DONE\n"},
        {lines, "Found TrCode = %hd"},
        dump,
    };
    return {
        walk,
        {lines, "\n GetTicker:Start\n"},
        {lines, "rec buf len : %d"},
        {lines, "Recieved Comp Buffer (At Start)= %s\n"},
        {lines, "Recieved UnComp Buffer (At Start)= %s\n"},
        {lines, "Token[%i] = [%i]"},
    };
}

// Every line printed whatever the debug switch says, but final size and done.
inline constexpr TickerTrace kTickerAlways =
    tickerTrace(Print::Always, Print::Always, Print::Always, Print::Always, Print::Always);

}  // namespace tk
