// What the live tests of the tool (and the receive benchmark) share: the
// tool's processes started with their output in files and awaited, killed
// when a test hangs; a group's membership seen in /proc/net/igmp, a port's
// queued bytes in /proc/net/udp; numbers read from summaries; CSV rows.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace test_support::live {

inline std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Children still running, killed when the run hangs.
inline volatile pid_t gChildren[8];

inline void onAlarm(int) {
    static const char text[] = "live test: no end within the time allowed\n";
    if (write(2, text, sizeof text - 1) < 0) {
    }
    for (pid_t p : gChildren)
        if (p > 0) kill(p, SIGKILL);
    _exit(1);
}

// Starts `args` with standard output and error in files.
inline pid_t start(const std::vector<std::string>& args, const std::string& out,
                   const std::string& err) {
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), environ) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&files);
    for (volatile pid_t& slot : gChildren)
        if (slot == 0) {
            slot = pid;
            break;
        }
    return pid;
}

// Its exit status (-1 when it did not exit normally).
inline int finish(pid_t pid) {
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
    for (volatile pid_t& slot : gChildren)
        if (slot == pid) slot = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Polls `ready` every `step` seconds, for at most `seconds`.
template <typename Ready>
bool await(Ready ready, double seconds = 30, double step = 0.02) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(seconds));
    while (!ready()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::duration<double>(step));
    }
    return true;
}

// How many sockets here have joined `group` ("a.b.c.d"): /proc/net/igmp
// lists memberships, each address as a 32-bit number in hexadecimal, and
// how many sockets hold each.
inline int joined(const std::string& group) {
    unsigned a, b, c, d;
    std::sscanf(group.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
    char little[9], big[9];
    std::snprintf(little, sizeof little, "%02X%02X%02X%02X", d, c, b, a);
    std::snprintf(big, sizeof big, "%02X%02X%02X%02X", a, b, c, d);
    std::istringstream lines(slurp("/proc/net/igmp"));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string address, users;
        if (fields >> address >> users && (address == little || address == big))
            return std::atoi(users.c_str());
    }
    return 0;
}

// Bytes queued on the UDP sockets here bound to `port` (/proc/net/udp:
// local address and port, then transmit:receive queue, in hexadecimal).
inline uint64_t queued(uint16_t port) {
    std::istringstream lines(slurp("/proc/net/udp"));
    std::string line;
    std::getline(lines, line);
    uint64_t total = 0;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        std::string slot, local, remote, state, queues;
        f >> slot >> local >> remote >> state >> queues;
        const size_t colon = local.find(':'), qcolon = queues.find(':');
        if (colon == std::string::npos || qcolon == std::string::npos) continue;
        if (std::stoul(local.substr(colon + 1), nullptr, 16) != port) continue;
        total += std::stoull(queues.substr(qcolon + 1), nullptr, 16);
    }
    return total;
}

inline uint64_t number(const std::string& text, const std::string& pattern) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(pattern))) return UINT64_MAX;
    return std::stoull(m[1]);
}

using Row = std::vector<std::string>;

// CSV rows of `tickora decode` (no field holds a comma), header first.
inline std::vector<Row> csvRows(const std::string& text) {
    std::vector<Row> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        Row row;
        std::istringstream fields(line);
        for (std::string f; std::getline(fields, f, ',');) row.push_back(f);
        if (!line.empty() && line.back() == ',') row.push_back("");
        rows.push_back(row);
    }
    return rows;
}

}  // namespace test_support::live
