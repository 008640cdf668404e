// The capture seam: the writer's frames (Ethernet, IPv4 and UDP headers with
// their checksums, the group's MAC address; frames as delivered, written
// as they are) read back by libpcap and by the reader; the reader over
// every link type it knows, VLAN tags and pcapng.
#include "feed/address.h"
#include "feed/capture_reader.h"
#include "feed/capture_writer.h"

#include <gtest/gtest.h>
#include <pcap/pcap.h>
#include <zlib.h>

#include <algorithm>
#include <stdexcept>

#include "tools/tool_support.h"

namespace {

using namespace test_support;
using namespace test_support::tool;

struct Sent {
    double time;
    uint32_t source, destination;
    uint16_t sourcePort, destinationPort;
    Bytes payload;
};

uint32_t sum16(const uint8_t* p, size_t n, uint32_t sum = 0) {
    for (; n > 1; p += 2, n -= 2) sum += uint32_t(p[0] << 8 | p[1]);
    if (n) sum += uint32_t(p[0] << 8);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return sum;
}

// Pcap, or pcapng by the name's ending in any case.
TEST(Capture, WrittenDatagramsReadBackWithValidHeaders) {
    for (const char* name : {"w.pcap", "w.PCAPNG"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        const std::string path = dir.file(name);
        Bytes big(65507);
        for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
        const std::vector<Sent> sent = {
            {1700000000.000001, 0xC0000201, 0xEF810203, 5000, 62625, {1, 2, 3}},
            {1700000000.999999, 0x0A000001, 0xE0000001, 1, 65535, {}},
            {1700000001.5, 0x7F000001, 0x0A000002, 40000, 7, Bytes(1400, 0xAB)},
            {1700000002.25, 0xC0000201, 0xEF010203, 5000, 62625, big},
        };
        {
            tk::feed::CaptureWriter w;
            std::string error;
            ASSERT_TRUE(w.open(path, error)) << error;
            for (const Sent& s : sent)
                w.write(s.time, s.source, s.destination, s.sourcePort, s.destinationPort,
                        s.payload.data(), s.payload.size());
            ASSERT_TRUE(w.close());
        }
        // The frames as libpcap reads them.
        char message[PCAP_ERRBUF_SIZE];
        pcap_t* p = pcap_open_offline(path.c_str(), message);
        ASSERT_NE(p, nullptr) << message;
        EXPECT_EQ(pcap_datalink(p), DLT_EN10MB);
        pcap_pkthdr* h;
        const u_char* f;
        for (const Sent& s : sent) {
            ASSERT_EQ(pcap_next_ex(p, &h, &f), 1);
            ASSERT_EQ(h->caplen, 42 + s.payload.size());
            EXPECT_EQ(h->len, h->caplen);
            EXPECT_EQ(h->ts.tv_sec * 1000000LL + h->ts.tv_usec,
                      static_cast<long long>(s.time * 1e6 + 0.5));
            const bool group = s.destination >> 28 == 0xE;
            const Bytes mac(f, f + 6);
            if (group)
                EXPECT_EQ(mac, (Bytes{0x01, 0x00, 0x5E, uint8_t(s.destination >> 16 & 0x7F),
                                      uint8_t(s.destination >> 8), uint8_t(s.destination)}));
            else
                EXPECT_EQ(mac[0] & 1, 0);  // a unicast address
            EXPECT_EQ(f[12] << 8 | f[13], 0x0800);
            const uint8_t* ip = f + 14;
            EXPECT_EQ(ip[0], 0x45);
            EXPECT_EQ(ip[2] << 8 | ip[3], 28 + static_cast<int>(s.payload.size()));
            EXPECT_EQ(ip[9], 17);
            EXPECT_EQ(sum16(ip, 20), 0xFFFFu);  // header checksum
            const uint8_t* udp = ip + 20;
            const size_t udpLength = size_t(udp[4] << 8 | udp[5]);
            EXPECT_EQ(udpLength, 8 + s.payload.size());
            const uint32_t pseudo = sum16(ip + 12, 8) + 17 + uint32_t(udpLength);
            EXPECT_EQ(sum16(udp, udpLength, pseudo), 0xFFFFu);  // UDP checksum
        }
        EXPECT_EQ(pcap_next_ex(p, &h, &f), PCAP_ERROR_BREAK);
        pcap_close(p);

        // The same datagrams through the reader.
        tk::feed::CaptureReader r;
        std::string error;
        ASSERT_TRUE(r.open(path, error)) << error;
        tk::feed::Datagram d{};
        for (const Sent& s : sent) {
            ASSERT_TRUE(r.next(d));
            EXPECT_NEAR(d.time, s.time, 5e-7);
            EXPECT_EQ(d.source, s.source);
            EXPECT_EQ(d.destination, s.destination);
            EXPECT_EQ(d.sourcePort, s.sourcePort);
            EXPECT_EQ(d.destinationPort, s.destinationPort);
            EXPECT_EQ(Bytes(d.payload, d.payload + d.size), s.payload);
        }
        EXPECT_FALSE(r.next(d));
        EXPECT_FALSE(r.cutShort());
        EXPECT_EQ(r.skipped().total(), 0u);
        EXPECT_EQ(r.position(), r.fileSize());
        EXPECT_EQ(r.fileSize(), readFile(path).size());
        const bool pcap = std::string(name) == "w.pcap";  // first bytes, little-endian machine
        EXPECT_EQ(readFile(path).compare(0, 4, pcap ? "\xD4\xC3\xB2\xA1" : "\x0A\x0D\x0D\x0A"), 0);
    }
}

// A file a failed write left ending inside a record is cut back to its last
// whole record, wherever the cut fell; a datagram's drop count (pcapng) and
// a payload laid out in place change nothing of that.
TEST(Capture, FramesAsDeliveredAndFramesWithoutAChecksumReadBack) {
    // A frame from the wire (its own bytes, a length beyond what was
    // captured, a drop count before it), then a made-up one with no UDP
    // checksum: each written as it is, each read back by libpcap and by
    // the reader.
    Bytes wire(14 + 20 + 8 + 5, 0);
    wire[12] = 0x08;
    const uint8_t ip[20] = {0x45, 0, 0, 33, 0x12, 0x34, 0x40, 0, 1, 17, 0, 0,
                            127, 0, 0, 1, 239, 1, 2, 3};
    std::copy(ip, ip + 20, wire.begin() + 14);
    const uint8_t udp[13] = {0x13, 0x88, 0xF4, 0xA1, 0, 13, 0xAB, 0xCD, 'h', 'e', 'l', 'l', 'o'};
    std::copy(udp, udp + 13, wire.begin() + 34);
    const Bytes payload = {9, 8, 7};
    for (const char* name : {"f.pcap", "f.pcapng"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        const std::string path = dir.file(name);
        {
            tk::feed::CaptureWriter w;
            std::string error;
            ASSERT_TRUE(w.open(path, error)) << error;
            w.writeFrame({1700000000, 250}, wire.data(), wire.size(), wire.size(), 7);
            w.writeFrame({1700000001, 999999}, wire.data(), wire.size() - 2, wire.size());
            w.udpChecksum(false);
            w.write({1700000002, 5}, 0x7F000001, 0xEF010203, 5000, 62625, payload.data(),
                    payload.size());
            ASSERT_TRUE(w.close());
        }
        char message[PCAP_ERRBUF_SIZE];
        pcap_t* p = pcap_open_offline(path.c_str(), message);
        ASSERT_NE(p, nullptr) << message;
        pcap_pkthdr* h;
        const u_char* f;
        ASSERT_EQ(pcap_next_ex(p, &h, &f), 1);
        EXPECT_EQ(Bytes(f, f + h->caplen), wire);
        EXPECT_EQ(h->len, wire.size());
        EXPECT_EQ(h->ts.tv_sec, 1700000000);
        EXPECT_EQ(h->ts.tv_usec, 250);
        ASSERT_EQ(pcap_next_ex(p, &h, &f), 1);
        EXPECT_EQ(Bytes(f, f + h->caplen), Bytes(wire.begin(), wire.end() - 2));
        EXPECT_EQ(h->len, wire.size());
        EXPECT_EQ(h->ts.tv_usec, 999999);
        ASSERT_EQ(pcap_next_ex(p, &h, &f), 1);
        ASSERT_EQ(h->caplen, 42u + payload.size());
        EXPECT_EQ(f[40], 0);  // the UDP checksum: not computed
        EXPECT_EQ(f[41], 0);
        EXPECT_EQ(sum16(f + 14, 20), 0xFFFFu) << "the IPv4 header's checksum";
        EXPECT_EQ(pcap_next_ex(p, &h, &f), PCAP_ERROR_BREAK);
        pcap_close(p);

        // The reader: the whole frames, the cut one passed over.
        tk::feed::CaptureReader r;
        std::string error;
        ASSERT_TRUE(r.open(path, error)) << error;
        tk::feed::Datagram d{};
        ASSERT_TRUE(r.next(d));
        EXPECT_EQ(Bytes(d.payload, d.payload + d.size), Bytes(udp + 8, udp + 13));
        EXPECT_EQ(d.destination, 0xEF010203u);
        EXPECT_EQ(d.sourcePort, 5000);
        ASSERT_TRUE(r.next(d));
        EXPECT_EQ(Bytes(d.payload, d.payload + d.size), payload);
        EXPECT_FALSE(r.next(d));
        EXPECT_EQ(r.skipped().truncated, 1u);
    }
}

TEST(Capture, FilesCutInsideARecordKeepTheirWholeRecords) {
    for (const char* name : {"k.pcap", "k.pcapng"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        const std::string path = dir.file(name);
        std::vector<size_t> ends;  // where each record ends
        {
            tk::feed::CaptureWriter w;
            std::string error;
            ASSERT_TRUE(w.open(path, error)) << error;
            ends.push_back(w.bytes());
            for (size_t i = 0; i < 3; ++i) {
                Bytes room(tk::feed::CaptureWriter::kHeadroom + 100 + i + tk::feed::CaptureWriter::kTailroom);
                uint8_t* payload = room.data() + tk::feed::CaptureWriter::kHeadroom;
                std::fill(payload, payload + 100 + i, uint8_t(i + 1));
                w.writeInPlace({1700000000, uint32_t(i)}, 0xC0000201, 0xEF010203, 5000, 62625,
                               payload, 100 + i, i);
                ends.push_back(w.bytes());
            }
            ASSERT_TRUE(w.close());
        }
        const std::string whole = readFile(path);
        ASSERT_EQ(whole.size(), ends.back());
        for (size_t cut : {ends[2] + 3, ends[2] + 20, ends[3] - 1, ends[2]}) {
            writeFile(path, whole.substr(0, cut));
            uint64_t records = 0;
            std::string error;
            ASSERT_TRUE(tk::feed::keepWholeRecords(path, records, error)) << error;
            EXPECT_EQ(records, 2u) << "cut at " << cut;
            EXPECT_EQ(readFile(path), whole.substr(0, ends[2])) << "cut at " << cut;
            tk::feed::CaptureReader r;
            ASSERT_TRUE(r.open(path, error)) << error;
            tk::feed::Datagram d{};
            for (size_t i = 0; i < 2; ++i) {
                ASSERT_TRUE(r.next(d));
                EXPECT_EQ(Bytes(d.payload, d.payload + d.size), Bytes(100 + i, uint8_t(i + 1)));
            }
            EXPECT_FALSE(r.next(d));
            EXPECT_FALSE(r.cutShort());
        }
    }
}

// Linux cooked headers: v1 (16 bytes, protocol last), v2 (20 bytes,
// protocol first).
Bytes sll(uint16_t protocol, const Bytes& ip) {
    Bytes f = {0, 2, 0, 1, 0, 6, 2, 0, 0, 0, 0, 1, 0, 0};
    putBe16(f, protocol);
    f.insert(f.end(), ip.begin(), ip.end());
    return f;
}
Bytes sll2(uint16_t protocol, const Bytes& ip) {
    Bytes f;
    putBe16(f, protocol);
    f.insert(f.end(), {0, 0, 0, 0, 0, 1, 0, 1, 2, 6, 2, 0, 0, 0, 0, 1, 0, 0});
    f.insert(f.end(), ip.begin(), ip.end());
    return f;
}
Bytes cut(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + static_cast<long>(n)); }
Bytes vlan(int tags, const Bytes& ip) {
    Bytes f = {0x01, 0x00, 0x5E, 0x01, 0x02, 0x03, 0x02, 0, 0, 0, 0, 1};
    for (int t = 0; t < tags; ++t) {
        putBe16(f, t == 0 && tags == 2 ? 0x88A8 : 0x8100);
        putBe16(f, 100 + t);
    }
    putBe16(f, 0x0800);
    f.insert(f.end(), ip.begin(), ip.end());
    return f;
}

TEST(Capture, ReaderKnowsEveryLinkTypeItReads) {
    const Bytes payload = {'2', 0, 0, 0, 9, 8, 7};
    const Bytes ip = ipv4Udp({}, payload);
    Udp icmp;
    icmp.protocol = 1;
    const struct {
        const char* name;
        int linkType;
        Bytes good, other;  // a datagram, and a frame of another protocol
        size_t otherAs;     // 0: not UDP, 1: truncated
    } cases[] = {
        {"ethernet", DLT_EN10MB, ethernet(0x0800, ip), ethernet(0x86DD, ip), 0},
        {"one VLAN tag", DLT_EN10MB, vlan(1, ip), cut(vlan(1, ip), 16), 1},
        {"two VLAN tags", DLT_EN10MB, vlan(2, ip), vlan(3, ip), 0},
        {"cooked v1", DLT_LINUX_SLL, sll(0x0800, ip), sll(0x0806, ip), 0},
        {"cooked v2", DLT_LINUX_SLL2, sll2(0x0800, ip), cut(sll2(0x0800, ip), 19), 1},
        {"raw IP", DLT_RAW, ip, cut(ip, 12), 1},
        {"IPv4", DLT_IPV4, ip, ipv4Udp(icmp, payload), 0},
        {"another link type", DLT_IEEE802_11, ip, ip, 0},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("link.pcap");
        {
            RawCapture raw(path, c.linkType);
            raw.add(c.other);
            raw.add(c.good, 1700000000.5);
        }
        tk::feed::CaptureReader r;
        std::string error;
        ASSERT_TRUE(r.open(path, error)) << error;
        tk::feed::Datagram d{};
        const bool known = c.linkType != DLT_IEEE802_11;
        ASSERT_EQ(r.next(d), known);
        if (known) {
            EXPECT_EQ(d.destination, 0xEF010203u);
            EXPECT_EQ(d.destinationPort, 62625);
            EXPECT_EQ(Bytes(d.payload, d.payload + d.size), payload);
            EXPECT_FALSE(r.next(d));
        }
        EXPECT_EQ(r.skipped().notUdp, known ? 1 - c.otherAs : 2);
        EXPECT_EQ(r.skipped().truncated, known ? c.otherAs : 0);
    }
}

void le16(Bytes& b, uint16_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); }
void le32(Bytes& b, uint32_t v) { le16(b, uint16_t(v)), le16(b, uint16_t(v >> 16)); }

// A pcapng file, by hand: section header, one Ethernet interface, then an
// enhanced packet block per frame.
std::string pcapng(const std::vector<Bytes>& frames) {
    Bytes b;
    le32(b, 0x0A0D0D0A), le32(b, 28), le32(b, 0x1A2B3C4D), le16(b, 1), le16(b, 0);
    le32(b, 0xFFFFFFFF), le32(b, 0xFFFFFFFF), le32(b, 28);
    le32(b, 1), le32(b, 20), le16(b, 1), le16(b, 0), le32(b, 65535), le32(b, 20);
    uint64_t micros = 1700000000000000;
    for (const Bytes& f : frames) {
        const uint32_t padded = uint32_t((f.size() + 3) / 4 * 4), total = 32 + padded;
        micros += 1500;
        le32(b, 6), le32(b, total), le32(b, 0), le32(b, uint32_t(micros >> 32)),
            le32(b, uint32_t(micros));
        le32(b, uint32_t(f.size())), le32(b, uint32_t(f.size()));
        b.insert(b.end(), f.begin(), f.end());
        b.resize(b.size() + padded - f.size(), 0);
        le32(b, total);
    }
    return std::string(b.begin(), b.end());
}

TEST(Capture, ReaderReadsPcapng) {
    TempDir dir;
    const std::string path = dir.file("c.pcapng");
    Udp other;
    other.destination = 0xEF010204;
    writeFile(path, pcapng({ethernet(0x0800, ipv4Udp({}, {1, 2})), ethernet(0x0806, Bytes(28, 0)),
                            ethernet(0x0800, ipv4Udp(other, {3})),
                            ethernet(0x0800, ipv4Udp({}, {4, 5, 6}))}));
    tk::feed::CaptureReader r;
    std::string error;
    ASSERT_TRUE(r.open(path, error)) << error;
    r.filter(0xEF010203, 62625);
    tk::feed::Datagram d{};
    ASSERT_TRUE(r.next(d));
    EXPECT_EQ(Bytes(d.payload, d.payload + d.size), (Bytes{1, 2}));
    EXPECT_NEAR(d.time, 1700000000.0015, 5e-7);
    ASSERT_TRUE(r.next(d));
    EXPECT_EQ(Bytes(d.payload, d.payload + d.size), (Bytes{4, 5, 6}));
    EXPECT_NEAR(d.time, 1700000000.006, 5e-7);
    EXPECT_FALSE(r.next(d));
    EXPECT_EQ(r.skipped().notUdp, 1u);
    EXPECT_EQ(r.skipped().otherGroup, 1u);
    EXPECT_FALSE(r.cutShort());

    // Cut inside the last block: the datagram before it is still read.
    writeFile(path, readFile(path).substr(0, readFile(path).size() - 6));
    ASSERT_TRUE(r.open(path, error));
    int read = 0;
    while (r.next(d)) ++read;
    EXPECT_EQ(read, 1);
    EXPECT_TRUE(r.cutShort());
}

// The datagrams of a capture, read whole.
std::vector<Bytes> datagramsOf(const std::string& path, bool* cutShort = nullptr) {
    tk::feed::CaptureReader r;
    std::string error;
    if (!r.open(path, error)) throw std::runtime_error(error);
    std::vector<Bytes> got;
    tk::feed::Datagram d{};
    while (r.next(d)) got.emplace_back(d.payload, d.payload + d.size);
    if (cutShort) *cutShort = r.cutShort();
    return got;
}

// Gzipped, a capture gives the same datagrams, inflated as they are read
// (the file's bytes taken in a piece at a time, all of them at the end);
// a gzip stream cut short is a capture cut short, even where the cut
// falls between two records.
TEST(Capture, ReaderReadsGzippedCapturesAsTheyStream) {
    TempDir dir;
    const std::string plain = dir.file("c.pcapng"), gzipped = dir.file("c.pcapng.gz");
    {
        tk::feed::CaptureWriter w;
        std::string error;
        ASSERT_TRUE(w.open(plain, error));
        uint32_t state = 7;
        for (int i = 0; i < 3000; ++i) {
            Bytes p(100 + i % 900);
            for (uint8_t& b : p) b = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 24);
            w.write(1700000000.0 + i * 0.001, 0xC0000201, 0xEF010203, 5000, 62625, p.data(), p.size());
        }
        ASSERT_TRUE(w.close());
    }
    writeGzip(gzipped, readFile(plain));
    const std::vector<Bytes> expected = datagramsOf(plain);
    ASSERT_EQ(expected.size(), 3000u);

    tk::feed::CaptureReader r;
    std::string error;
    ASSERT_TRUE(r.open(gzipped, error)) << error;
    const uint64_t size = readFile(gzipped).size();
    EXPECT_EQ(r.fileSize(), size);
    tk::feed::Datagram d{};
    size_t n = 0;
    uint64_t firstPosition = 0;
    while (r.next(d)) {
        ASSERT_LT(n, expected.size());
        EXPECT_EQ(Bytes(d.payload, d.payload + d.size), expected[n]) << n;
        if (n++ == 0) firstPosition = r.position();
    }
    EXPECT_EQ(n, expected.size());
    EXPECT_FALSE(r.cutShort());
    EXPECT_LT(firstPosition, size / 4);  // not read whole at the start
    EXPECT_EQ(r.position(), size);

    // Cut anywhere in the stream: a first part of the datagrams (all of them
    // when only the stream's closing check is cut), and cut short.
    const std::string bytes = readFile(gzipped);
    writeFile(dir.file("cut.gz"), bytes.substr(0, 30));  // inside the file header
    EXPECT_FALSE(r.open(dir.file("cut.gz"), error));
    EXPECT_EQ(error, dir.file("cut.gz") +
                         ": not a capture that can be read (error reading dump file: "
                         "Input/output error)");
    for (const size_t keep : {size_t{2000}, bytes.size() / 3, bytes.size() - 200, bytes.size() - 1}) {
        SCOPED_TRACE(keep);
        writeFile(dir.file("cut.gz"), bytes.substr(0, keep));
        bool cutShort = false;
        const std::vector<Bytes> got = datagramsOf(dir.file("cut.gz"), &cutShort);
        EXPECT_TRUE(cutShort);
        EXPECT_LE(got.size(), expected.size());
        if (keep < bytes.size() - 100) {
            EXPECT_LT(got.size(), expected.size());
        }
        EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin()));
    }
    // Cut just behind a whole record: the stream is flushed there, so
    // what is kept inflates to whole records, and only zlib knows the
    // stream did not end.
    const std::string raw = readFile(plain);
    const size_t firstRecordEnd = 48 + 28 + 42 + expected[0].size() + 3 + 4;  // headers, padding
    gzFile gz = gzopen(dir.file("flushed.gz").c_str(), "wb");
    ASSERT_NE(gz, nullptr);
    gzwrite(gz, raw.data(), static_cast<unsigned>(firstRecordEnd));
    gzflush(gz, Z_FULL_FLUSH);
    const z_off_t at = gzoffset(gz);
    gzwrite(gz, raw.data() + firstRecordEnd, static_cast<unsigned>(raw.size() - firstRecordEnd));
    gzclose(gz);
    writeFile(dir.file("flushed.gz"), readFile(dir.file("flushed.gz")).substr(0, static_cast<size_t>(at)));
    bool cutShort = false;
    const std::vector<Bytes> first = datagramsOf(dir.file("flushed.gz"), &cutShort);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0], expected[0]);
    EXPECT_TRUE(cutShort);
}

TEST(Capture, AddressesInDottedForm) {
    uint32_t a = 0;
    EXPECT_TRUE(tk::feed::parseAddress("239.1.2.3", a));
    EXPECT_EQ(a, 0xEF010203u);
    EXPECT_EQ(tk::feed::addressText(a), "239.1.2.3");
    for (const char* bad : {"", "239.1.2", "239.1.2.256", "a.b.c.d", "239.1.2.3 "})
        EXPECT_FALSE(tk::feed::parseAddress(bad, a)) << bad;
}

}  // namespace
