// recvData and recvData2: multicast reception through the socket seam, and
// the test mode that serves the library's test packet.
#include "exports/net/receivers.h"

#include <atomic>
#include <cstring>
#include <thread>

#include "trace/console.h"
#include "exports/net/test_packet.h"
#include "exports/net/socket.h"
#include "tickora/tickora.h"

namespace tk {
namespace {

constexpr Print A = Print::Always;
constexpr Print D = Print::Debug;

constexpr TraceLine kEntry{D, " in rcvData >%i ->%s"};
constexpr TraceLine kEntry2{D, " in rcvData 2>%i ->%s"};
constexpr TraceLine kTestMode{A, "in debugtest %c"};
constexpr TraceLine kTestMode2{D, "in debugtest %c"};
constexpr TraceLine kReceiving{D, "Receiving datagrams...\n"};
constexpr TraceLine kReceiveError{A, "recvfrom <*ERROR*> RET %d"};
constexpr TraceLine kReceiveResult{A, "recvfrom RET %d"};

// A socket joined to `group` on `port`, set up step by step; a step that
// fails prints its line and set-up goes on. Each option is passed at the
// width the platform reads (the address reuse flag as a 32-bit value, which
// POSIX systems require), so a well-formed set-up prints nothing.
sock::Handle openReceiveSocket(int32_t port, const char* group) {
    sock::startup();
    const sock::Handle s = sock::udpSocket();
    const int32_t reuse = 1;
    if (sock::setOption(s, sock::kSocketLevel, sock::kReuseAddress, &reuse, sizeof reuse) != 0)
        say("setsockopt 1\n");
    if (sock::bindAny(s, static_cast<uint16_t>(port)) != 0) say("bind\n");
    const uint32_t membership[2] = {sock::address(group ? group : ""), 0};  // any interface
    if (sock::setOption(s, sock::kIpLevel, sock::kAddMembership, membership, sizeof membership) != 0)
        say("sockopt 2\n");
    const int32_t ttl = 7;
    if (sock::setOption(s, sock::kIpLevel, sock::kMulticastTtl, &ttl, sizeof ttl) != 0)
        say("sockopt 3\n");
    const uint32_t loopback = sock::address("127.0.0.1");
    if (sock::setOption(s, sock::kIpLevel, sock::kMulticastIf, &loopback, sizeof loopback) != 0)
        say("sockopt 4\n");
    return s;
}

// recvData's socket: set up by the first live call of the process, kept
// until the process ends. Concurrent first calls wait for one set-up.
std::atomic<int> gState{0};  // 0 none, 1 being set up, 2 ready
sock::Handle gSocket = sock::kNoSocket;

sock::Handle receiveSocket(int32_t port, const char* group) {
    int expected = 0;
    if (gState.compare_exchange_strong(expected, 1, std::memory_order_acquire)) {
        gSocket = openReceiveSocket(port, group);
        gState.store(2, std::memory_order_release);
    }
    while (gState.load(std::memory_order_acquire) != 2) std::this_thread::yield();
    return gSocket;
}

}  // namespace

int32_t receivePacket(int32_t port, const char* group, char* buffer, int32_t mode,
                      int32_t& received) {
    trace(kEntry, port, group);
    if (mode == 1) {
        std::memcpy(buffer, kTestPacket, kTestPacketSize);
        trace(kTestMode, buffer[0]);
        received = kTestPacketSize;
        return 0;
    }
    const sock::Handle s = receiveSocket(port, group);
    trace(kReceiving);
    received = sock::receive(s, buffer, kReceiveBufferBytes);
    if (received == -1) trace(kReceiveError, received);
    trace(kReceiveResult, received);
    return 1;
}

}  // namespace tk

extern "C" {

int32_t TICKORA_CDECL recvData(int32_t port, const char* group, char* packetBuffer, int32_t mode) {
    int32_t received;
    return tk::receivePacket(port, group, packetBuffer, mode, received);
}

// Live mode makes a socket of its own for each call. Its receive would have
// nowhere to put a datagram, so none is attempted: the call reports the
// receive as failed, says so, closes the socket and returns null.
char* TICKORA_CDECL recvData2(int32_t port, const char* group, int32_t mode) {
    tk::trace(tk::kEntry2, port, group);
    if (mode == 1) {
        tk::trace(tk::kTestMode2, tk::kTestPacket[0]);
        return reinterpret_cast<char*>(tk::kTestPacket);
    }
    const tk::sock::Handle s = tk::openReceiveSocket(port, group);
    tk::trace(tk::kReceiving);
    tk::say("recvfrom\n");
    tk::say("recvData2: no data in live mode\n");
    tk::sock::close(s);
    return nullptr;
}

}  // extern "C"
