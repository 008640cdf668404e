/*
 * Small helpers on plain socket descriptors: sizing a receive buffer, reading the kernel's
 * per-socket drop counter, and finding a UDP socket already bound to a port by scanning the
 * process's open descriptors. Each call stands alone and shares no state with the others.
 */
#include "receive_socket.h"

#include <dirent.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdlib>

#include <fmt/core.h>

namespace tkc {

uint64_t setReceiveBuffer(int fd, uint64_t bytes) {
    const int asked = static_cast<int>(bytes);
    // SO_RCVBUFFORCE goes past net.core.rmem_max but needs CAP_NET_ADMIN. When it fails, SO_RCVBUF
    // is tried, and the kernel clamps that one to the cap. Neither result is checked, because the
    // size read back below is what counts.
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &asked, sizeof asked) != 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &asked, sizeof asked);
    // The kernel books twice the size asked for, for its own overhead, and
    // reports that.
    int got = 0;
    socklen_t length = sizeof got;
    getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &got, &length);
    // If 4 MB is asked for, the kernel reports 8 MB, and 4 MB is returned, so the caller can
    // compare it with what it asked.
    return static_cast<uint64_t>(got) / 2;
}

std::string receiveBufferCapped(uint64_t got, uint64_t asked) {
    return fmt::format(
        "the kernel caps the receive buffer at {} bytes ({} asked for); `sysctl -w "
        "net.core.rmem_max={}` raises the cap",
        got, asked, asked);
}

bool kernelDrops(int fd, uint64_t& drops) {
    uint32_t info[SK_MEMINFO_VARS] = {};
    socklen_t length = sizeof info;
    // The length must reach past the SK_MEMINFO_DROPS slot; otherwise the kernel did not fill it.
    if (getsockopt(fd, SOL_SOCKET, SO_MEMINFO, info, &length) != 0 ||
        length <= SK_MEMINFO_DROPS * sizeof info[0])
        return false;
    drops = info[SK_MEMINFO_DROPS];
    return true;
}

int boundUdpSocket(uint16_t port) {
    DIR* d = opendir("/proc/self/fd");
    if (!d) return -1;
    int found = -1;
    while (dirent* e = readdir(d)) {
        char* end = nullptr;
        const long fd = std::strtol(e->d_name, &end, 10);
        // The end check skips ".", ".." and any name that is not all digits. The directory's own
        // descriptor is skipped because it is open only for this scan.
        if (*end != '\0' || fd < 0 || fd == dirfd(d)) continue;
        struct stat st {};
        int type = 0;
        socklen_t typeLength = sizeof type;
        sockaddr_in a{};
        socklen_t aLength = sizeof a;
        // Goes from the general to the specific: a socket, of datagram type, bound to IPv4, with
        // the port converted from network order before comparing.
        if (fstat(static_cast<int>(fd), &st) != 0 || !S_ISSOCK(st.st_mode) ||
            getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0 ||
            type != SOCK_DGRAM ||
            getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&a), &aLength) != 0 ||
            a.sin_family != AF_INET || ntohs(a.sin_port) != port)
            continue;
        found = static_cast<int>(fd);
        // The first match in readdir order wins, and that order need not be numeric.
        break;
    }
    closedir(d);
    return found;
}

}  // namespace tkc
