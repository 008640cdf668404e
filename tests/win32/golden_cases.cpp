// Writes the golden cases for the Windows tests: every case is one call of
// one export, made here through each profile's Linux library that exports
// it, recorded with all it produced (golden_format.h). The Windows host makes
// the same calls through the DLLs and must get the same bytes.
//
// A new export gets its cases by a row in cases() below; the host needs no
// change, and it fails on an export of the table that no case calls.
//
// Usage: tickora_golden <output directory>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "golden_format.h"
#include "support/golden_packets.h"
#include "support/library.h"
#include "support/encoder.h"
#include "support/stdout_capture.h"

namespace {

using test_support::Bytes;
using test_support::Packet;
using test_support::packets;
using test_support::tickerPackets;

// One memory region given to an export: run builds `size` bytes of `fill` and copies `prefix` over
// its start, so the prefix must not be longer than `size`.
struct Area {
    size_t size;
    uint8_t fill;
    Bytes prefix;
};

// With kind kValue, value is passed as it is; with kArea, value is an index into the case's areas
// and that area's address is passed.
struct Arg {
    uint32_t kind;
    int32_t value;
};

// The name becomes the .case file name, so it must be unique among the cases; exportName is the
// key looked up in the export table.
struct Case {
    std::string name;
    std::string exportName;  // Windows name, as in the export table
    int32_t debug;
    std::vector<Arg> args;
    std::vector<Area> areas;
};

Arg val(int32_t v) { return {golden_format::kValue, v}; }
Arg area(int32_t i) { return {golden_format::kArea, i}; }

// Output tables start filled with this byte; run records an area only up to its last byte that
// differs from the fill, which shows how far the export wrote.
constexpr uint8_t kSentinel = 0xCD;

// ---- Packets ---------------------------------------------------------------

Area packetArea(const Bytes& b) {
    // A packet longer than TICKORA_PACKET_CAPACITY is cut to it, so the prefix always fits; a
    // shorter one is followed by zeros up to the capacity.
    Bytes prefix(b.begin(), b.begin() + std::min<size_t>(b.size(), TICKORA_PACKET_CAPACITY));
    return {TICKORA_PACKET_CAPACITY, 0, prefix};
}
// Scratch starts as 0x11 bytes, so only the bytes an export changed up to its last one are kept in
// the record.
Area scratchArea() { return {TICKORA_SCRATCH_CAPACITY, 0x11, {}}; }
Area table(size_t bytes) { return {bytes, kSentinel, {}}; }

// ---- Cases -----------------------------------------------------------------

// A reader over every packet of its layout with the debug switch off, and
// over the first packets with it on and with another filter.
using Shape = std::function<void(Case&)>;  // adds the reader's own arguments

// Each packet's cases: the first two packets of the list get debug 0 and 1, each with the wanted
// and the other filter; later packets get only debug 0 with the wanted filter. With three packets,
// 7208 and 7202, that is 4 + 4 + 1 = 9 cases. Equal filters give one filter per packet.
void readerCases(std::vector<Case>& out, const std::string& label,
                 const std::string& exportName, const std::vector<Packet>& list,
                 const Shape& shape, int32_t wanted = 7208, int32_t other = 7202) {
    int n = 0;
    for (const Packet& p : list) {
        const bool main = n++ < 2;
        for (int debug : {0, 1}) {
            for (int f = 0; f < (other == wanted ? 1 : 2); ++f) {
                const int32_t filter = f == 0 ? wanted : other;
                if (!main && (debug || filter != wanted)) continue;
                // Areas 0 and 1 are the packet and the scratch; shape then appends the export's
                // own arguments and areas. Label GetLTP, packet p, debug 1, filter 7202 gives
                // GetLTP_p_d1_f7202.
                Case c{label + "_" + p.name + "_d" + std::to_string(debug) + "_f" +
                           std::to_string(filter),
                       exportName, debug,
                       {area(0), area(1), val(filter)},
                       {packetArea(p.bytes), scratchArea()}};
                shape(c);
                out.push_back(c);
            }
        }
    }
}

// (packet, scratch, filter, reserved1, reserved2, table): most readers.
Shape columns(size_t tableBytes) {
    // Appends the values 11 and -22 and the table as argument area(2), which is the third area,
    // the one pushed here.
    return [tableBytes](Case& c) {
        c.args.insert(c.args.end(), {val(11), val(-22), area(2)});
        c.areas.push_back(table(tableBytes));
    };
}

std::vector<Case> cases() {
    // Calls with no areas; their records hold only the result, the console output and any files.
    std::vector<Case> out = {
        {"getVersion", "getVersion", 1, {}, {}},
        {"AddTwoNos_7", "_AddTwoNos@4", 1, {val(7)}, {}},
        {"AddTwoNos_negative", "_AddTwoNos@4", 1, {val(-123456)}, {}},
        {"fntickora", "?fntickora@@YAHXZ", 1, {}, {}},
    };
    // Besides 0, 1 and -1, values just past the 16-bit range on both sides.
    for (int32_t v : {0, 1, -1, 65536, 65537, -32769})
        out.push_back({"setPrintDebug_" + std::to_string(v), "setPrintDebug", 1, {val(v)}, {}});

    for (bool cm : {false, true}) {
        const std::string name =
            cm ? "?ProcessMBP_CM@@YAHPAD0HPAUTKTABLE@@JF@Z" : "?ProcessMBP@@YAHPAD0HPAUTKTABLE@@JF@Z";
        for (int32_t printOnly : {0, 40002}) {
            const std::string label =
                std::string(cm ? "ProcessMBP_CM" : "ProcessMBP") + "_p" + std::to_string(printOnly);
            std::vector<Case> some;
            // After packet, scratch and filter: the table as area 2, the print filter, then -5.
            readerCases(some, label, name, packets(cm), [printOnly](Case& c) {
                c.args.insert(c.args.end(), {area(2), val(printOnly), val(-5)});
                c.areas.push_back(table(TICKORA_TKTABLE_CAPACITY));
            });
            // The print filter over the hostile packets adds nothing but size.
            for (Case& c : some)
                if (printOnly == 0 || c.name.find("hostile") == std::string::npos) out.push_back(c);
        }
    }

    // Each table is as large as the larger of the two sizes, so writes of either version fit
    // inside it.
    const size_t depthBytes =
        std::max<size_t>(TICKORA_DEPTH_TABLE_BYTES, TICKORA_DEPTH_TABLE_EQ_OLDER_BYTES);
    const size_t buySellBytes = std::max(TICKORA_BUY_SELL_TABLE_BYTES, TICKORA_BUY_SELL_OLDER_TABLE_BYTES);
    const size_t buySellEqBytes =
        std::max(TICKORA_BUY_SELL_EQ_TABLE_BYTES, TICKORA_BUY_SELL_OLDER_TABLE_BYTES);
    // Readers of the column shape: name, layout, table bytes (the larger of
    // the current and the older version's).
    const struct {
        const char* name;
        bool cm;
        size_t tableBytes;
    } columnReaders[] = {
        {"GetLTP", false, TICKORA_LTP_TABLE_BYTES},
        {"GetLTPEQ", true, TICKORA_LTP_TABLE_BYTES},
        {"GetLtpLtqVtt", true, TICKORA_LTP_LTQ_VTT_TABLE_BYTES},
        {"GetMBP", false, depthBytes},
        {"GetMBPEQ", true, depthBytes},
        {"GetBuySell", false, buySellBytes},
        {"GetBuySellEQ", true, buySellEqBytes},
        {"GetIvAnalysis", false, TICKORA_IV_ANALYSIS_TABLE_BYTES},
        {"GetIvAnalysisEQ", true, TICKORA_IV_ANALYSIS_TABLE_BYTES},
    };
    // The export name is built as "_" + name + "@24", the form the export table's Windows column
    // holds.
    for (const auto& r : columnReaders)
        readerCases(out, r.name, std::string("_") + r.name + "@24", packets(r.cm),
                    columns(r.tableBytes));
    for (bool cm : {false, true}) {
        // Two LTP tables, areas 2 and 3, and a last value of 3 for CM, 0 for F&O.
        readerCases(out, cm ? "GetLTP2_cm" : "GetLTP2_fo", "_GetLTP2@32", packets(cm), [cm](Case& c) {
            c.args.insert(c.args.end(), {val(11), val(-22), area(2), area(3), val(cm ? 3 : 0)});
            c.areas.push_back(table(TICKORA_LTP_TABLE_BYTES));
            c.areas.push_back(table(TICKORA_LTP_TABLE_BYTES));
        });
    }

    // Ticker readers: (packet, scratch, filter, reserved, logSwitch, output).
    readerCases(out, "GetTickerAndMarket", "_GetTickerAndMarket@24", tickerPackets(false),
                columns(TICKORA_TICKER_IMAGE_CAPACITY), 7202, 7208);
    const struct {
        const char* name;
        bool cm;
        size_t tableBytes;
    } tickerTables[] = {
        {"GetTickerAndMarketNew", false, TICKORA_TICKER_TABLE_BYTES},
        {"GetTickerAndMarketNewCD", false, TICKORA_TICKER_TABLE_BYTES},
        {"GetTickerAndMarketNewCM", true, TICKORA_TICKER_TABLE_CM_BYTES},
    };
    for (const auto& r : tickerTables) {
        for (int32_t logSwitch : {0, 1, 65537, 257}) {
            std::vector<Case> some;
            // The switch value goes into the label as _l<value>, so each of the four values gets
            // case names of its own.
            readerCases(some, std::string(r.name) + "_l" + std::to_string(logSwitch),
                        std::string("_") + r.name + "@24", tickerPackets(r.cm),
                        [&](Case& c) {
                            // The lambda captures r and logSwitch by reference; readerCases calls
                            // it before returning, while both still exist.
                            c.args.insert(c.args.end(), {val(-22), val(logSwitch), area(2)});
                            c.areas.push_back(table(r.tableBytes));
                        },
                        7202, 7208);
            // The switch over the hostile packets adds nothing but size.
            for (Case& c : some)
                if (logSwitch == 0 || c.name.find("hostile") == std::string::npos) out.push_back(c);
        }
    }
    // WriteTickerAndMarket (reserved, packet, scratch): no filter.
    int n = 0;
    // No filter argument, so readerCases is not used; the same rule applies: debug 1 only on the
    // first two packets.
    for (const Packet& p : tickerPackets(false)) {
        const bool main = n++ < 2;
        for (int debug : {0, 1}) {
            if (!main && debug) continue;
            out.push_back({"WriteTickerAndMarket_" + p.name + "_d" + std::to_string(debug),
                           "_WriteTickerAndMarket@12", debug, {val(-7), area(0), area(1)},
                           {packetArea(p.bytes), scratchArea()}});
        }
    }

    // Code lists: (reserved, packet, scratch[, codeText]).
    std::vector<Packet> codePackets = packets(false);
    test_support::PacketBuilder manyCodes;
    // 60 compressed messages with no records: code 0 at each index divisible by 3, -32768 + i
    // otherwise (i = 1 gives -32767, i = 3 gives 0).
    for (int i = 0; i < 60; ++i) manyCodes.compressed(test_support::message(int16_t(i % 3 ? -32768 + i : 0), {}));
    // Inserted at index 2, after the first two packets, these get only debug-0 cases from
    // readerCases.
    codePackets.insert(codePackets.begin() + 2, {{"many", manyCodes.build()},
                                                 {"negative", test_support::PacketBuilder().blockCount(-32768).build()}});
    for (const char* name : {"GetTrCodes", "GetTrCodesNew"}) {
        const bool text = std::string(name) == "GetTrCodesNew";
        // The shape replaces the arguments, dropping the filter and putting the reserved -9 first;
        // GetTrCodesNew adds the text area, so its name ends in @16. Both filters are 0, giving
        // one case per packet and debug setting.
        readerCases(out, name, std::string("_") + name + (text ? "@16" : "@12"), codePackets,
                    [text](Case& c) {
                        c.args = {val(-9), area(0), area(1)};
                        if (text) {
                            c.args.push_back(area(2));
                            c.areas.push_back(table(TICKORA_CODE_TEXT_BYTES));
                        }
                    },
                    0, 0);
    }

    std::vector<Packet> spot = test_support::spotPackets();
    // Every spot packet gets both debug settings, not only the first two.
    for (const Packet& p : spot) {
        for (int debug : {0, 1}) {
            const std::string tag = p.name + "_d" + std::to_string(debug);
            out.push_back({"GetTrCodesLzo_" + tag, "_GetTrCodesLzo@8", debug, {area(0), val(3)},
                           {packetArea(p.bytes)}});
            out.push_back({"ReadSpotPrice_" + tag, "_ReadSpotPrice@12", debug,
                           {area(0), area(1), val(3)},
                           {table(TICKORA_SPOT_TEXT_CAPACITY), packetArea(p.bytes)}});
            out.push_back({"GetTrCodesWithoutLzo_" + tag, "_GetTrCodesWithoutLzo@8", debug,
                           {area(0), val(3)}, {packetArea(p.bytes)}});
            // Paths that name a file in the current directory on both systems.
            for (const char* path : {"", "abcd", "spot.txt"}) {
                const std::string s = path;
                // The path area is the text followed by one zero byte; the empty path is a single
                // zero byte, labelled none.
                out.push_back({"DumpSpotPrice_" + tag + "_" + (s.empty() ? "none" : s),
                               "_DumpSpotPrice@12", debug, {area(0), area(1), val(3)},
                               {{s.size() + 1, 0, Bytes(s.begin(), s.end())}, packetArea(p.bytes)}});
            }
        }
    }
    out.push_back({"TextAppendTest", "_TextAppendTest@4", 0, {area(0)},
                   {table(TICKORA_TEST_TEXT_BYTES)}});

    // The receivers in test mode (the live ones need a network: tests/net).
    const std::string group = "239.1.2.3";
    // The group address as a zero-terminated text, built the same way as the path areas.
    const Area groupText{group.size() + 1, 0, Bytes(group.begin(), group.end())};
    for (int debug : {0, 1}) {
        const std::string d = "_d" + std::to_string(debug);
        out.push_back({"recvData_test" + d, "recvData", debug,
                       {val(0x1F4A1), area(0), area(1), val(1)},
                       {groupText, table(TICKORA_RECEIVE_BUFFER_BYTES)}});
        for (int32_t filter : {7208, 7202})
            out.push_back({"RecvDataAndProcessMBP_test" + d + "_f" + std::to_string(filter),
                           "RecvDataAndProcessMBP", debug,
                           {val(0x1F4A1), area(0), val(filter), area(1), val(1), val(0), val(-3)},
                           {groupText, table(TICKORA_TKTABLE_CAPACITY)}});
    }
    return out;
}

// ---- The export table ------------------------------------------------------

struct Row {
    std::string convention, linux;
    std::string versions[TICKORA_PROFILE_COUNT];
};

// Whitespace-separated columns: name, state, convention, Linux symbol, Windows name, then one
// version per profile. Rows are keyed by Windows name, only those built are kept, and a later row
// with the same Windows name replaces an earlier one.
std::map<std::string, Row> exportTable() {
    std::ifstream in(std::string(TICKORA_SOURCE_DIR) + "/src/profiles/exports.txt");
    std::map<std::string, Row> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream f(line);
        std::string name, state, windows;
        Row r;
        f >> name >> state >> r.convention >> r.linux >> windows;
        for (auto& v : r.versions) f >> v;
        if (state == "built") rows[windows] = r;
    }
    return rows;
}

