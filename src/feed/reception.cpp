/*
 * Opens and reads the UDP multicast sockets the feed receives on. Sources::open makes one socket
 * per wanted group and port, sets address reuse, kernel timestamps and the drop counter, sizes its
 * receive buffer, binds it to the group address and joins the group; bufferGot_ keeps the smallest
 * buffer any socket got. Sources::wait polls the sockets and an optional extra descriptor,
 * ReceiveBatch::receive then reads up to kSize datagrams from one socket in a single recvmmsg into
 * fixed slots, and control pulls each datagram's timestamp and drop count from its control
 * messages. Sources::drops sums the kernel's drop counts, and boundUdpSocket finds a socket of
 * this process already bound to a port.
 */
#include "feed/reception.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <linux/sock_diag.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "feed/address.h"

namespace tk::feed {

// SO_RCVBUFFORCE may exceed the system cap but needs privilege; when it fails, SO_RCVBUF is tried,
// which the kernel caps without an error.
uint64_t setReceiveBuffer(int fd, uint64_t bytes) {
    const int asked = static_cast<int>(bytes);
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &asked, sizeof asked) != 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &asked, sizeof asked);
    // The kernel books twice the size asked for, for its own overhead, and
    // reports that.
    int got = 0;
    socklen_t length = sizeof got;
    getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &got, &length);
    // Halved to compare with the size asked: a reported 16777216 returns 8388608.
    return static_cast<uint64_t>(got) / 2;
}

std::string receiveBufferCapped(uint64_t got, uint64_t asked) {
    const std::string a = std::to_string(asked);
    return "the kernel caps the receive buffer at " + std::to_string(got) + " bytes (" + a +
           " asked for); `sysctl -w net.core.rmem_max=" + a + "` raises the cap";
}

bool kernelDrops(int fd, uint64_t& drops) {
    uint32_t info[SK_MEMINFO_VARS] = {};
    socklen_t length = sizeof info;
    // A shorter array from the kernel does not reach the drop count, so no count is given.
    if (getsockopt(fd, SOL_SOCKET, SO_MEMINFO, info, &length) != 0 ||
        length <= SK_MEMINFO_DROPS * sizeof info[0])
        return false;
    drops = info[SK_MEMINFO_DROPS];
    return true;
}

int boundUdpSocket(uint16_t port) {
    // Walks this process's open descriptors; -1 when the directory cannot be opened or no socket
    // matches.
    DIR* d = opendir("/proc/self/fd");
    if (!d) return -1;
    int found = -1;
    while (dirent* e = readdir(d)) {
        char* end = nullptr;
        const long fd = std::strtol(e->d_name, &end, 10);
        // Skips names that are not whole numbers (such as "." and "..") and the directory's own
        // descriptor.
        if (*end != '\0' || fd < 0 || fd == dirfd(d)) continue;
        struct stat st {};
        int type = 0;
        socklen_t typeLength = sizeof type;
        sockaddr_in a{};
        socklen_t aLength = sizeof a;
        // A match must be a socket, of datagram type, IPv4 and bound to `port`; the first match in
        // directory order is returned.
        if (fstat(static_cast<int>(fd), &st) != 0 || !S_ISSOCK(st.st_mode) ||
            getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0 ||
            type != SOCK_DGRAM ||
            getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&a), &aLength) != 0 ||
            a.sin_family != AF_INET || ntohs(a.sin_port) != port)
            continue;
        found = static_cast<int>(fd);
        break;
    }
    closedir(d);
    return found;
}

bool joinGroup(int fd, uint32_t group, uint16_t port, uint32_t interfaceAddress,
               std::string& error) {
    ip_mreq join{};
    join.imr_multiaddr.s_addr = htonl(group);
    join.imr_interface.s_addr = htonl(interfaceAddress);
    if (setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) == 0) return true;
    const std::string where = addressText(group) + ":" + std::to_string(port);
    // The kernel's "No such device" means no interface to join on: none
    // holds the address given, or none is routed the group.
    if (errno == ENODEV)
        error = "cannot join " + where + ": " +
                (interfaceAddress != 0
                     ? "no interface here holds " + addressText(interfaceAddress)
                     : std::string("no interface to join it on (no route to the group)"));
    else
        error = "cannot join " + where + ": " + std::strerror(errno);
    return false;
}

Sources::~Sources() {
    // Also closes sockets that open pushed before a later step failed.
    for (const Source& s : sources_)
        if (s.fd >= 0) close(s.fd);
}

