// The decoding library through its C interface, as a program links it: the
// largest datagrams of every record kind, batches one element short, full
// batches, null arrays, a block read one way whatever the datagram's size,
// captures of large datagrams read with small batches, a capture's
// datagrams handed out into areas of every size, and the same
// messages and records as the exports give for every golden and hostile
// packet. Every array is exactly its capacity, fenced by an inaccessible
// page, and filled with a sentinel so that bytes beyond the counts are
// checked too.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/golden_packets.h"
#include "support/library.h"
#include "support/encoder.h"
#include "support/stdout_capture.h"
#include "feed/capture_writer.h"
#include "tickora/tickora_decode.h"

namespace {

using test_support::Bytes;

constexpr size_t kMaxDatagram = 65507;

// The five arrays of a batch, each exactly its capacity.
struct Arrays {
    Arrays(uint32_t mbp, uint32_t ticker, uint32_t spot, uint32_t messages, uint32_t packets)
        : mbp_(area(mbp, sizeof(tkd_mbp))), ticker_(area(ticker, sizeof(tkd_ticker))),
          spot_(area(spot, sizeof(tkd_spot))), messages_(area(messages, sizeof(tkd_message))),
          packets_(area(packets, sizeof(tkd_packet))) {
        b = {as<tkd_mbp>(mbp_), as<tkd_ticker>(ticker_), as<tkd_spot>(spot_),
             as<tkd_message>(messages_), as<tkd_packet>(packets_), mbp, ticker, spot, messages,
             packets, 0, 0, 0, 0, 0};
    }
    // Room for any packet, and a little more.
    static Arrays large() {
        return Arrays(TKD_PACKET_MAX_MBP, TKD_PACKET_MAX_TICKER, TKD_PACKET_MAX_SPOT,
                      TKD_PACKET_MAX_MESSAGES, 4);
    }

    // Every byte of every array, the capacities and the counts.
    Bytes image() const {
        Bytes all(reinterpret_cast<const uint8_t*>(&b.mbp_capacity),
                  reinterpret_cast<const uint8_t*>(&b + 1));
        for (const auto* a : {&mbp_, &ticker_, &spot_, &messages_, &packets_})
            if (*a) all.insert(all.end(), (*a)->data(), (*a)->data() + (*a)->size());
        return all;
    }

    tkd_batch b;

private:
    using Area = std::unique_ptr<test_support::FencedArea>;
    static Area area(uint32_t n, size_t size) {
        return n ? std::make_unique<test_support::FencedArea>(n * size, 0xCD) : nullptr;
    }
    template <typename T>
    static T* as(const Area& a) {
        return a ? reinterpret_cast<T*>(a->data()) : nullptr;
    }
    Area mbp_, ticker_, spot_, messages_, packets_;
};

// The packet exactly `size` bytes long, fenced, and a fenced scratch buffer.
struct Decoder {
    int32_t decode(const Bytes& packet, int32_t layout, tkd_batch& b, tkd_faults* faults,
                   uint64_t number = 1) {
        test_support::FencedArea bytes(packet.size() ? packet.size() : 1);
        std::memcpy(bytes.data(), packet.data(), packet.size());
        return tkd_decode_packet(bytes.data(), static_cast<uint32_t>(packet.size()), layout,
                                 number, 1000, scratch.data(), &b, faults);
    }
    test_support::FencedArea scratch{TKD_SCRATCH_BYTES, 0x11};
};

// A datagram of `size` bytes whose one block is uncompressed: `message`,
// then zero bytes to the end.
Bytes uncompressedDatagram(const Bytes& message, size_t size) {
    Bytes p = test_support::PacketBuilder().uncompressed(message).build();
    p.resize(size, 0);
    return p;
}

std::vector<test_support::MbpRecord> mbpRecords(int n) {
    std::vector<test_support::MbpRecord> r;
    for (int i = 0; i < n; ++i) r.push_back(test_support::MbpRecord::sample(i + 1));
    return r;
}
std::vector<test_support::TickerRecord> tickerRecords(int n) {
    std::vector<test_support::TickerRecord> r;
    for (int i = 0; i < n; ++i) r.push_back(test_support::TickerRecord::sample(i + 1));
    return r;
}
std::vector<test_support::SpotRecord> spotRecords(int n) {
    std::vector<test_support::SpotRecord> r;
    for (int i = 0; i < n; ++i) r.push_back({"NAME" + std::to_string(i), i * 7 - 100});
    return r;
}

// The most records of one kind a 65507-byte datagram holds in its
// uncompressed block, and how many the header's maxima allow.
struct Largest {
    const char* name;
    int32_t layout;
    Bytes datagram;
    uint32_t records;
    uint32_t tkd_batch::*count;
    uint32_t tkd_batch::*capacity;
};

std::vector<Largest> largest() {
    const size_t room = kMaxDatagram - 6 - 50;  // behind the head, the length field and the header
    const int mbpFo = static_cast<int>(room / 214), mbpCm = static_cast<int>(room / 212);
    const int tickFo = static_cast<int>(room / 26), tickCm = static_cast<int>(room / 16);
    const int spot = static_cast<int>(room / 72);
    return {
        {"mbp_fo", TKD_LAYOUT_FO, uncompressedDatagram(test_support::mbpMessage(mbpRecords(mbpFo), false), kMaxDatagram),
         static_cast<uint32_t>(mbpFo), &tkd_batch::mbp_count, &tkd_batch::mbp_capacity},
        {"mbp_cm", TKD_LAYOUT_CM, uncompressedDatagram(test_support::mbpMessage(mbpRecords(mbpCm), true), kMaxDatagram),
         static_cast<uint32_t>(mbpCm), &tkd_batch::mbp_count, &tkd_batch::mbp_capacity},
        {"ticker_fo", TKD_LAYOUT_FO,
         uncompressedDatagram(test_support::tickerMessage(tickerRecords(tickFo), false), kMaxDatagram),
         static_cast<uint32_t>(tickFo), &tkd_batch::ticker_count, &tkd_batch::ticker_capacity},
        {"ticker_cm", TKD_LAYOUT_CM,
         uncompressedDatagram(test_support::tickerMessage(tickerRecords(tickCm), true), kMaxDatagram),
         static_cast<uint32_t>(tickCm), &tkd_batch::ticker_count, &tkd_batch::ticker_capacity},
        {"spot", TKD_LAYOUT_FO, uncompressedDatagram(test_support::spotMessage(spotRecords(spot)), kMaxDatagram),
         static_cast<uint32_t>(spot), &tkd_batch::spot_count, &tkd_batch::spot_capacity},
    };
}

TEST(DecodeLibrary, TheLargestDatagramsFitTheStatedMaxima) {
    // The uncompressed part of each maximum is reached exactly.
    EXPECT_EQ(TKD_PACKET_MAX_MBP - 154, 308);
    EXPECT_EQ(TKD_PACKET_MAX_TICKER - 2044, 4090);
    for (const Largest& c : largest()) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.datagram.size(), kMaxDatagram);
        Decoder d;
        Arrays a = Arrays::large();
        tkd_faults f;
        ASSERT_EQ(d.decode(c.datagram, c.layout, a.b, &f), c.layout);
        EXPECT_EQ(a.b.*c.count, c.records);
        EXPECT_LE(c.records, a.b.*c.capacity);
        EXPECT_EQ(a.b.message_count, 1u);
        EXPECT_EQ(a.b.messages[0].records, c.records);
        EXPECT_EQ(a.b.packet_count, 1u);
        EXPECT_EQ(a.b.packets[0].malformed, 0u);
        if (c.count == &tkd_batch::mbp_count) {
            EXPECT_EQ(a.b.mbp[c.records - 1].token & 0xFFFF,
                      test_support::MbpRecord::sample(static_cast<int>(c.records)).token & 0xFFFF);
        }
    }
}

