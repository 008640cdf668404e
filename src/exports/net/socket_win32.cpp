// The socket seam on Windows: Windows Sockets 2 as it is.
#include "exports/net/socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace tk::sock {

// Asks for Windows Sockets version 2.2. Winsock needs this call before any other socket call in
// the process.
void startup() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
}

// Opens an IPv4 UDP socket. A failure comes back as kNoSocket instead of INVALID_SOCKET, so
// callers test one value.
Handle udpSocket() {
    const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    return s == INVALID_SOCKET ? kNoSocket : static_cast<Handle>(s);
}

// Returns 0 on success and -1 on SOCKET_ERROR. The option value is passed as `length` raw bytes.
int setOption(Handle s, int level, int option, const void* value, int length) {
    return ::setsockopt(static_cast<SOCKET>(s), level, option, static_cast<const char*>(value),
                        length) == SOCKET_ERROR
               ? -1
               : 0;
}

// Binds to every local IPv4 interface at `port`, which is given in host order and converted to
// network order. A port of 0 lets the system choose one.
int bindAny(Handle s, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(port);
    return ::bind(static_cast<SOCKET>(s), reinterpret_cast<sockaddr*>(&a), sizeof a) == SOCKET_ERROR
               ? -1
               : 0;
}

uint32_t address(const char* dotted) { return ::inet_addr(dotted); }

// Returns the number of bytes received, or -1. The sender's address is filled in and then dropped.
int receive(Handle s, char* buffer, int length) {
    sockaddr_in from{};
    int fromLength = sizeof from;
    const int n = ::recvfrom(static_cast<SOCKET>(s), buffer, length, 0,
                             reinterpret_cast<sockaddr*>(&from), &fromLength);
    return n == SOCKET_ERROR ? -1 : n;
}

void close(Handle s) { ::closesocket(static_cast<SOCKET>(s)); }

}  // namespace tk::sock