bool Sources::open(const std::vector<Source>& wanted, uint32_t interfaceAddress, uint64_t rcvbuf,
                   std::string& error) {
    for (const Source& w : wanted) {
        const std::string where = addressText(w.group) + ":" + std::to_string(w.port);
        const auto failed = [&](const std::string& what) {
            error = what + " " + where + ": " + std::strerror(errno);
            return false;
        };
        Source s = w;
        // The socket is recorded right after it is made so the destructor closes it even when a
        // later step fails.
        s.fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
        if (s.fd < 0) return failed("cannot make a socket for");
        sources_.push_back(s);
        const int on = 1;
        // Address reuse lets other receivers of the group (another reader,
        // the library's own socket) share the port.
        if (setsockopt(s.fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
            setsockopt(s.fd, SOL_SOCKET, SO_TIMESTAMP, &on, sizeof on) != 0 ||
            setsockopt(s.fd, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on) != 0)
            return failed("cannot set the socket options for");
        const uint64_t got = setReceiveBuffer(s.fd, rcvbuf);
        // Keeps the smallest buffer any socket got, 0 meaning none yet.
        if (bufferGot_ == 0 || got < bufferGot_) bufferGot_ = got;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        // Binding to the group address rather than any address makes the socket receive only that
        // group's datagrams on the port.
        a.sin_addr.s_addr = htonl(s.group);
        a.sin_port = htons(s.port);
        if (bind(s.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            return failed("cannot bind to");
        // joinGroup writes its own message into `error`.
        if (!joinGroup(s.fd, s.group, s.port, interfaceAddress, error)) return false;
    }
    return true;
}

uint64_t Sources::drops() const {
    uint64_t total = 0;
    for (const Source& s : sources_) {
        uint64_t d = 0;
        // A socket whose count cannot be read adds nothing.
        if (kernelDrops(s.fd, d)) total += d;
    }
    return total;
}

bool Sources::wait(int timeoutMs, int extraFd) {
    std::vector<pollfd> polled;
    for (const Source& s : sources_) polled.push_back({s.fd, POLLIN, 0});
    if (extraFd >= 0) polled.push_back({extraFd, POLLIN, 0});
    // False on timeout or error; otherwise true only when the extra descriptor has an event, so a
    // ready source alone gives false and the caller reads the sources after each wait.
    if (poll(polled.data(), polled.size(), timeoutMs) <= 0) return false;
    return extraFd >= 0 && polled.back().revents != 0;
}

// One block of kSize slots, each holding headroom, up to kPayload bytes of datagram, then
// tailroom.
ReceiveBatch::ReceiveBatch(size_t headroom, size_t tailroom)
    : headroom_(headroom), slot_(headroom + kPayload + tailroom),
      data_(new uint8_t[kSize * slot_]) {}

int ReceiveBatch::receive(Source& s, unsigned most) {
    // Never more than the kSize slots there are.
    most = most < kSize ? most : kSize;
    for (unsigned i = 0; i < most; ++i) {
        iov_[i] = {payload(i), kPayload};
        // Each header is reset on every call because recvmmsg overwrites the name and control
        // lengths it was given.
        msgs_[i].msg_hdr = {};
        msgs_[i].msg_hdr.msg_name = &from_[i];
        msgs_[i].msg_hdr.msg_namelen = sizeof from_[i];
        msgs_[i].msg_hdr.msg_iov = &iov_[i];
        msgs_[i].msg_hdr.msg_iovlen = 1;
        msgs_[i].msg_hdr.msg_control = control_[i].bytes;
        msgs_[i].msg_hdr.msg_controllen = sizeof control_[i].bytes;
    }
    // MSG_DONTWAIT makes an empty socket return EAGAIN, reported as 0 like EINTR; other errors
    // give -1, and the batch's source and count change only on success.
    const int n = recvmmsg(s.fd, msgs_, most, MSG_DONTWAIT, nullptr);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
    source_ = &s;
    count_ = static_cast<unsigned>(n);
    return n;
}

void ReceiveBatch::control(unsigned i, int64_t& seconds, uint32_t& micros, bool& hasOverflow,
                           uint32_t& overflow) {
    // `overflow` is left untouched when no drop count came; `hasOverflow` says whether it was set.
    hasOverflow = false;
    seconds = 0;
    micros = 0;
    msghdr& h = msgs_[i].msg_hdr;
    for (cmsghdr* c = CMSG_FIRSTHDR(&h); c; c = CMSG_NXTHDR(&h, c)) {
        if (c->cmsg_level != SOL_SOCKET) continue;
        if (c->cmsg_type == SCM_TIMESTAMP) {
            timeval tv;
            std::memcpy(&tv, CMSG_DATA(c), sizeof tv);
            seconds = tv.tv_sec;
            micros = static_cast<uint32_t>(tv.tv_usec);
        } else if (c->cmsg_type == SO_RXQ_OVFL) {
            std::memcpy(&overflow, CMSG_DATA(c), sizeof overflow);
            hasOverflow = true;
        }
    }
    // A zero second count means no timestamp came with the datagram.
    if (seconds == 0) {  // no stamp came with it: the time now
        timeval tv{};
        gettimeofday(&tv, nullptr);
        seconds = tv.tv_sec;
        micros = static_cast<uint32_t>(tv.tv_usec);
    }
}

}  // namespace tk::feed
