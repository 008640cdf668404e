// The socket services the receivers use, named as in Windows Sockets 2 and
// called with its option levels and numbers; the POSIX build translates
// them. Every call reports failure as -1 and never throws.
#pragma once

#include <cstdint>

namespace tk::sock {

// Windows Sockets 2 levels and options.
constexpr int kSocketLevel = 65535;  // SOL_SOCKET
constexpr int kReuseAddress = 4;     // SO_REUSEADDR
constexpr int kIpLevel = 0;          // IPPROTO_IP
constexpr int kAddMembership = 12;   // IP_ADD_MEMBERSHIP
constexpr int kMulticastTtl = 10;    // IP_MULTICAST_TTL
constexpr int kMulticastIf = 9;      // IP_MULTICAST_IF

using Handle = intptr_t;
constexpr Handle kNoSocket = -1;

// Starts the socket library (Windows Sockets version 2.2); its result is
// not needed.
void startup();
// An IPv4 UDP datagram socket, or kNoSocket.
Handle udpSocket();
// setsockopt with a Windows Sockets level and option; the value is passed
// as given.
int setOption(Handle s, int level, int option, const void* value, int length);
// Binds to the wildcard address and `port` (host order).
int bindAny(Handle s, uint16_t port);
// A dotted-quad address in network order (INADDR_NONE when it is none).
uint32_t address(const char* dotted);
// One datagram into `buffer`: its size, or -1.
int receive(Handle s, char* buffer, int length);
void close(Handle s);

}  // namespace tk::sock
