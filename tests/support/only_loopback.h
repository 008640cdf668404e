// Whether loopback is the only network interface this process sees, as in a
// private network namespace (with a fresh /sys). Every test program that
// sends or receives multicast refuses to run otherwise.
#pragma once

#include <dirent.h>

#include <cstdio>
#include <string>
#include <vector>

namespace test_support {

inline bool onlyLoopback() {
    DIR* d = opendir("/sys/class/net");
    if (!d) return false;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
    return names == std::vector<std::string>{"lo"};
}

// onlyLoopback(), or else says so on standard error for `program`, naming
// what makes the namespace it runs in (`maker`), and returns false.
inline bool requireOnlyLoopback(const char* program, const char* maker) {
    if (onlyLoopback()) return true;
    std::fprintf(stderr,
                 "%s: /sys/class/net lists more than loopback; it sends or receives multicast "
                 "and runs only in a private network namespace (%s makes one)\n",
                 program, maker);
    return false;
}

}  // namespace test_support
