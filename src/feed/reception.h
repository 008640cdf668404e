// Live reception of the feed: a UDP socket per group and port, bound to the
// group's address and joined to it, with a large receive buffer; datagrams
// taken in batches (recvmmsg) with the kernel's receive times and its drop
// counters. Used by the decoding library's live reader and the tool's
// recorder, so every live reader receives, and counts drops, the same way.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tk::feed {

// Asks for `bytes` of receive buffer (at most INT32_MAX / 2): beyond the
// kernel's cap when the process may (with CAP_NET_ADMIN), else up to the
// cap. Returns the size the socket got.
uint64_t setReceiveBuffer(int fd, uint64_t bytes);
// The note for a buffer the kernel capped below the size asked for, naming
// the setting that raises the cap.
std::string receiveBufferCapped(uint64_t got, uint64_t asked);

// Datagrams dropped on `fd`'s receive path since the socket was made, from
// the socket's own counter (SO_MEMINFO); false when it cannot be read.
bool kernelDrops(int fd, uint64_t& drops);

// The descriptor of this process's UDP socket bound to `port`, found among
// its open descriptors (/proc/self/fd); -1 when there is none.
int boundUdpSocket(uint16_t port);

// Joins `group` on the socket `fd`, on the interface holding
// `interfaceAddress` (host order; 0: the kernel's choice). False with a
// message naming the group and `port` when it cannot.
bool joinGroup(int fd, uint32_t group, uint16_t port, uint32_t interfaceAddress,
               std::string& error);

// One group and port and its socket.
struct Source {
    uint32_t group;  // host order
    uint16_t port;
    int fd = -1;
    uint32_t lastOverflow = 0;  // the drop counter its latest datagram carried
};

// The sockets of a set of sources, closed with it.
class Sources {
public:
    Sources() = default;
    ~Sources();
    Sources(const Sources&) = delete;
    Sources& operator=(const Sources&) = delete;

    // Opens a socket per group and port, joined on `interfaceAddress` (host
    // order; 0: the kernel's choice), asking for `rcvbuf` bytes of receive
    // buffer. False with a message naming the group and port when one
    // cannot be made, bound or joined.
    bool open(const std::vector<Source>& wanted, uint32_t interfaceAddress, uint64_t rcvbuf,
              std::string& error);

    std::vector<Source>& list() { return sources_; }
    const std::vector<Source>& list() const { return sources_; }
    // The receive buffer the smallest socket got.
    uint64_t bufferGot() const { return bufferGot_; }

    // Datagrams the kernel dropped on all the sockets so far.
    uint64_t drops() const;

    // Waits at most `timeoutMs` (0: not at all, -1: without end) until a
    // socket has a datagram queued or `extraFd` (when not -1) is readable.
    // True when `extraFd` is.
    bool wait(int timeoutMs, int extraFd = -1);

private:
    std::vector<Source> sources_;
    uint64_t bufferGot_ = 0;
};

// Room for one recvmmsg call: a slot per datagram large enough for any UDP
// payload over IPv4 (65,507 bytes), so none is ever cut, with `headroom`
// bytes before it and `tailroom` after (where a capture writer lays its
// frame out), its sender's address and its control messages (time stamp,
// drop counter). The slots are left uninitialised: only the pages
// datagrams touch come into memory.
class ReceiveBatch {
public:
    static constexpr unsigned kSize = 64;
    static constexpr size_t kPayload = 65536;

    explicit ReceiveBatch(size_t headroom = 0, size_t tailroom = 0);

    // Receives what `s` has queued, without waiting: the number of
    // datagrams, 0 when none, -1 on an error other than none queued.
    int receive(Source& s, unsigned most = kSize);

    Source& source() const { return *source_; }
    unsigned count() const { return count_; }
    uint8_t* payload(unsigned i) { return data_.get() + i * slot_ + headroom_; }
    size_t size(unsigned i) const { return msgs_[i].msg_len; }
    const sockaddr_in& from(unsigned i) const { return from_[i]; }
    // The kernel's receive time (seconds, microseconds; the time now when
    // the datagram came without one), and its drop counter when the
    // datagram carries it (only once it has dropped any).
    void control(unsigned i, int64_t& seconds, uint32_t& micros, bool& hasOverflow,
                 uint32_t& overflow);

private:
    size_t headroom_, slot_;
    std::unique_ptr<uint8_t[]> data_;
    mmsghdr msgs_[kSize];
    iovec iov_[kSize];
    sockaddr_in from_[kSize];
    struct Control {
        alignas(cmsghdr) char bytes[CMSG_SPACE(sizeof(timeval)) + CMSG_SPACE(sizeof(uint32_t))];
    } control_[kSize];
    Source* source_ = nullptr;
    unsigned count_ = 0;
};

}  // namespace tk::feed
