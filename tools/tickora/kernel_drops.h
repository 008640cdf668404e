// What the kernel counts for a receiving socket: the datagrams it dropped
// on the socket's receive path (the receive buffer full, mostly), and how to
// find a socket that another part of the process made.
#pragma once

#include <cstdint>

namespace tkc {

// Datagrams dropped on `fd`'s receive path since the socket was made, from
// the socket's own counter (SO_MEMINFO); false when it cannot be read.
bool kernelDrops(int fd, uint64_t& drops);

// The descriptor of this process's UDP socket bound to `port`, found among
// its open descriptors (/proc/self/fd); -1 when there is none.
int boundUdpSocket(uint16_t port);

}  // namespace tkc
