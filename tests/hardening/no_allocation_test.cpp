// What a call costs besides its bytes: once the library is loaded and each
// export has run once (the C runtime sets up its standard output buffer, the
// time zone and the thread's data on first use), no export allocates from
// the heap, in any profile, with the debug switch off or on; and every
// export runs on a thread whose stack is a quarter of the 1 MB a default
// thread gets (on Windows too).
#include <pthread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "calls.h"
#include "mbp/reader_expect.h"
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

    for (const char* profile : tkt::kProfiles) {
        SCOPED_TRACE(profile);
        tkr::TempCwd cwd;  // the trace files
        tkt::Library lib(profile);
        const auto calls = tkh::everyExport(lib);
        ASSERT_FALSE(calls.empty());
        for (int debug : {0, 1}) {
            lib.setPrintDebug(debug);
            tkt::StdoutCapture quiet;
            for (const tkh::Call& c : calls) {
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

TEST(SmallStack, EveryExportRunsInAQuarterOfADefaultStack) {
    for (const char* profile : {"full", "capture", "ticker-lite"}) {
        SCOPED_TRACE(profile);
        tkr::TempCwd cwd;
        tkt::Library lib(profile);
        const auto calls = tkh::everyExport(lib);
        tkt::StdoutCapture quiet;
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, 256 * 1024);
        pthread_t thread;
        auto run = [](void* arg) -> void* {
            for (const tkh::Call& c : *static_cast<const std::vector<tkh::Call>*>(arg)) c.run();
            return nullptr;
        };
        ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::vector<tkh::Call>*>(&calls)), 0);
        pthread_join(thread, nullptr);
        pthread_attr_destroy(&attr);
        quiet.take();
    }
}

}  // namespace
