// Sends broadcast packets to a multicast group on loopback, for the live
// receiver tests: each file's bytes as one datagram, round after round
// every 20 ms, until it is stopped (or after 60 s). It sends through
// 127.0.0.1 with a time to live of 0, and it refuses to run at all unless
// loopback is the machine's only network interface: run it inside a
// private network namespace (unshare -rn).
//
// Usage: tickora_test_sender <group> <port> <packet file>...
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/only_loopback.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: tickora_test_sender <group> <port> <packet file>...\n");
        return 2;
    }
    if (!test_support::requireOnlyLoopback("tickora_test_sender", "the test that runs it")) return 2;
    std::vector<std::string> packets;
    for (int i = 3; i < argc; ++i) {
        std::ifstream f(argv[i], std::ios::binary);
        packets.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    const int s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    in_addr loopback{};
    loopback.s_addr = inet_addr("127.0.0.1");
    const unsigned char ttl = 0;
    if (s < 0 || setsockopt(s, IPPROTO_IP, IP_MULTICAST_IF, &loopback, sizeof loopback) != 0 ||
        setsockopt(s, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0) {
        std::perror("tickora_test_sender: socket");
        return 1;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = inet_addr(argv[1]);
    to.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[2])));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        for (const std::string& p : packets)
            sendto(s, p.data(), p.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}
