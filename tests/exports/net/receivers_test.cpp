// recvData, recvData2 and RecvDataAndProcessMBP in test mode, in every
// profile; the test packet they serve: its shape, and its source being the
// generator's output; the log stream of RecvDataAndProcessMBP.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lzo/lzo1z.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "exports/mbp/reader_expect.h"
#include "exports/net/receiver_expect.h"
#include "support/library.h"
#include "support/stdout_capture.h"

namespace {

using namespace receiver_tests;

constexpr size_t kPacketBytes = TICKORA_TEST_PACKET_BYTES;

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Reads a big-endian 16-bit value: for example, bytes 0x01 0x06 give 1 << 8 | 6 = 262.
uint16_t be16(const unsigned char* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// Console lines of both receivers in test mode, per debug switch.
struct TestModeCase {
    int32_t debug;
    std::string recvData, recvData2;
};

TEST(Receivers, TestModeServesTheTestPacketInEveryProfile) {
    // With debug on, both receivers print the port in decimal as passed (0x1F4A1 = 65536 + 62625 =
    // 128161); with debug off, recvData2 prints nothing.
    const TestModeCase cases[] = {
        {0, "in debugtest \x02", ""},
        {1, " in rcvData >128161 ->239.1.2.3in debugtest \x02",
         " in rcvData 2>128161 ->239.1.2.3in debugtest \x02"},
    };
    for (const char* profile : test_support::kProfiles) {
        SCOPED_TRACE(profile);
        reader_tests::TempCwd cwd;
        test_support::Library lib(profile);
        auto* recvData = lib.bind<RecvDataFn>("recvData");
        auto* recvData2 = lib.bind<RecvData2Fn>("recvData2");
        // Counted before the calls and compared afterwards, which shows that test mode opens no
        // socket.
        const int descriptors = openDescriptors();
        const char* served = nullptr;
        for (const TestModeCase& c : cases) {
            SCOPED_TRACE(c.debug);
            lib.setPrintDebug(c.debug);
            test_support::FencedArea area(TICKORA_RECEIVE_BUFFER_BYTES, kSentinel);
            test_support::StdoutCapture cap;
            // Mode 1 serves the built-in test packet instead of reading a socket; the result is 0
            // in test mode.
            const int32_t result = recvData(0x1F4A1, "239.1.2.3", area.chars(), 1);
            std::string out = cap.take();
            EXPECT_EQ(result, 0);
            EXPECT_EQ(out, c.recvData);
            // Nothing past the packet's length is written into the receive buffer.
            EXPECT_TRUE(untouched(area.data(), kPacketBytes, area.size()));

            test_support::StdoutCapture cap2;
            const char* packet = recvData2(0x1F4A1, "239.1.2.3", 1);
            out = cap2.take();
            EXPECT_EQ(out, c.recvData2);
            ASSERT_NE(packet, nullptr);
            // recvData2 returns the same pointer on every call, across both debug settings, and
            // its bytes equal those recvData copied.
            if (!served) served = packet;
            EXPECT_EQ(packet, served);
            EXPECT_EQ(std::memcmp(packet, area.data(), kPacketBytes), 0);
        }
        lib.setPrintDebug(1);
        EXPECT_EQ(openDescriptors(), descriptors);  // no socket made
        EXPECT_EQ(cwd.files(), std::vector<std::string>{});
    }
}

// RecvDataAndProcessMBP, debug switch off: filter and print filter reach
// the decode.
struct DecodeCase {
    int32_t filter, printOnly;
    bool stored;  // the record lands in the table
    std::string lines;
};

TEST(Receivers, RecvDataAndProcessMbpDecodesTheTestPacketAndLogsEachCall) {
    const MbpRecord rec = testPacketRecord();
    // A print filter equal to the token adds a "printing only" line; a different token drops the
    // token line, but the record is still stored. A non-matching transaction code stores nothing
    // and prints only the mismatch line.
    const DecodeCase cases[] = {
        {7208, 0, true, foundLines({rec})},
        {7208, rec.token, true, foundLines({rec}, rec.token)},
        {7208, rec.token + 1, true, foundLines({rec}, rec.token + 1)},
        {7202, 0, false, "\t\tProcessMBP:differnt trcode 7208 == 7202\n"},
    };
    for (const char* profile : test_support::kProfiles) {
        SCOPED_TRACE(profile);
        reader_tests::TempCwd cwd;
        const std::string line = logLine(profile);
        {
            test_support::Library lib(profile);
            auto* recvAndProcess = lib.bind<RecvAndProcessFn>("RecvDataAndProcessMBP");
            lib.setPrintDebug(0);
            // The log stream exists and is empty as soon as the library is loaded, before any
            // call.
            EXPECT_TRUE(exists(reader_tests::kLogStream));
            EXPECT_EQ(reader_tests::slurp(reader_tests::kLogStream), "");
            size_t calls = 0;
            for (const DecodeCase& c : cases) {
                SCOPED_TRACE(testing::Message() << c.filter << " " << c.printOnly);
                test_support::FencedArea table(kRecordsBytes, kSentinel);
                test_support::StdoutCapture cap;
                const int32_t result =
                    recvAndProcess(0x1F4A1, "239.1.2.3", c.filter,
                                   reinterpret_cast<TKTABLE*>(table.data()), 1, c.printOnly, 5);
                const std::string out = cap.take();
                ++calls;
                // 476 is the length of the decompressed message, as the shape test checks; it is
                // returned even when the transaction code does not match.
                EXPECT_EQ(result, 476);
                EXPECT_EQ(out, "in debugtest \x02" + c.lines);
                EXPECT_EQ(Bytes(table.data(), table.data() + table.size()),
                          expectedTable(c.stored ? std::vector<MbpRecord>{rec}
                                                 : std::vector<MbpRecord>{}));
                // Each call appends one line, so after k calls the file holds the line k times.
                EXPECT_EQ(reader_tests::slurp(reader_tests::kLogStream), repeat(line, calls));
            }
            lib.setPrintDebug(1);
        }
        // Unloaded: the file keeps its lines; the next load empties it.
        EXPECT_EQ(dlopen(test_support::libraryPath(profile).c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
        EXPECT_EQ(reader_tests::slurp(reader_tests::kLogStream), repeat(line, std::size(cases)));
        {
            // Loading the library again truncates the log stream to empty.
            test_support::Library lib(profile);
            EXPECT_TRUE(exists(reader_tests::kLogStream));
            EXPECT_EQ(reader_tests::slurp(reader_tests::kLogStream), "");
        }
        EXPECT_EQ(cwd.files(), std::vector<std::string>{});
    }
}

// The packet recvData copies in test mode.
Bytes servedPacket(const test_support::Library& lib) {
    Bytes p(TICKORA_RECEIVE_BUFFER_BYTES, 0);
    test_support::StdoutCapture cap;
    // In test mode, port and group do not matter; the packet is copied whatever they are.
    lib.bind<RecvDataFn>("recvData")(0, "", reinterpret_cast<char*>(p.data()), 1);
    // Trimmed to the packet's own length, dropping the unwritten tail of the receive buffer.
    p.resize(kPacketBytes);
    return p;
}

TEST(ReceiverTestPacket, HasItsShapeAndProcessMbpDecodesIt) {
    test_support::Library lib("full");
    Bytes packet = servedPacket(lib);
    // Layout: byte 0 is 0x02, bytes 2-3 hold the block count, bytes 4-5 hold the compressed length
    // of the block, and the compressed bytes start at offset 6.
    EXPECT_EQ(packet[0], 0x02);
    EXPECT_EQ(be16(&packet[2]), 1);  // block count
    ASSERT_EQ(be16(&packet[4]), 262);
    // lzo_init must succeed before any LZO decompression call.
    ASSERT_EQ(lzo_init(), LZO_E_OK);
    Bytes message(4096, 0);
    lzo_uint length = message.size();
    EXPECT_EQ(lzo1z_decompress_safe(&packet[6], 262, message.data(), &length, nullptr), LZO_E_OK);
    ASSERT_EQ(length, 476u);
    EXPECT_EQ(be16(&message[8 + 10]), 7208);  // transaction code
    EXPECT_EQ(be16(&message[48]), 1);         // records
    const Bytes record = testPacketRecord().bytes(false);
    // The single record is the 214-byte F&O layout of testPacketRecord, starting at message offset
    // 50, right after the record count.
    EXPECT_EQ(Bytes(message.begin() + 50, message.begin() + 50 + 214), record);

    // Padded to the capacity the readers take, as the other reader tests do, before processMbp
    // reads it.
    packet.resize(TICKORA_PACKET_CAPACITY, 0);
    Bytes scratch(TICKORA_SCRATCH_CAPACITY, 0);
    Bytes table(kRecordsBytes, kSentinel);
    lib.setPrintDebug(0);
    test_support::StdoutCapture cap;
    const int result = lib.processMbp(reinterpret_cast<char*>(packet.data()),
                                      reinterpret_cast<char*>(scratch.data()), 7208,
                                      reinterpret_cast<TKTABLE*>(table.data()), 0, 0);
    const std::string out = cap.take();
    lib.setPrintDebug(1);
    EXPECT_EQ(result, 476);
    EXPECT_EQ(table, expectedTable({testPacketRecord()}));
    EXPECT_EQ(out, foundLines({testPacketRecord()}));
}

TEST(ReceiverTestPacket, SourceIsWhatTheGeneratorWrites) {
    reader_tests::TempCwd cwd;
    const std::string tool = std::string(TICKORA_BUILD_DIR) + "/tools/tickora_make_test_packet";
    // The tool path is single-quoted so the shell takes it as one word; the tool writes
    // generated.cpp into the temporary directory.
    ASSERT_EQ(std::system(("'" + tool + "' generated.cpp").c_str()), 0);
    const std::string generated = reader_tests::slurp("generated.cpp");
    EXPECT_EQ(generated, reader_tests::slurp(std::string(TICKORA_SOURCE_DIR) + "/src/exports/net/test_packet.cpp"));

    // The library serves the bytes of that source.
    Bytes listed;
    // Each "0x" after the first '{' starts a two-digit hex literal; the four characters "0xNN" are
    // parsed into one byte.
    for (size_t at = generated.find("0x", generated.find('{')); at != std::string::npos;
         at = generated.find("0x", at + 2))
        listed.push_back(static_cast<uint8_t>(std::strtoul(generated.substr(at, 4).c_str(), nullptr, 16)));
    test_support::Library lib("full");
    EXPECT_EQ(listed, servedPacket(lib));
}

}  // namespace
