// What the tool does to a receiving socket and learns from it: its receive
// buffer, the datagrams the kernel dropped on its receive path (the buffer
// full, mostly), and how to find a socket that another part of the process
// (the library) made.
#pragma once

#include <cstdint>
#include <string>

namespace tkc {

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

}  // namespace tkc
