// What a call costs besides its bytes: once the library is loaded and each
// export has run once (the C runtime sets up its standard output buffer, the
// time zone and the thread's data on first use), no export allocates from
// the heap, in any profile, with the debug switch off or on; and every
// export runs on a thread whose stack is a quarter of the 1 MB a default
// thread gets (on Windows too).
#include <dlfcn.h>
#include <pthread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <vector>

#include "calls.h"
#include "support/encoder.h"
#include "tickora/tickora_decode.h"
#include "exports/mbp/reader_expect.h"
#include "support/stdout_capture.h"

// Every allocation of the process goes through these, counted while this
// thread asks for it.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {
thread_local bool tCounting = false;
std::atomic<long> gAllocations{0};
void counted() {
    if (tCounting) gAllocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

extern "C" {
void* malloc(size_t n) {
    counted();
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
    counted();
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
    counted();
    return __libc_realloc(p, n);
}
void* memalign(size_t alignment, size_t n) {
    counted();
    return __libc_memalign(alignment, n);
}
void* aligned_alloc(size_t alignment, size_t n) {
    counted();
    return __libc_memalign(alignment, n);
}
int posix_memalign(void** p, size_t alignment, size_t n) {
    counted();
    *p = __libc_memalign(alignment, n);
    return *p ? 0 : 12;
}
void free(void* p) { __libc_free(p); }
}

namespace {

TEST(NoAllocation, NoExportAllocatesOnceLoaded) {
    // The counter is in place: the process's allocations reach it.
    tCounting = true;
    void* probe = std::malloc(16);
    tCounting = false;
    std::free(probe);
    ASSERT_EQ(gAllocations.exchange(0), 1);

    for (const char* profile : test_support::kProfiles) {
        SCOPED_TRACE(profile);
        reader_tests::TempCwd cwd;  // the trace files
        test_support::Library lib(profile);
        const auto calls = hardening::everyExport(lib);
        ASSERT_FALSE(calls.empty());
        for (int debug : {0, 1}) {
            lib.setPrintDebug(debug);
            test_support::StdoutCapture quiet;
            for (const hardening::Call& c : calls) {
                c.run();
                gAllocations = 0;
                tCounting = true;
                c.run();
                tCounting = false;
                EXPECT_EQ(gAllocations.load(), 0) << c.name << " with debug " << debug;
            }
            quiet.take();
        }
        lib.setPrintDebug(1);
    }
}

// The decoding library's packet decoding, in each layout: records into the
// caller's arrays, nothing from the heap.
TEST(NoAllocation, TheDecodingLibraryDecodesAPacketWithoutAllocating) {
    void* lib = dlopen(TICKORA_BUILD_DIR "/libtickora_decode.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    using Decode = int32_t (*)(const uint8_t*, uint32_t, int32_t, uint64_t, int64_t, uint8_t*,
                               tkd_batch*, tkd_faults*);
    auto decode = reinterpret_cast<Decode>(dlsym(lib, "tkd_decode_packet"));
    ASSERT_NE(decode, nullptr);
    std::vector<tkd_mbp> mbp(TKD_PACKET_MAX_MBP);
    std::vector<tkd_ticker> ticker(TKD_PACKET_MAX_TICKER);
    std::vector<tkd_spot> spot(TKD_PACKET_MAX_SPOT);
    std::vector<tkd_message> messages(TKD_PACKET_MAX_MESSAGES);
    std::vector<tkd_packet> packets(1);
    std::vector<uint8_t> scratch(TKD_SCRATCH_BYTES);
    for (const bool cm : {false, true}) {
        const test_support::Bytes packet =
            test_support::PacketBuilder()
                .compressed(test_support::mbpMessage({test_support::MbpRecord::sample(1), test_support::MbpRecord::sample(2)}, cm))
                .compressed(test_support::tickerMessage({test_support::TickerRecord::sample(3)}, cm))
                .uncompressed(test_support::spotMessage({{"ALPHA", 512}}))
                .build();
        for (const int32_t layout : {TKD_LAYOUT_FO, TKD_LAYOUT_CM, TKD_LAYOUT_AUTO}) {
            tkd_batch b{mbp.data(),          ticker.data(),         spot.data(),
                        messages.data(),     packets.data(),        TKD_PACKET_MAX_MBP,
                        TKD_PACKET_MAX_TICKER, TKD_PACKET_MAX_SPOT, TKD_PACKET_MAX_MESSAGES,
                        1,                   0,                     0,
                        0,                   0,                     0};
            tkd_faults f{};
            gAllocations = 0;
            tCounting = true;
            const int32_t used = decode(packet.data(), static_cast<uint32_t>(packet.size()), layout,
                                        1, 0, scratch.data(), &b, &f);
            tCounting = false;
            EXPECT_EQ(gAllocations.load(), 0) << layout;
            // CM records read as F&O: the second one lies past the message.
            EXPECT_EQ(b.mbp_count, cm && layout == TKD_LAYOUT_FO ? 1u : 2u);
            EXPECT_EQ(b.spot_count, 1u);
            if (layout == TKD_LAYOUT_AUTO) {
                EXPECT_EQ(used, cm ? TKD_LAYOUT_CM : TKD_LAYOUT_FO);
            }
        }
    }
    dlclose(lib);
}

TEST(SmallStack, EveryExportRunsInAQuarterOfADefaultStack) {
    for (const char* profile : {"full", "capture", "ticker-lite"}) {
        SCOPED_TRACE(profile);
        reader_tests::TempCwd cwd;
        test_support::Library lib(profile);
        const auto calls = hardening::everyExport(lib);
        test_support::StdoutCapture quiet;
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, 256 * 1024);
        pthread_t thread;
        auto run = [](void* arg) -> void* {
            for (const hardening::Call& c : *static_cast<const std::vector<hardening::Call>*>(arg)) c.run();
            return nullptr;
        };
        ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::vector<hardening::Call>*>(&calls)), 0);
        pthread_join(thread, nullptr);
        pthread_attr_destroy(&attr);
        quiet.take();
    }
}

}  // namespace
