// The socket seam on POSIX: the same calls, with the Windows Sockets levels
// and option numbers translated.
#include "exports/net/socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tk::sock {
namespace {

// Maps the four Windows Sockets level and option pairs the receivers pass to their POSIX values.
// Any other pair returns false and leaves level and option partly rewritten.
bool translate(int& level, int& option) {
    if (level == kSocketLevel && option == kReuseAddress) {
        level = SOL_SOCKET;
        option = SO_REUSEADDR;
        return true;
    }
    if (level != kIpLevel) return false;
    level = IPPROTO_IP;
    switch (option) {
        case kAddMembership: option = IP_ADD_MEMBERSHIP; return true;
        case kMulticastTtl: option = IP_MULTICAST_TTL; return true;
        case kMulticastIf: option = IP_MULTICAST_IF; return true;
        default: return false;
    }
}

}  // namespace

// POSIX sockets need no library start-up.
void startup() {}

Handle udpSocket() { return ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP); }

int setOption(Handle s, int level, int option, const void* value, int length) {
    // An untranslatable pair fails with -1 without calling setsockopt.
    if (!translate(level, option)) return -1;
    return ::setsockopt(static_cast<int>(s), level, option, value, static_cast<socklen_t>(length));
}

int bindAny(Handle s, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    // port arrives in host order; htons puts it in network order for bind.
    a.sin_port = htons(port);
    return ::bind(static_cast<int>(s), reinterpret_cast<sockaddr*>(&a), sizeof a);
}

// inet_addr returns the address in network order, as the membership request expects.
uint32_t address(const char* dotted) { return ::inet_addr(dotted); }

int receive(Handle s, char* buffer, int length) {
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t n = ::recvfrom(static_cast<int>(s), buffer, static_cast<size_t>(length), 0,
                                 reinterpret_cast<sockaddr*>(&from), &fromLength);
    // Any failure from recvfrom becomes -1, and the sender's address is discarded.
    return n < 0 ? -1 : static_cast<int>(n);
}

void close(Handle s) { ::close(static_cast<int>(s)); }

}  // namespace tk::sock
