// What the receivers' tests expect: the exports' signatures, the TKTABLE
// and the console lines of the market-by-price decode (debug switch off),
// the log line, and the record the test packet carries.
#pragma once

#include <dirent.h>

#include <cstring>
#include <string>
#include <vector>

#include "exports/mbp/tktable_expect.h"
#include "support/encoder.h"
#include "tickora/tickora.h"

namespace receiver_tests {

using test_support::Bytes;
using test_support::MbpRecord;
using reader_tests::put;

using RecvDataFn = int32_t(int32_t port, const char* group, char* packetBuffer, int32_t mode);
using RecvData2Fn = char*(int32_t port, const char* group, int32_t mode);
using RecvAndProcessFn = int32_t(int32_t port, const char* group, int32_t filterTrCode,
                                 TKTABLE* records, int32_t mode, int32_t printOnlyToken,
                                 int16_t reserved);

constexpr unsigned char kSentinel = 0xCD;

// The records area RecvDataAndProcessMBP fills at most.
constexpr size_t kRecordsBytes = TICKORA_TKTABLE_STRIDE * 14 + 2;

// The record of the test packet (written by tools/make_test_packet.cpp).
inline MbpRecord testPacketRecord() {
    MbpRecord r = MbpRecord::sample(1);
    r.token = 35001;
    return r;
}


// A sentinel-filled records area of `size` bytes after a call that stored
// `records` (F&O layout, transaction code 7208) as elements 0, 1 ...
inline Bytes expectedTable(const std::vector<MbpRecord>& records, size_t size = kRecordsBytes) {
    Bytes t(size, kSentinel);
    for (size_t n = 0; n < records.size(); ++n) {
        const MbpRecord& r = records[n];
        const Bytes e = reader_tests::expectedElement(r, 7208, false);
        // Bytes 0-1 (Count, or the previous element's LowPrice), 21 and
        // 184-199 are not the element's to write.
        for (size_t i = 2; i < 216; ++i)
            if (i != 21 && (i < 184 || i > 199)) t[214 * n + i] = e[i];
    }
    put(t, 0, static_cast<uint16_t>(records.size()));
    return t;
}

// The always-printed lines of the decode of one matching message.
inline std::string foundLines(const std::vector<MbpRecord>& records, int32_t printOnly = 0) {
    const std::string who = "\t\t\tPrintBroadCastOnlyMBP:";
    std::string s = "\t\tProcessMBP:FOUND trcode 7208\n";
    for (const MbpRecord& r : records) {
        for (const auto& d : r.depth)
            for (int v : {d.quantity, d.price, int{d.orders}, int{d.flag}})
                s += who + "mbinfo " + std::to_string(v) + " \n";
        if (printOnly != 0 && printOnly != r.token) continue;
        if (printOnly != 0) s += who + "printing only " + std::to_string(printOnly) + "\n";
        s += who + "token :\t>>>>>> " + std::to_string(r.token) + " <<<<<<<<<< \n";
    }
    return s;
}

// The line each RecvDataAndProcessMBP call appends to tickora.log.
inline std::string logLine(const std::string& profile) {
    return std::string(".\\tickora [") + (profile == "minimal" ? "788" : "789") +
           "] : Trivial logger in main().\r\n";
}

inline std::string repeat(const std::string& s, size_t n) {
    std::string r;
    for (size_t i = 0; i < n; ++i) r += s;
    return r;
}

// Bytes [from, to) of `p` all hold the sentinel.
inline bool untouched(const unsigned char* p, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
        if (p[i] != kSentinel) return false;
    return true;
}

// The process's open file descriptors.
inline int openDescriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

}  // namespace receiver_tests
