// Live capture of the feed through the kernel's packet ring (libpcap over
// TPACKET_V3), as a capture tool takes it: whole blocks of frames per
// wake-up, no system call per datagram, each frame in the ring as the
// network delivered it. The groups are still joined, each on a socket of
// its own that receives none of their datagrams (it is bound to another,
// ephemeral, port), so that the network delivers them. Datagrams that
// arrive in IP fragments are put back together here (feed/link_frames.h),
// since capture readers skip fragments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "feed/link_frames.h"
#include "feed/reception.h"

struct pcap_pkthdr;

namespace tk::feed {

// The interface the groups arrive on: the one holding `interfaceAddress`
// (host order) or, when it is 0, the one the kernel routes the groups to.
// False, with the reason in `why`, when there is none or the groups route
// to different ones.
bool arrivalInterface(const std::vector<Source>& groups, uint32_t interfaceAddress,
                      std::string& name, std::string& why);

// What a ring hands its datagrams to.
class RingSink {
public:
    virtual ~RingSink() = default;
    // A frame carrying a whole datagram, `caplen` of its `length` bytes in
    // the ring; `payloadSize`: the datagram's UDP payload.
    virtual void frame(Stamp time, const uint8_t* data, size_t caplen, size_t length,
                       size_t payloadSize) = 0;
    // A datagram that came in fragments, put back together; its time is its
    // last fragment's.
    virtual void datagram(Stamp time, uint32_t source, uint32_t destination, uint16_t sourcePort,
                          uint16_t destinationPort, const uint8_t* payload, size_t size) = 0;
};

class PacketRing {
public:
    PacketRing();
    ~PacketRing();
    PacketRing(const PacketRing&) = delete;
    PacketRing& operator=(const PacketRing&) = delete;

    // Opens a capture on `device` of the datagrams to the groups and ports,
    // arriving only, with `bufferBytes` of ring, then joins the groups on
    // `interfaceAddress` (host order; 0: the kernel's choice). False with a
    // message when it cannot be had; `notPermitted` then says whether for
    // want of the privilege to capture.
    bool open(const std::string& device, const std::vector<Source>& groups,
              uint32_t interfaceAddress, uint64_t bufferBytes, std::string& error,
              bool& notPermitted);

    // Readable when the ring holds a block of frames for this process.
    int fd() const { return fd_; }
    // Hands what the ring holds, without waiting, to `sink`: at most `most`
    // frames (0: all). The number of frames taken, -1 on an error (error()).
    int dispatch(RingSink& sink, int most = 0);
    // Ends the dispatch under way after the current frame.
    void stop();
    // Frames the kernel dropped for want of room in the ring, so far.
    uint64_t drops();
    // Datagrams given up for want of a fragment so far, and those still
    // waiting for one (lost, if the capture ends now).
    uint64_t incomplete() const;
    const std::string& error() const { return error_; }

private:
    // Whether a datagram to `destination` and `port` is one of the groups'.
    bool wanted(uint32_t destination, uint16_t port) const;
    // Whether `destination` is one of the groups (a fragment's, whose port
    // only its first fragment carries).
    bool toGroup(uint32_t destination) const;
    static void onFrame(unsigned char* user, const pcap_pkthdr* h, const unsigned char* d);

    void* pcap_ = nullptr;
    int fd_ = -1;
    std::vector<int> joins_;
    std::vector<Source> groups_;
    std::unique_ptr<Reassembly> reassembly_;
    RingSink* sink_ = nullptr;
    uint32_t lastDrops_ = 0;
    uint64_t drops_ = 0;
    int taken_ = 0;
    std::string error_;
};

}  // namespace tk::feed
