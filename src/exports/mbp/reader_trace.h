// The two trace sets every column reader prints at the trace points of the
// walk: the F&O set for readers of the F&O layout (and GetLTP2 whatever its
// layout), the CM set for readers of the CM layout. The CM set shares the
// block-length and zero-length texts with the F&O set.
#pragma once

#include "trace/traced_walk.h"

namespace tk {

inline constexpr WalkTrace kFoReaderTrace{
    {Print::Debug, "\n GetLTP:Start\n"},
    {Print::Debug, "\t GetLTP: %c %i  packets %i\n"},
    {Print::Debug, "\t GetLTP: compresed len should be > 0 %i %i\n"},
    {Print::Always, "\t GetLTP: SKIPPING Uncompresed packets\n"},
    {Print::Debug, "\t\t GetLTP:lzoing.. "},
    {Print::Debug, "\t\t GetLTP:ssize %i errcode %i\n"},
    {Print::Always, "\t\t GetLTP:FOUND trcode %i\n"},
    {Print::Always, "\t\t  GetLTP:- Different TRCode %i == %i \n"},
    {Print::Debug, "\t\tProcessMBP:final uncompress size%i \n"},
    {Print::Debug, "ProcessMBP:DONE\n"},
};

inline constexpr WalkTrace kCmReaderTrace{
    {Print::Debug, "\n GetLTPEQ:Start\n"},
    {Print::Debug, "\t GetLTPEQ: %c %i  packets %i\n"},
    {Print::Debug, "\t GetLTP: compresed len should be > 0 %i %i\n"},
    {Print::Always, "\t GetLTP: SKIPPING Uncompresed packets\n"},
    {Print::Debug, "\t\t GetLTPEQ:lzoing.. "},
    {Print::Debug, "\t\t GetLTPEQ:ssize %i errcode %i\n"},
    {Print::Always, "\t\t GetLTPEQ:FOUND trcode %i\n"},
    {Print::Always, "\t\t  GetLTPEQ:- Different TRCode %i == %i \n"},
    {Print::Debug, "\t\tProcessMBPEQ:final uncompress size%i \n"},
    {Print::Debug, "ProcessMBPEQ:DONE\n"},
};

}  // namespace tk
