// What the survey exports' tests expect: the signatures they are bound with,
// the console lines of the code lists, of the spot-price readers and of the
// capture, packets with spot-price messages and, per packet, what each reader
// makes of it (results, console lines, the spot-price trace file, the
// spot-price file, the spot-price text and the capture log).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "exports/mbp/reader_expect.h"
#include "support/library.h"
#include "support/encoder.h"
#include "support/stdout_capture.h"

namespace survey_tests {

using reader_tests::fileRecord;
using reader_tests::framedRecord;
using reader_tests::kSentinel;
using test_support::Bytes;
using test_support::FencedArea;
using test_support::PacketBuilder;
using test_support::SpotRecord;

using TrCodesFn = int32_t(int32_t, const char*, char*);
using TrCodesNewFn = int32_t(int32_t, const char*, char*, char*);
using PacketOnlyFn = int32_t(const char*, int32_t);  // GetTrCodesLzo, GetTrCodesWithoutLzo
using DumpFn = int32_t(const char*, const char*, int32_t);
using ReadFn = int32_t(char*, const char*, int32_t);
using TestTextFn = int32_t(char*);

// Profiles carrying the code lists.
const std::vector<std::string> kCodeListProfiles = {"full", "capture", "capture-stub",
                                                    "ticker-lite"};

// ---- Console pieces -------------------------------------------------------

// A 16-bit field read big endian as a signed number, and its two bytes read
// in little-endian order.
inline std::string be(uint16_t field) { return std::to_string(static_cast<int16_t>(field)); }
inline std::string le(uint16_t field) {
    return std::to_string(static_cast<int16_t>((field & 0xFF) << 8 | field >> 8));
}

inline std::string packetsLine(const std::string& who, char tag, uint16_t count) {
    return "\t " + who + ": " + std::string(1, tag) + " " + le(count) + "  packets " + be(count) +
           "\n";
}
inline std::string lengthLine(const std::string& who, uint16_t field) {
    return "\t " + who + ": compresed len should be > 0 " + be(field) + " " + le(field) + "\n";
}
// What AppendTimeStamp prints when a reader names its dated trace file.
inline std::string nameLine(const std::string& prefix, const std::string& day) {
    return "Current Time: " + day + "File Name: " + prefix + day;
}

// ---- Calls ----------------------------------------------------------------

struct Call {
    int32_t result = 0;
    std::string console;
    std::string day;        // the date stamp when the call began
    bool midnight = false;  // the date changed during the call
};

// Runs `call` with the debug switch set to `debug`, standard output captured;
// the switch is on again afterwards.
template <class F>
Call run(const test_support::Library& lib, int debug, F&& call) {
    Call c;
    lib.setPrintDebug(debug);
    c.day = reader_tests::today();
    {
        test_support::StdoutCapture cap;
        c.result = call();
        c.console = cap.take();
    }
    c.midnight = reader_tests::today() != c.day;
    lib.setPrintDebug(1);
    return c;
}

// A packet in an area of exactly the packet capacity, zero behind the bytes
// given: a read past the capacity stops the test.
class PacketArea {
public:
    const char* load(const Bytes& p) {
        std::memset(area_.data(), 0, area_.size());
        std::memcpy(area_.data(), p.data(), std::min(p.size(), area_.size()));
        return area_.chars();
    }

private:
    FencedArea area_{TICKORA_PACKET_CAPACITY, 0};
};

inline void clearDir(const reader_tests::TempCwd& cwd) {
    for (const std::string& f : cwd.files()) std::remove((cwd.path() + "/" + f).c_str());
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

inline std::string spotTraceName(const std::string& day) { return "SpotPrice7207_" + day + ".log"; }
inline std::string captureLogName(const std::string& day) {
    return "TrCodeCapturesWComp_" + day + ".log";
}

// ---- Spot-price packets ---------------------------------------------------

// A spot-price record as GetTrCodesLzo traces it ("<name> = <price>", the
// name as sent) and as DumpSpotPrice and ReadSpotPrice give it
// ("<NAME>=<price>").
struct Spot {
    SpotRecord record;
    std::string traced, entry;
};

inline std::vector<SpotRecord> recordsOf(const std::vector<Spot>& spots) {
    std::vector<SpotRecord> r;
    for (const Spot& s : spots) r.push_back(s.record);
    return r;
}

inline const std::vector<Spot>& alphaBeta() {
    static const std::vector<Spot> s = {{{"Alpha 50", 512}, "Alpha 50 = 512", "ALPHA50=512"},
                                        {{"beta idx", -5}, "beta idx = -5", "BETAIDX=-5"}};
    return s;
}

inline Bytes junk(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(0x31 + i % 50);
    return b;
}

// A packet and what the spot-price walk and the capture visit in it.
struct SpotScenario {
    const char* name;
    Bytes packet;
    std::vector<uint16_t> spotVisits;         // length fields the spot-price walk reads
    std::vector<uint16_t> captureVisits;      // length fields the capture reads
    bool spotMessage;                         // the spot-price walk meets a 7207 message
    std::vector<Spot> spots;                  // the records of that message
    std::vector<std::string> captureRecords;  // after "No of packets = ..."
};

const std::string kCompressedRecord = "Compressed packet found skipping";
const std::string kUncompressedRecord = "Uncompressed  packet found going for 7207/03";
inline std::string codeRecord(int code) {
    return "Found trCode without compression = " + std::to_string(code);
}

inline const std::vector<SpotScenario>& spotScenarios() {
    static const std::vector<SpotScenario> s = [] {
        const Bytes example = test_support::spotMessage(recordsOf(alphaBeta()));
        const Bytes mbp = test_support::mbpMessage({test_support::MbpRecord::sample(1)}, false);
        const uint16_t exampleCompressed = static_cast<uint16_t>(test_support::lzo1z(example).size());
        const uint16_t mbpCompressed = static_cast<uint16_t>(test_support::lzo1z(mbp).size());
        const Spot gamma{{"gamma", 1}, "gamma = 1", "GAMMA=1"};
        return std::vector<SpotScenario>{
            {"one spot-price message",
             PacketBuilder().uncompressed(example).build(),
             {0},
             {0},
             true,
             alphaBeta(),
             {kUncompressedRecord, codeRecord(7207)}},
            {"a compressed block, then the spot-price message",
             PacketBuilder().tag('S').rawBlock(100, junk(100)).uncompressed(example).build(),
             {100, 0},
             {100, 0},
             true,
             alphaBeta(),
             {kCompressedRecord, kUncompressedRecord, codeRecord(7207)}},
            {"compressed blocks only, a spot-price message among them",
             PacketBuilder().compressed(example).compressed(mbp).build(),
             {exampleCompressed, mbpCompressed},
             {exampleCompressed, mbpCompressed},
             false,
             {},
             {kCompressedRecord, kCompressedRecord}},
            {"nothing behind an uncompressed message of another code",
             PacketBuilder()
                 .uncompressed(test_support::message(7208, junk(30)))
                 .uncompressed(example)
                 .compressed(mbp)
                 .build(),
             {0},
             {0},
             false,
             {},
             {kUncompressedRecord, codeRecord(7208)}},
            {"nothing behind the first spot-price message",
             PacketBuilder()
                 .uncompressed(example)
                 .uncompressed(test_support::spotMessage({gamma.record}))
                 .build(),
             {0},
             {0},
             true,
             alphaBeta(),
             {kUncompressedRecord, codeRecord(7207)}},
            {"length field 0x8000",
             PacketBuilder().blockCount(2).rawBlock(0x8000, example).build(),
             {0x8000},
             {0x8000},
             true,
             alphaBeta(),
             {kCompressedRecord}},
            {"length field 0xFFFF",
             PacketBuilder().rawBlock(0xFFFF, example).build(),
             {0xFFFF},
             {0xFFFF},
             true,
             alphaBeta(),
             {kCompressedRecord}},
            {"a spot-price message without records",
             PacketBuilder().uncompressed(test_support::spotMessage({})).build(),
             {0},
             {0},
             true,
             {},
             {kUncompressedRecord, codeRecord(7207)}},
            {"block count 0",
             PacketBuilder().blockCount(0).uncompressed(example).build(),
             {},
             {},
             false,
             {},
             {}},
            {"negative block count",
             PacketBuilder().blockCount(-32767).uncompressed(example).build(),
             {},
             {},
             false,
             {},
             {}},
        };
    }();
    return s;
}

inline uint16_t countField(const Bytes& packet) {
    return static_cast<uint16_t>(packet[2] << 8 | packet[3]);
}

enum class SpotReader { Lzo, Dump, Read };

inline const char* exportName(SpotReader r) {
    return r == SpotReader::Lzo    ? "GetTrCodesLzo"
           : r == SpotReader::Dump ? "DumpSpotPrice"
                                   : "ReadSpotPrice";
}

inline int32_t spotResult(const SpotScenario& s) {
    return s.spotMessage ? static_cast<int32_t>(s.spots.size()) : 0;
}

// The console lines of one spot-price reader on the scenario's packet.
inline std::string spotConsole(SpotReader r, const SpotScenario& s, bool debug,
                               const std::string& day) {
    const bool lzo = r == SpotReader::Lzo;
    std::string o;
    if (lzo) o += nameLine("SpotPrice7207_", day);
    if (debug && lzo) o += "\n GetLTPEQ:Start\n";
    if (debug) o += packetsLine("GetLTPEQ", static_cast<char>(s.packet[0]), countField(s.packet));
    for (uint16_t field : s.spotVisits) {
        if (debug) o += lengthLine("GetLTP", field);
        if (static_cast<int16_t>(field) > 0) {
            o += "\t GetLTP: SKIPPING compresed packets\n";
        } else if (debug) {
            o += "\t\t GetLTPEQ:lzoing.. ";
            if (lzo) o += "\t\t GetLTPEQ:ssize 0 errcode 0\n";
        }
    }
    if (debug) o += "\t\tProcessMBPEQ:final uncompress size0 \nProcessMBPEQ:DONE\n";
    return o;
}

// The day's spot-price trace file after one GetTrCodesLzo call, times masked.
inline std::string spotTrace(const SpotScenario& s) {
    const int16_t count = static_cast<int16_t>(countField(s.packet));
    std::string t = framedRecord("Starting Get Ticker");
    if (count > 0) t += fileRecord("No of packets = " + std::to_string(count) + "\n");
    if (s.spotMessage) {
        t += fileRecord("Got TrCode = 7207");
        for (const Spot& sp : s.spots) t += fileRecord(sp.traced);
    }
    return t;
}

// The spot-price file's lines for `spots`.
inline std::string spotLines(const std::vector<Spot>& spots) {
    std::string f;
    for (const Spot& sp : spots) f += fileRecord(sp.entry);
    return f;
}

// The spot-price text for `spots`, with its zero byte.
inline std::string spotText(const std::vector<Spot>& spots) {
    std::string t;
    for (const Spot& sp : spots) t += sp.entry + ",";
    return t + std::string(1, '\0');
}

inline std::string captureConsole(const SpotScenario& s, bool debug, const std::string& day) {
    std::string o = nameLine("TrCodeCapturesWComp_", day);
    if (debug) {
        for (uint16_t field : s.captureVisits) o += lengthLine("GetLTP", field);
        o += "\t\tProcessMBPEQ:final uncompress size0 \nProcessMBPEQ:DONE\n";
    }
    return o;
}

inline std::string captureLog(const SpotScenario& s) {
    std::string t = framedRecord("Starting Get Ticker") +
                    fileRecord("No of packets = " + be(countField(s.packet)));
    for (const std::string& r : s.captureRecords) t += fileRecord(r);
    return t;
}

}  // namespace survey_tests
