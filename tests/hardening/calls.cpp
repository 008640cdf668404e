/*
 * Builds, for one loaded library, a list of named calls that each invoke one export through a cast
 * function pointer on well-formed packets made by the test encoder. Buffers builds those packets
 * once, each padded with zeros to the packet capacity, and each call's closure holds a shared
 * pointer to it, so the buffers live as long as any returned call. The add helper skips names the
 * library does not export, so the list differs by profile. All calls share one scratch area and
 * one output area.
 */
#include "calls.h"

#include <memory>

#include "support/encoder.h"
#include "tickora/tickora.h"

namespace hardening {
namespace {

using test_support::Bytes;

// Holds the MBP and ticker packets in both layouts (Fo and Cm), a spot packet, and the scratch and
// output areas, all sized from the library's capacity constants.
struct Buffers {
    Bytes mbpFo, mbpCm, tickerFo, tickerCm, spot;
    std::vector<char> scratch = std::vector<char>(TICKORA_SCRATCH_CAPACITY);
    std::vector<char> out = std::vector<char>(TICKORA_TICKER_IMAGE_CAPACITY);

    // Resizing to the capacity appends zero bytes, so an export can read a full packet's worth
    // without running past the vector.
    static Bytes padded(Bytes p) {
        p.resize(TICKORA_PACKET_CAPACITY, 0);
        return p;
    }
    Buffers() {
        using test_support::MbpRecord;
        using test_support::TickerRecord;
        // Builds both layouts in turn: `cm` false fills the Fo packets and true fills the Cm ones.
        // Each MBP packet carries two compressed messages, holding three records in all.
        for (bool cm : {false, true}) {
            (cm ? mbpCm : mbpFo) = padded(test_support::PacketBuilder()
                                             .compressed(test_support::mbpMessage({MbpRecord::sample(1), MbpRecord::sample(2)}, cm))
                                             .compressed(test_support::mbpMessage({MbpRecord::sample(3)}, cm, 7202))
                                             .build());
            (cm ? tickerCm : tickerFo) =
                padded(test_support::PacketBuilder()
                           .compressed(test_support::tickerMessage({TickerRecord::sample(1), TickerRecord::sample(2)}, cm))
                           .build());
        }
        // The spot packet puts one compressed MBP message before an uncompressed spot message with
        // two name and value entries.
        spot = padded(test_support::PacketBuilder()
                          .compressed(test_support::mbpMessage({MbpRecord::sample(4)}, false))
                          .uncompressed(test_support::spotMessage({{"Alpha 50", 512}, {"beta idx", -5}}))
                          .build());
    }
    // Gives the exports the packet bytes as the `const char*` they take.
    const char* p(const Bytes& b) const { return reinterpret_cast<const char*>(b.data()); }
};

using Reader = int32_t(const char*, char*, int32_t, int32_t, int32_t, void*);

}  // namespace

std::vector<Call> everyExport(const test_support::Library& lib) {
    // Every lambda below captures this pointer, which keeps the vectors behind `s` and `out` alive
    // after this function returns.
    auto b = std::make_shared<Buffers>();
    std::vector<Call> calls;
    auto add = [&](const char* name, std::function<void(void*)> call) {
        // A name that `find` does not resolve adds nothing, so a profile without an export simply
        // has no call for it.
        if (void* f = lib.find(name)) calls.push_back({name, [f, call] { call(f); }});
    };
    // Raw pointers taken once stay valid because the vectors are never resized.
    char* s = b->scratch.data();
    char* out = b->out.data();
    // These exports share the Reader signature and read the Fo MBP packet; the next group reads
    // the Cm one.
    for (const char* name : {"GetLTP", "GetMBP", "GetBuySell", "GetIvAnalysis"})
        add(name, [b, s, out](void* f) { reinterpret_cast<Reader*>(f)(b->p(b->mbpFo), s, 7208, 0, 0, out); });
    for (const char* name : {"GetLTPEQ", "GetLtpLtqVtt", "GetMBPEQ", "GetBuySellEQ", "GetIvAnalysisEQ"})
        add(name, [b, s, out](void* f) { reinterpret_cast<Reader*>(f)(b->p(b->mbpCm), s, 7208, 0, 0, out); });
    add("GetLTP2", [b, s, out](void* f) {
        auto* t = reinterpret_cast<int32_t*>(out);
        // Both table arguments get the same pointer into `out`.
        reinterpret_cast<int32_t (*)(const char*, char*, int32_t, int32_t, int32_t, int32_t*, int32_t*, int32_t)>(f)(
            b->p(b->mbpCm), s, 7208, 0, 0, t, t, 1);
    });
    // These exports carry C++ mangled names and are looked up by those exact strings.
    add("_Z10ProcessMBPPcS_iP7TKTABLEis", [b, s, out](void* f) {
        reinterpret_cast<int (*)(const char*, char*, int, char*, int, short)>(f)(b->p(b->mbpFo), s, 7208, out, 0, 0);
    });
    add("_Z13ProcessMBP_CMPcS_iP7TKTABLEis", [b, s, out](void* f) {
        reinterpret_cast<int (*)(const char*, char*, int, char*, int, short)>(f)(b->p(b->mbpCm), s, 7208, out, 0, 0);
    });
    // Each ticker reader is added twice, with 0 and then 1 as its fifth argument, so two calls
    // share one name.
    for (const char* name : {"GetTickerAndMarket", "GetTickerAndMarketNew", "GetTickerAndMarketNewCD"})
        for (int32_t log : {0, 1})
            add(name, [b, s, out, log](void* f) {
                reinterpret_cast<int32_t (*)(const char*, char*, int32_t, int32_t, int32_t, char*)>(f)(
                    b->p(b->tickerFo), s, 7202, 0, log, out);
            });
    for (int32_t log : {0, 1})
        add("GetTickerAndMarketNewCM", [b, s, out, log](void* f) {
            reinterpret_cast<int32_t (*)(const char*, char*, int32_t, int32_t, int32_t, char*)>(f)(
                b->p(b->tickerCm), s, 7202, 0, log, out);
        });
    add("WriteTickerAndMarket", [b, s](void* f) {
        reinterpret_cast<int32_t (*)(int32_t, const char*, char*)>(f)(0, b->p(b->tickerFo), s);
    });
    add("GetTrCodes", [b, s](void* f) {
        reinterpret_cast<int32_t (*)(int32_t, const char*, char*)>(f)(0, b->p(b->mbpFo), s);
    });
    add("GetTrCodesNew", [b, s, out](void* f) {
        reinterpret_cast<int32_t (*)(int32_t, const char*, char*, char*)>(f)(0, b->p(b->mbpFo), s, out);
    });
    // These two take only the spot packet and a 0.
    for (const char* name : {"GetTrCodesLzo", "GetTrCodesWithoutLzo"})
        add(name, [b](void* f) { reinterpret_cast<int32_t (*)(const char*, int32_t)>(f)(b->p(b->spot), 0); });
    add("DumpSpotPrice", [b](void* f) {
        reinterpret_cast<int32_t (*)(const char*, const char*, int32_t)>(f)("", b->p(b->spot), 0);
    });
    add("ReadSpotPrice", [b, out](void* f) {
        reinterpret_cast<int32_t (*)(char*, const char*, int32_t)>(f)(out, b->p(b->spot), 0);
    });
    add("TextAppendTest", [out](void* f) { reinterpret_cast<int32_t (*)(char*)>(f)(out); });
    add("recvData", [out](void* f) {
        // 62625 is 0xF4A1, the port the release hosts pass to recvData.
        reinterpret_cast<int32_t (*)(int32_t, const char*, char*, int32_t)>(f)(62625, "239.1.2.3", out, 1);
    });
    add("recvData2", [](void* f) {
        reinterpret_cast<char* (*)(int32_t, const char*, int32_t)>(f)(62625, "239.1.2.3", 1);
    });
    add("RecvDataAndProcessMBP", [out](void* f) {
        reinterpret_cast<int32_t (*)(int32_t, const char*, int32_t, char*, int32_t, int32_t, int16_t)>(f)(
            62625, "239.1.2.3", 7208, out, 1, 0, 0);
    });
    // These exports take no arguments.
    for (const char* name : {"getVersion", "_Z9fntickorav"})
        add(name, [](void* f) { reinterpret_cast<int32_t (*)()>(f)(); });
    add("AddTwoNos", [](void* f) { reinterpret_cast<int32_t (*)(int32_t)>(f)(7); });
    return calls;
}

}  // namespace hardening