// ---- Running and writing ---------------------------------------------------

struct Writer {
    // u32 writes four bytes in host byte order; bytes writes that length first, then the data.
    std::ofstream out;
    void u32(uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); }
    void bytes(const void* p, size_t n) {
        u32(static_cast<uint32_t>(n));
        out.write(static_cast<const char*>(p), static_cast<std::streamsize>(n));
    }
    void str(const std::string& s) { bytes(s.data(), s.size()); }
};

using Generic = int64_t (*)(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                            intptr_t, intptr_t);

// Files in `dir`, sorted, read and removed.
std::vector<std::pair<std::string, std::string>> takeFiles(const std::string& dir) {
    // Each file is read and then removed, and the list is sorted by name so that readdir's order
    // does not change the record.
    std::vector<std::pair<std::string, std::string>> files;
    DIR* d = opendir(dir.c_str());
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        std::ifstream f(dir + "/" + n, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        files.push_back({n, s.str()});
        std::remove((dir + "/" + n).c_str());
    }
    closedir(d);
    std::sort(files.begin(), files.end());
    return files;
}

void run(const test_support::Library& lib, const Case& c, const Row& row, const std::string& file,
         const std::string& workDir) {
    // The Linux symbol of the row; a missing one throws, and main's catch ends the whole run.
    void* fn = lib.find(row.linux.c_str());
    if (!fn) throw std::runtime_error("missing " + row.linux);
    std::vector<Bytes> areas;
    for (const Area& a : c.areas) {
        Bytes b(a.size, a.fill);
        std::copy(a.prefix.begin(), a.prefix.end(), b.begin());
        areas.push_back(b);
    }
    // Slots past the case's arguments stay zero; every export is called with eight intptr_t
    // arguments through Generic and its result taken as 32 bits.
    intptr_t argv[8] = {};
    for (size_t i = 0; i < c.args.size(); ++i)
        argv[i] = c.args[i].kind == golden_format::kArea ? reinterpret_cast<intptr_t>(areas[c.args[i].value].data())
                                               : static_cast<intptr_t>(c.args[i].value);
    // The case's debug switch for this call only; it is set back to 1 afterwards.
    lib.setPrintDebug(c.debug);
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) throw std::runtime_error("getcwd");
    // Files the export makes under relative names land in workDir, where takeFiles collects them
    // after the call.
    if (chdir(workDir.c_str()) != 0) throw std::runtime_error("chdir " + workDir);
    test_support::StdoutCapture capture;
    const int32_t result = static_cast<int32_t>(reinterpret_cast<Generic>(fn)(
        argv[0], argv[1], argv[2], argv[3], argv[4], argv[5], argv[6], argv[7]));
    // Console output is taken before going back to the old directory; any throw from here on ends
    // the run through main.
    const std::string console = capture.take();
    if (chdir(cwd) != 0) throw std::runtime_error("chdir back");
    lib.setPrintDebug(1);

    // Record order: magic, name, export name, debug, arguments, areas, result, console text,
    // files; the Windows host compares the bytes of its own calls with these.
    Writer w{std::ofstream(file, std::ios::binary)};
    w.out.write(golden_format::kMagic, 4);
    w.str(c.name);
    w.str(c.exportName);
    w.u32(static_cast<uint32_t>(c.debug));
    w.u32(static_cast<uint32_t>(c.args.size()));
    for (const Arg& a : c.args) {
        w.u32(a.kind);
        w.u32(static_cast<uint32_t>(a.value));
    }
    w.u32(static_cast<uint32_t>(c.areas.size()));
    for (size_t i = 0; i < c.areas.size(); ++i) {
        w.u32(static_cast<uint32_t>(c.areas[i].size));
        w.out.put(static_cast<char>(c.areas[i].fill));
        w.bytes(c.areas[i].prefix.data(), c.areas[i].prefix.size());
        // Trailing fill bytes are dropped: a 100-byte area of 0xCD whose first 10 bytes were
        // written keeps 10 bytes, or fewer if the tenth written byte itself is 0xCD.
        size_t used = areas[i].size();
        while (used > 0 && areas[i][used - 1] == c.areas[i].fill) --used;
        w.bytes(areas[i].data(), used);
    }
    w.u32(static_cast<uint32_t>(result));
    w.str(console);
    const auto files = takeFiles(workDir);
    w.u32(static_cast<uint32_t>(files.size()));
    for (const auto& f : files) {
        w.str(f.first);
        w.str(f.second);
    }
    // Stream errors are checked once, after the last write.
    if (!w.out) throw std::runtime_error("cannot write " + file);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: tickora_golden <output directory>\n";
        return 2;
    }
    const std::string out = argv[1];
    const auto table = exportTable();
    const auto all = cases();
    const std::string workDir = out + "/work";
    // mkdir's failures are ignored, so directories left by an earlier run are reused.
    mkdir(out.c_str(), 0777);
    mkdir(workDir.c_str(), 0777);
    try {
        for (int p = 0; p < TICKORA_PROFILE_COUNT; ++p) {
            const std::string profile = test_support::kProfiles[p];
            const std::string dir = out + "/" + profile;
            mkdir(dir.c_str(), 0777);
            // Emptying the profile's directory drops the cases of an earlier run that this run no
            // longer writes.
            for (const auto& f : takeFiles(dir)) (void)f;  // cases of an earlier run
            test_support::Library lib(profile);
            size_t written = 0;
            for (const Case& c : all) {
                auto row = table.find(c.exportName);
                // A case is skipped when its export is not built or this profile's version column
                // is "-".
                if (row == table.end() || row->second.versions[p] == "-") continue;
                run(lib, c, row->second, dir + "/" + c.name + ".case", workDir);
                ++written;
            }
            std::cout << profile << ": " << written << " golden cases\n";
        }
    } catch (const std::exception& e) {
        std::cerr << "tickora_golden: " << e.what() << "\n";
        return 1;
    }
    // rmdir removes only an empty directory; takeFiles has emptied workDir after each call.
    rmdir(workDir.c_str());
    return 0;
}
