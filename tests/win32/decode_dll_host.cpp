// The decoding library's DLL under Wine: loaded with LoadLibrary, its
// functions bound by name and called through their C convention on the
// library's test packet (one F&O record of instrument 35001).
//
//   tickora_win32_decode_host tickora_decode.dll
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "exports/net/test_packet.h"
#include "tickora/tickora_decode.h"

using Decode = int32_t(__cdecl*)(const uint8_t*, uint32_t, int32_t, uint64_t, int64_t, uint8_t*,
                                 tkd_batch*, tkd_faults*);
using Size = uint32_t(__cdecl*)(const char*);

// Every failed check adds one here, and main returns 1 when any did, so each check still prints
// its line and the exit status reports the total.
static int failures = 0;
static void check(bool ok, const char* what) {
    if (!ok) ++failures;
    std::printf("%s %s\n", ok ? "ok" : "FAILED", what);
}

// The scratch area and the record arrays are static, sized by the header's capacities; the batch
// below points into them rather than owning them.
static uint8_t scratch[TKD_SCRATCH_BYTES];
static tkd_mbp mbp[TKD_PACKET_MAX_MBP];
static tkd_ticker ticker[TKD_PACKET_MAX_TICKER];
static tkd_spot spot[TKD_PACKET_MAX_SPOT];

int main(int argc, char** argv) {
    // Exactly one argument, the DLL path, is expected; any other count returns 2 before anything
    // is loaded.
    if (argc != 2) return 2;
    HMODULE dll = LoadLibraryA(argv[1]);
    check(dll != nullptr, "the DLL loads");
    if (!dll) return 1;
    // GetProcAddress gives a generic procedure pointer; going through void* casts it to the
    // __cdecl signatures declared above.
    auto decode = reinterpret_cast<Decode>(reinterpret_cast<void*>(GetProcAddress(dll, "tkd_decode_packet")));
    auto size = reinterpret_cast<Size>(reinterpret_cast<void*>(GetProcAddress(dll, "tkd_struct_size")));
    check(decode && size, "tkd_decode_packet and tkd_struct_size are exported by name");
    if (!decode || !size) return 1;
    // The DLL's own structure sizes against this program's sizeof, so a header that disagrees with
    // the DLL fails here rather than inside the decode.
    check(size("mbp") == sizeof(tkd_mbp) && size("batch") == sizeof(tkd_batch),
          "the record and batch sizes are the header's");
    tkd_batch b{};
    b.mbp = mbp, b.ticker = ticker, b.spot = spot;
    b.mbp_capacity = TKD_PACKET_MAX_MBP, b.ticker_capacity = TKD_PACKET_MAX_TICKER;
    b.spot_capacity = TKD_PACKET_MAX_SPOT;
    tkd_faults f{};
    // TKD_LAYOUT_AUTO leaves the choice to the DLL; the 7 and the microsecond time come back as
    // the record's packet and time_us, checked below.
    const int32_t used = decode(tk::kTestPacket, tk::kTestPacketSize, TKD_LAYOUT_AUTO, 7,
                                1700000000250000LL, scratch, &b, &f);
    check(used == TKD_LAYOUT_FO, "the layout picked is F&O");
    check(b.mbp_count == 1 && b.ticker_count == 0 && b.spot_count == 0, "one market-by-price record");
    const tkd_mbp& r = mbp[0];
    check(r.packet == 7 && r.time_us == 1700000000250000LL && r.token == 35001 &&
              r.ltp == 124450 && r.close == 121000 && r.low == -120000 &&
              r.depth[5].price == 124525 && r.depth[4].quantity == 1500,
          "its values");
    // The test packet's message is padded past its one record.
    check(f.records_missing == 0 && f.bad_streams == 0 && f.extra_bytes == 1,
          "no fault, the padding counted");
    // A count already at capacity makes the batch full: the call must return TKD_FULL and leave
    // the count as it was.
    b.mbp_count = TKD_PACKET_MAX_MBP;
    check(decode(tk::kTestPacket, tk::kTestPacketSize, TKD_LAYOUT_FO, 8, 0, scratch, &b, &f) ==
              TKD_FULL && b.mbp_count == TKD_PACKET_MAX_MBP,
          "a full batch is left as it was");
    return failures ? 1 : 0;
}