TEST(DecodeLibrary, ABatchOneElementShortIsLeftAsItWasAndGetsTheFaults) {
    // An earlier packet's record, message and packet entry are in the batch;
    // then one array has one element less than the large datagram needs.
    const Bytes earlier = test_support::PacketBuilder().compressed(test_support::mbpMessage(mbpRecords(1), false)).build();
    enum Short { Records, Messages, Packets };
    for (const Largest& c : largest()) {
        for (Short s : {Records, Messages, Packets}) {
            SCOPED_TRACE(std::string(c.name) + " short of " + std::to_string(s));
            Decoder d;
            const auto room = [&](uint32_t tkd_batch::*count) {
                return count == c.count ? c.records - (s == Records) : 0;
            };
            Arrays a(1 + room(&tkd_batch::mbp_count), room(&tkd_batch::ticker_count),
                     room(&tkd_batch::spot_count), 2 - (s == Messages), 2 - (s == Packets));
            ASSERT_EQ(d.decode(earlier, TKD_LAYOUT_FO, a.b, nullptr), TKD_LAYOUT_FO);
            const Bytes before = a.image();
            tkd_faults f;
            std::memset(&f, 0xEE, sizeof f);
            EXPECT_EQ(d.decode(c.datagram, c.layout, a.b, &f, 2), TKD_FULL);
            EXPECT_EQ(a.image(), before);
            tkd_faults none{};
            EXPECT_EQ(std::memcmp(&f, &none, sizeof f), 0);
            // With that one element more, it fits.
            Arrays enough(1 + room(&tkd_batch::mbp_count) + (s == Records && c.count == &tkd_batch::mbp_count),
                          room(&tkd_batch::ticker_count) + (s == Records && c.count == &tkd_batch::ticker_count),
                          room(&tkd_batch::spot_count) + (s == Records && c.count == &tkd_batch::spot_count),
                          2, 2);
            ASSERT_EQ(d.decode(earlier, TKD_LAYOUT_FO, enough.b, nullptr), TKD_LAYOUT_FO);
            EXPECT_EQ(d.decode(c.datagram, c.layout, enough.b, &f, 2), c.layout);
        }
    }
}

TEST(DecodeLibrary, ATooShortDatagramIntoAFullBatchStillGetsItsFaults) {
    Decoder d;
    Arrays a = Arrays::large();
    a.b.packet_capacity = 1;
    a.b.packet_count = 1;
    const Bytes before = a.image();
    tkd_faults f;
    std::memset(&f, 0xEE, sizeof f);
    EXPECT_EQ(d.decode(Bytes{'2', 0}, TKD_LAYOUT_AUTO, a.b, &f), TKD_FULL);
    EXPECT_EQ(a.image(), before);
    tkd_faults expected{};
    expected.too_short = 1;
    EXPECT_EQ(std::memcmp(&f, &expected, sizeof f), 0);
}

TEST(DecodeLibrary, BatchesTheLibraryMayNotFillAreRefusedUntouched) {
    Decoder d;
    const Bytes packet = test_support::PacketBuilder().compressed(test_support::mbpMessage(mbpRecords(2), false)).build();
    const struct {
        const char* name;
        void (*spoil)(tkd_batch&);
    } cases[] = {
        {"null mbp", [](tkd_batch& b) { b.mbp = nullptr; }},
        {"null ticker", [](tkd_batch& b) { b.ticker = nullptr; }},
        {"null spot", [](tkd_batch& b) { b.spot = nullptr; }},
        {"mbp count above capacity", [](tkd_batch& b) { b.mbp_count = b.mbp_capacity + 1; }},
        {"message count above capacity",
         [](tkd_batch& b) { b.message_count = b.message_capacity + 1; }},
        {"packet count above capacity", [](tkd_batch& b) { b.packet_count = b.packet_capacity + 1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Arrays a = Arrays::large();
        c.spoil(a.b);
        const Bytes before = a.image();
        EXPECT_EQ(d.decode(packet, TKD_LAYOUT_FO, a.b, nullptr), TKD_BAD_ARGUMENT);
        EXPECT_EQ(a.image(), before);
    }
    // A null array with no room is no fault: a packet without its records
    // fits, one with them does not.
    Arrays a(0, 4, 4, 4, 4);
    EXPECT_EQ(d.decode(test_support::PacketBuilder().compressed(test_support::tickerMessage(tickerRecords(2), false)).build(),
                       TKD_LAYOUT_FO, a.b, nullptr),
              TKD_LAYOUT_FO);
    EXPECT_EQ(d.decode(packet, TKD_LAYOUT_FO, a.b, nullptr), TKD_FULL);
}

TEST(DecodeLibrary, ABlockOfLength0x8000IsReadOnceWhateverTheDatagramsSize) {
    // A compressed 7208 message whose stream, padded to 0x8000 bytes, fits
    // inside a 40000-byte datagram: a length with its top bit set is the
    // start of the uncompressed block, never decompressed.
    Bytes data = test_support::lzo1z(test_support::mbpMessage(mbpRecords(3), false));
    data.resize(0x8000, 0);
    Bytes packet = test_support::PacketBuilder().rawBlock(0x8000, data).build();
    packet.resize(40000, 0);
    Decoder d;
    Arrays a = Arrays::large();
    tkd_faults f;
    ASSERT_EQ(d.decode(packet, TKD_LAYOUT_FO, a.b, &f), TKD_LAYOUT_FO);
    ASSERT_EQ(a.b.message_count, 1u);
    EXPECT_EQ(a.b.messages[0].compressed, 0);
    EXPECT_EQ(a.b.messages[0].size, 40000u - 6);
    EXPECT_EQ(a.b.mbp_count, 0u);
    EXPECT_EQ(f.bad_streams, 0u);
}

TEST(DecodeLibrary, AutoGivesWhatTheLayoutItPickedGives) {
    Decoder d;
    for (bool cm : {false, true}) {
        for (const test_support::Packet& p : test_support::packets(cm)) {
            SCOPED_TRACE(p.name);
            Arrays autoPicked = Arrays::large(), explicitly = Arrays::large();
            tkd_faults fa, fe;
            const int32_t used = d.decode(p.bytes, TKD_LAYOUT_AUTO, autoPicked.b, &fa);
            ASSERT_TRUE(used == TKD_LAYOUT_FO || used == TKD_LAYOUT_CM);
            ASSERT_EQ(d.decode(p.bytes, used, explicitly.b, &fe), used);
            EXPECT_EQ(autoPicked.image(), explicitly.image());
            EXPECT_EQ(std::memcmp(&fa, &fe, sizeof fa), 0);
        }
    }
}

// ---- Captures of large datagrams, read with small batches ------------------

class TempCapture {
public:
    TempCapture() {
        char name[] = "/tmp/tickora-decode-test-XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        path = std::string(name);
    }
    ~TempCapture() { std::remove(path.c_str()); }
    std::string path;
};

// The largest datagrams in the CM layout, and smaller ones between them.
std::vector<Bytes> largeDatagrams() {
    const std::vector<Largest> l = largest();
    return {l[1].datagram,
            test_support::PacketBuilder().compressed(test_support::mbpMessage(mbpRecords(2), true)).build(),
            test_support::PacketBuilder().compressed(test_support::mbpMessage(mbpRecords(154), true)).build(),
            l[3].datagram, l[4].datagram};
}

// What a run of batches delivered, in order, with the packet numbers.
struct Delivered {
    std::vector<tkd_mbp> mbp;
    std::vector<tkd_ticker> ticker;
    std::vector<tkd_spot> spot;
    std::vector<tkd_message> messages;
    std::vector<tkd_packet> packets;
    void take(const tkd_batch& b) {
        mbp.insert(mbp.end(), b.mbp, b.mbp + b.mbp_count);
        ticker.insert(ticker.end(), b.ticker, b.ticker + b.ticker_count);
        spot.insert(spot.end(), b.spot, b.spot + b.spot_count);
        messages.insert(messages.end(), b.messages, b.messages + b.message_count);
        packets.insert(packets.end(), b.packets, b.packets + b.packet_count);
    }
};

template <typename T>
Bytes bytesOf(const std::vector<T>& v) {
    const auto* p = reinterpret_cast<const uint8_t*>(v.data());
    return Bytes(p, p + v.size() * sizeof(T));
}

TEST(DecodeLibrary, ACaptureOfLargeDatagramsReadWithSmallBatchesLosesNoRecord) {
    const std::vector<Bytes> datagrams = largeDatagrams();
    TempCapture file;
    {
        tk::feed::CaptureWriter w;
        std::string error;
        ASSERT_TRUE(w.open(file.path, error)) << error;
        int64_t second = 1700000000;
        for (const Bytes& d : datagrams)
            w.write(tk::feed::Stamp{second++, 123456}, 0x0A000001, 0xE0000001, 1000, 2000, d.data(),
                    d.size());
        ASSERT_TRUE(w.close()) << w.error();
    }
    // Each datagram decoded alone, as it should arrive.
    Delivered alone;
    Decoder d;
    for (size_t i = 0; i < datagrams.size(); ++i) {
        Arrays a = Arrays::large();
        ASSERT_EQ(d.decode(datagrams[i], TKD_LAYOUT_CM, a.b, nullptr, i + 1), TKD_LAYOUT_CM);
        a.b.packets[0].frame = i + 1;
        a.b.packets[0].time_us = (1700000000 + static_cast<int64_t>(i)) * 1000000 + 123456;
        for (uint32_t k = 0; k < a.b.mbp_count; ++k) a.b.mbp[k].time_us = a.b.packets[0].time_us;
        for (uint32_t k = 0; k < a.b.ticker_count; ++k) a.b.ticker[k].time_us = a.b.packets[0].time_us;
        for (uint32_t k = 0; k < a.b.spot_count; ++k) a.b.spot[k].time_us = a.b.packets[0].time_us;
        alone.take(a.b);
    }
    // Batches with room for the largest packet of each kind but never for
    // two: every call must hand on what did not fit to the next.
    tkd_capture_options o{};
    o.layout = TKD_LAYOUT_CM;
    char error[256];
    tkd_capture* c = tkd_capture_open(file.path.c_str(), &o, error, sizeof error);
    ASSERT_NE(c, nullptr) << error;
    Arrays small(320, 4100, 910, 3, 3);
    Delivered batched;
    int32_t n, calls = 0;
    while ((n = tkd_capture_next(c, &small.b)) > 0) {
        batched.take(small.b);
        ++calls;
    }
    EXPECT_EQ(n, 0);
    tkd_capture_status s;
    tkd_capture_get_status(c, &s);
    tkd_capture_close(c);
    EXPECT_EQ(s.packets, datagrams.size());
    // The third packet's 154 records do not fit behind the first two's 310:
    // it waits, decoded, for the second batch.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(bytesOf(batched.mbp), bytesOf(alone.mbp));
    EXPECT_EQ(bytesOf(batched.ticker), bytesOf(alone.ticker));
    EXPECT_EQ(bytesOf(batched.spot), bytesOf(alone.spot));
    EXPECT_EQ(bytesOf(batched.messages), bytesOf(alone.messages));
    EXPECT_EQ(bytesOf(batched.packets), bytesOf(alone.packets));

    // A batch too small for the next packet is told so, and a larger one
    // then takes that packet.
    c = tkd_capture_open(file.path.c_str(), &o, error, sizeof error);
    ASSERT_NE(c, nullptr) << error;
    Arrays tiny(300, 1, 1, 3, 3);
    EXPECT_EQ(tkd_capture_next(c, &tiny.b), TKD_FULL);
    Arrays enough(320, 1, 1, 3, 3);
    ASSERT_EQ(tkd_capture_next(c, &enough.b), 2);
    EXPECT_EQ(enough.b.mbp_count, 308u + 2);
    EXPECT_EQ(enough.b.packets[0].number, 1u);
    tkd_capture_close(c);
}

TEST(DecodeLibrary, BadCaptureOptionsAreToldWithTheFilesName) {
    tkd_capture_options o{};
    char error[256];
    o.layout = 7;
    EXPECT_EQ(tkd_capture_open("some.pcap", &o, error, sizeof error), nullptr);
    EXPECT_STREQ(error, "some.pcap: unknown layout 7");
    o = {};
    o.port = 70000;
    EXPECT_EQ(tkd_capture_open("some.pcap", &o, error, sizeof error), nullptr);
    EXPECT_STREQ(error, "some.pcap: not a UDP port: 70000");
    o = {};
    o.group = "1.2.3";
    EXPECT_EQ(tkd_capture_open("some.pcap", &o, error, sizeof error), nullptr);
    EXPECT_STREQ(error, "some.pcap: not an IPv4 address: 1.2.3");
}

// ---- A capture's datagrams handed out -------------------------------------

// One datagram of a capture written for these tests.
struct Sent {
    uint32_t group;
    uint16_t port;
    Bytes payload;
    tk::feed::Stamp time;
};

constexpr uint32_t kGroup = 0xEF010101, kOtherGroup = 0xEF090909;  // 239.1.1.1, 239.9.9.9
constexpr uint32_t kSender = 0x0A000001;

Bytes payloadOf(size_t n, uint8_t seed) {
    Bytes p(n);
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(seed + i * 13);
    return p;
}

// Of every size from none to the largest, to other groups and ports
// between them.
std::vector<Sent> sentDatagrams() {
    return {{kGroup, 2000, payloadOf(100, 1), {1700000000, 1}},
            {kGroup, 2000, {}, {1700000000, 999999}},
            {kOtherGroup, 2000, payloadOf(50, 2), {1700000001, 0}},
            {kGroup, 2001, payloadOf(30, 3), {1700000002, 500000}},
            {kGroup, 2000, payloadOf(TKD_DATAGRAM_MAX_BYTES, 4), {1700000003, 123456}},
            {kGroup, 2000, payloadOf(7, 5), {1700000004, 42}}};
}

void writeSent(const std::string& path, const std::vector<Sent>& sent) {
    tk::feed::CaptureWriter w;
    std::string error;
    ASSERT_TRUE(w.open(path, error)) << error;
    for (const Sent& d : sent)
        w.write(d.time, kSender, d.group, 1000, d.port, d.payload.data(), d.payload.size());
    ASSERT_TRUE(w.close()) << w.error();
}

// The record the library should hand out for the sent datagram `i` (the
// frame `i` + 1), its payload at `offset`.
tkd_datagram expectedRecord(const std::vector<Sent>& sent, size_t i, uint32_t offset) {
    tkd_datagram d{};
    d.time_us = sent[i].time.seconds * 1000000 + sent[i].time.micros;
    d.frame = i + 1;
    d.offset = offset;
    d.size = static_cast<uint32_t>(sent[i].payload.size());
    d.source = kSender;
    d.destination = sent[i].group;
    d.source_port = 1000;
    d.destination_port = sent[i].port;
    return d;
}

Bytes recordBytes(const tkd_datagram& d) {
    const auto* p = reinterpret_cast<const uint8_t*>(&d);
    return Bytes(p, p + sizeof d);
}

// One call into areas exactly their capacities, filled with a sentinel.
// Checks that the records are end to end in the byte area and that nothing
// past them was written; returns the result and appends what it handed
// out to `records` and `payloads`.
int32_t handOut(tkd_capture* c, uint32_t recordCapacity, uint32_t byteCapacity,
                std::vector<tkd_datagram>& records, std::vector<Bytes>& payloads) {
    test_support::FencedArea recordArea(recordCapacity * sizeof(tkd_datagram), 0xCD);
    test_support::FencedArea byteArea(byteCapacity ? byteCapacity : 1, 0xCD);
    auto* r = reinterpret_cast<tkd_datagram*>(recordArea.data());
    const int32_t n = tkd_capture_next_datagrams(c, r, recordCapacity, byteArea.data(), byteCapacity);
    const uint32_t placed = n > 0 ? static_cast<uint32_t>(n) : 0;
    EXPECT_LE(placed, recordCapacity);
    uint32_t used = 0;
    for (uint32_t i = 0; i < placed; ++i) {
        EXPECT_EQ(r[i].offset, used);
        used += r[i].size;
        records.push_back(r[i]);
        payloads.emplace_back(byteArea.data() + r[i].offset, byteArea.data() + r[i].offset + r[i].size);
    }
    EXPECT_LE(used, byteCapacity);
    for (size_t i = placed * sizeof(tkd_datagram); i < recordArea.size(); ++i)
        if (recordArea.data()[i] != 0xCD) {
            ADD_FAILURE() << "record byte " << i << " written";
            break;
        }
    for (size_t i = used; i < byteCapacity; ++i)
        if (byteArea.data()[i] != 0xCD) {
            ADD_FAILURE() << "byte " << i << " written past the payloads";
            break;
        }
    return n;
}

TEST(DecodeLibrary, ACapturesDatagramsAreHandedOutWithTheirTimesWithinTheCallersAreas) {
    const std::vector<Sent> sent = sentDatagrams();
    TempCapture file;
    writeSent(file.path, sent);
    const uint32_t kMax = TKD_DATAGRAM_MAX_BYTES;
    struct Case {
        const char* name;
        int32_t layout;
        const char* group;
        int32_t port;
        uint64_t limit;
        // Capacities of each call: records, bytes.
        std::vector<std::pair<uint32_t, uint32_t>> calls;
        std::vector<int32_t> results;
        std::vector<size_t> handedOut;  // indices into `sent`
        uint64_t otherGroup;
    };
    const std::vector<Case> cases = {
        // The largest fits an empty area alone; the next waits for a call.
        {"all", TKD_LAYOUT_FO, nullptr, 0, 0, {{4, kMax}, {4, kMax}, {4, kMax}, {4, kMax}},
         {4, 1, 1, 0}, {0, 1, 2, 3, 4, 5}, 0},
        // Read ahead for the layout pick, then handed out first.
        {"auto", TKD_LAYOUT_AUTO, nullptr, 0, 0, {{8, kMax}, {8, kMax}, {8, kMax}, {8, kMax}},
         {4, 1, 1, 0}, {0, 1, 2, 3, 4, 5}, 0},
        {"group, port and limit", TKD_LAYOUT_FO, "239.1.1.1", 2000, 3,
         {{8, kMax}, {8, kMax}, {8, kMax}}, {2, 1, 0}, {0, 1, 4}, 2},
        // Too small for the next: it stays next for a larger area.
        {"small areas", TKD_LAYOUT_FO, nullptr, 2001, 0,
         {{8, 20}, {8, 30}, {8, 29}, {8, 0}, {8, 0}}, {TKD_FULL, 1, 0, 0, 0}, {3}, 5},
        {"one record a call", TKD_LAYOUT_FO, "239.9.9.9", 0, 0, {{1, 100}, {1, 100}},
         {1, 0}, {2}, 5},
        // A datagram of no bytes fits behind an area's last byte taken.
        {"exact fit", TKD_LAYOUT_FO, nullptr, 0, 2, {{8, 100}, {8, 100}}, {2, 0}, {0, 1}, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        tkd_capture_options o{};
        o.layout = k.layout;
        o.group = k.group;
        o.port = k.port;
        o.packet_limit = k.limit;
        char error[256];
        tkd_capture* c = tkd_capture_open(file.path.c_str(), &o, error, sizeof error);
        ASSERT_NE(c, nullptr) << error;
        std::vector<tkd_datagram> records;
        std::vector<Bytes> payloads;
        std::vector<int32_t> results;
        for (const auto& [recordCapacity, byteCapacity] : k.calls)
            results.push_back(handOut(c, recordCapacity, byteCapacity, records, payloads));
        tkd_capture_status s;
        tkd_capture_get_status(c, &s);
        tkd_capture_close(c);
        EXPECT_EQ(results, k.results);
        ASSERT_EQ(records.size(), k.handedOut.size());
        for (size_t i = 0; i < records.size(); ++i) {
            const size_t sentIndex = k.handedOut[i];
            EXPECT_EQ(recordBytes(records[i]),
                      recordBytes(expectedRecord(sent, sentIndex, records[i].offset)))
                << i;
            EXPECT_EQ(payloads[i], sent[sentIndex].payload) << i;
        }
        EXPECT_EQ(s.packets, k.handedOut.size());
        EXPECT_EQ(s.other_group, k.otherGroup);
        EXPECT_EQ(s.cut_short, 0);
        EXPECT_EQ(s.link_type, 1);
        EXPECT_EQ(s.link_read, 1);
    }
}

TEST(DecodeLibrary, ACaptureIsEitherDecodedOrHandedOutAndBadCallsTouchNothing) {
    const std::vector<Sent> sent = sentDatagrams();
    TempCapture file;
    writeSent(file.path, sent);
    tkd_capture_options o{};
    char error[256];
    tkd_capture* c = tkd_capture_open(file.path.c_str(), &o, error, sizeof error);
    ASSERT_NE(c, nullptr) << error;
    std::vector<tkd_datagram> records;
    std::vector<Bytes> payloads;
    tkd_datagram one;
    std::memset(&one, 0xCD, sizeof one);
    const Bytes untouched = recordBytes(one);
    uint8_t byte = 0xCD;
    // Refused before anything is read, nothing written.
    EXPECT_EQ(tkd_capture_next_datagrams(nullptr, &one, 1, &byte, 1), TKD_BAD_ARGUMENT);
    EXPECT_EQ(tkd_capture_next_datagrams(c, nullptr, 1, &byte, 1), TKD_BAD_ARGUMENT);
    EXPECT_EQ(tkd_capture_next_datagrams(c, &one, 0, &byte, 1), TKD_BAD_ARGUMENT);
    EXPECT_EQ(tkd_capture_next_datagrams(c, &one, 1, nullptr, 1), TKD_BAD_ARGUMENT);
    EXPECT_EQ(recordBytes(one), untouched);
    EXPECT_EQ(byte, 0xCD);
    // Handed out from the first datagram on; a decoding call then is refused.
    EXPECT_EQ(handOut(c, 1, 100, records, payloads), 1);
    Arrays a = Arrays::large();
    const Bytes before = a.image();
    EXPECT_EQ(tkd_capture_next(c, &a.b), TKD_BAD_ARGUMENT);
    EXPECT_EQ(a.image(), before);
    EXPECT_EQ(handOut(c, 1, 100, records, payloads), 1);
    tkd_capture_close(c);
    ASSERT_EQ(payloads.size(), 2u);
    EXPECT_EQ(payloads[0], sent[0].payload);
    EXPECT_EQ(recordBytes(records[1]), recordBytes(expectedRecord(sent, 1, 0)));
    // Decoded: handing out is refused.
    c = tkd_capture_open(file.path.c_str(), &o, error, sizeof error);
    ASSERT_NE(c, nullptr) << error;
    EXPECT_GT(tkd_capture_next(c, &a.b), 0);
    EXPECT_EQ(tkd_capture_next_datagrams(c, &one, 1, &byte, 1), TKD_BAD_ARGUMENT);
    EXPECT_EQ(recordBytes(one), untouched);
    tkd_capture_close(c);
}

TEST(DecodeLibrary, TheStatusSaysTheLinkTypeAndACaptureCutShort) {
    const std::vector<Sent> sent = sentDatagrams();
    TempCapture file;
    writeSent(file.path, {sent[0], sent[5], sent[3]});
    // Cut inside the last record: the two before it are handed out, then
    // the end, said cut short.
    struct stat st {};
    ASSERT_EQ(stat(file.path.c_str(), &st), 0);
    ASSERT_EQ(truncate(file.path.c_str(), st.st_size - 10), 0);
    tkd_capture_options o{};
    char error[256];
    tkd_capture* c = tkd_capture_open(file.path.c_str(), &o, error, sizeof error);
    ASSERT_NE(c, nullptr) << error;
    std::vector<tkd_datagram> records;
    std::vector<Bytes> payloads;
    EXPECT_EQ(handOut(c, 8, 1000, records, payloads), 2);
    tkd_capture_status s;
    tkd_capture_get_status(c, &s);
    EXPECT_EQ(s.cut_short, 1);
    EXPECT_EQ(handOut(c, 8, 1000, records, payloads), 0);
    tkd_capture_close(c);
    ASSERT_EQ(payloads.size(), 2u);
    EXPECT_EQ(payloads[1], sent[5].payload);

    // Frames of a link type not read: open, said so, every frame passed over.
    Bytes wifi = {0xD4, 0xC3, 0xB2, 0xA1, 2, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                  0,    0,    4,    0,    105, 0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const Bytes record = {0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 1, 2, 3, 4};
        wifi.insert(wifi.end(), record.begin(), record.end());
    }
    TempCapture other;
    std::FILE* f = std::fopen(other.path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(wifi.data(), 1, wifi.size(), f);
    std::fclose(f);
    c = tkd_capture_open(other.path.c_str(), &o, error, sizeof error);
    ASSERT_NE(c, nullptr) << error;
    EXPECT_EQ(handOut(c, 8, 1000, records, payloads), 0);
    tkd_capture_get_status(c, &s);
    tkd_capture_close(c);
    EXPECT_EQ(s.link_type, 105);
    EXPECT_EQ(s.link_read, 0);
    EXPECT_EQ(s.not_udp, 3u);
    EXPECT_EQ(s.cut_short, 0);
    EXPECT_EQ(tkd_struct_size("datagram"), sizeof(tkd_datagram));
}

// ---- The same messages and records as the exports ---------------------------

// The codes GetTrCodesNew lists for the packet's compressed messages.
std::vector<int32_t> exportedCodes(const test_support::Library& full, const Bytes& packet) {
    auto getTrCodesNew = full.bind<int32_t(int32_t, const char*, char*, char*)>("GetTrCodesNew");
    test_support::FencedArea area(TICKORA_PACKET_CAPACITY, 0), scratch(TICKORA_SCRATCH_CAPACITY, 0);
    std::memcpy(area.data(), packet.data(), std::min<size_t>(packet.size(), area.size()));
    std::string text(TICKORA_CODE_TEXT_BYTES, '\0');
    test_support::StdoutCapture quiet;
    getTrCodesNew(0, area.chars(), scratch.chars(), text.data());
    quiet.take();
    std::vector<int32_t> codes;
    for (size_t at = text.find(';'); at != std::string::npos && text[at + 1];) {
        const size_t end = text.find(';', at + 1);
        if (end == std::string::npos) break;
        const std::string item = text.substr(at + 1, end - at - 1);
        codes.push_back(std::stoi(item.substr(item.find_last_of(" ") + 1)));
        at = end;
    }
    return codes;
}

TEST(DecodeLibrary, EveryPacketGivesTheMessagesAndRecordsTheExportsGive) {
    const test_support::Library full("full");
    std::vector<test_support::Packet> all;
    for (bool cm : {false, true}) {
        for (auto& p : test_support::packets(cm)) all.push_back({(cm ? "cm_" : "fo_") + p.name, p.bytes});
        for (auto& p : test_support::tickerPackets(cm)) all.push_back({(cm ? "cm_ticker_" : "ticker_") + p.name, p.bytes});
    }
    for (auto& p : test_support::spotPackets()) all.push_back({"spot_" + p.name, p.bytes});
    auto readSpotPrice = full.bind<int32_t(char*, const char*, int32_t)>("ReadSpotPrice");
    auto getTickerAndMarket =
        full.bind<int32_t(const char*, char*, int32_t, int32_t, int32_t, void*)>("GetTickerAndMarket");
    Decoder d;
    for (const test_support::Packet& p : all) {
        SCOPED_TRACE(p.name);
        Bytes packet(p.bytes.begin(), p.bytes.begin() + std::min<size_t>(p.bytes.size(), TICKORA_PACKET_CAPACITY));
        test_support::FencedArea area(TICKORA_PACKET_CAPACITY, 0), scratch(TICKORA_SCRATCH_CAPACITY, 0);
        std::memcpy(area.data(), packet.data(), packet.size());
        // The exports read the packet area's 10240 bytes: so does the decoder here.
        const Bytes whole(area.data(), area.data() + area.size());
        for (int32_t layout : {TKD_LAYOUT_FO, TKD_LAYOUT_CM}) {
            SCOPED_TRACE(layout);
            Arrays a = Arrays::large();
            ASSERT_EQ(d.decode(whole, layout, a.b, nullptr), layout);
            // Messages of compressed blocks come first, in packet order.
            std::vector<int32_t> codes;
            uint32_t mbpFromCompressed = 0, firstTicker = 0, tickerInLast = 0;
            uint32_t tickersSoFar = 0;
            for (uint32_t i = 0; i < a.b.message_count; ++i) {
                const tkd_message& m = a.b.messages[i];
                if (!m.compressed) continue;
                codes.push_back(m.tr_code);
                if (m.tr_code == 7208) mbpFromCompressed += m.records;
                if (m.tr_code == 7202) {
                    firstTicker = tickersSoFar;
                    tickerInLast = m.records;
                    tickersSoFar += m.records;
                }
            }
            if (layout == TKD_LAYOUT_FO) {
                EXPECT_EQ(codes, exportedCodes(full, packet));
            }

            // ProcessMBP's elements: the records of compressed 7208 messages.
            test_support::FencedArea table(TICKORA_TKTABLE_CAPACITY, 0xCD);
            auto process = layout == TKD_LAYOUT_CM ? full.processMbpCm : full.processMbp;
            test_support::StdoutCapture quiet;
            process(area.chars(), scratch.chars(), 7208, reinterpret_cast<TKTABLE*>(table.data()), 0, 0);
            quiet.take();
            uint16_t n;
            std::memcpy(&n, table.data(), 2);
            ASSERT_EQ(n, mbpFromCompressed);
            for (uint32_t k = 0; k < n; ++k) {
                int32_t token, ltp;
                std::memcpy(&token, table.data() + 214 * k + 4, 4);
                std::memcpy(&ltp, table.data() + 214 * k + 16, 4);
                EXPECT_EQ(token, a.b.mbp[k].token) << k;
                EXPECT_EQ(ltp, a.b.mbp[k].ltp) << k;
            }

            // GetTickerAndMarket's image: the last compressed 7202 message,
            // read in the F&O layout.
            if (layout == TKD_LAYOUT_FO) {
                test_support::FencedArea image(TICKORA_TICKER_IMAGE_CAPACITY, 0xCD);
                test_support::StdoutCapture quietToo;
                const int32_t copied = getTickerAndMarket(area.chars(), scratch.chars(), 7202, 0, 0,
                                                          image.data());
                quietToo.take();
                ASSERT_EQ(static_cast<uint32_t>(copied), tickerInLast);
                for (int32_t k = 0; k < copied; ++k) {
                    int32_t token, fill;
                    std::memcpy(&token, image.data() + 42 + 26 * k, 4);
                    std::memcpy(&fill, image.data() + 42 + 26 * k + 6, 4);
                    EXPECT_EQ(token, a.b.ticker[firstTicker + k].token) << k;
                    EXPECT_EQ(fill, a.b.ticker[firstTicker + k].fill_price) << k;
                }
            }

            // ReadSpotPrice: the spot prices of the first uncompressed block.
            // (It shows names in its own form: the prices are compared.)
            test_support::FencedArea text(TICKORA_SPOT_TEXT_CAPACITY, 0xCD);
            test_support::StdoutCapture quietSpots;
            const int32_t spots = readSpotPrice(text.chars(), area.chars(), 0);
            quietSpots.take();
            ASSERT_EQ(static_cast<uint32_t>(spots), a.b.spot_count);
            std::string prices, expected;
            for (const char* at = std::strchr(text.chars(), '='); at; at = std::strchr(at + 1, '='))
                prices += std::string(at + 1, std::strchr(at, ',') - at);
            for (uint32_t k = 0; k < a.b.spot_count; ++k) expected += std::to_string(a.b.spot[k].price) + ",";
            EXPECT_EQ(prices, expected);
        }
    }
}

}  // namespace

// ---- No file but those a user names -----------------------------------------

// A folder of its own holding a user's tickora.log, made the current
// directory while it lives.
class UsersFolder {
public:
    UsersFolder() {
        char name[] = "/tmp/tickora-users-folder-XXXXXX";
        path_ = mkdtemp(name);
        write("tickora.log", kUsersLog);
        char here[4096];
        was_ = getcwd(here, sizeof here);
        EXPECT_EQ(chdir(path_.c_str()), 0);
    }
    ~UsersFolder() {
        EXPECT_EQ(chdir(was_.c_str()), 0);
        std::system(("rm -rf '" + path_ + "'").c_str());
    }
    std::string read(const std::string& name) const {
        std::string text;
        if (std::FILE* f = std::fopen((path_ + "/" + name).c_str(), "rb")) {
            char buf[256];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
            std::fclose(f);
        }
        return text;
    }
    void write(const std::string& name, const std::string& text) const {
        std::FILE* f = std::fopen((path_ + "/" + name).c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    static constexpr const char* kUsersLog = "a user's own notes\n";

private:
    std::string path_, was_;
};

TEST(DecodeLibrary, NoEntryPointTouchesAUsersTickoraLog) {
    UsersFolder folder;
    // The decoding library: loaded with this program, used here.
    Decoder d;
    Arrays a = Arrays::large();
    d.decode(test_support::packets(false)[0].bytes, TKD_LAYOUT_AUTO, a.b, nullptr);
    // The tool, however it is run.
    for (const char* args : {"--help", "synth sample.pcap", "decode sample.pcap", "codes sample.pcap",
                             "decode missing.pcap", "nonsense"}) {
        SCOPED_TRACE(args);
        std::system((std::string(TICKORA_TOOL) + " " + args + " >/dev/null 2>&1").c_str());
        EXPECT_EQ(folder.read("tickora.log"), UsersFolder::kUsersLog);
    }
}
