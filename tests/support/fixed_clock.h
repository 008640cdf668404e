// Stands the library's clock at a moment of local time, for tests that link
// the library's internals (the clock is no export).
#pragma once

#include <ctime>

#include "frame/trace_file.h"

namespace tkt {

class FixedClock {
public:
    FixedClock() { tk::setClock(now); }
    ~FixedClock() { tk::setClock(nullptr); }
    FixedClock(const FixedClock&) = delete;
    FixedClock& operator=(const FixedClock&) = delete;

    static void at(int year, int month, int day, int h, int m, int s) {
        std::tm tm{};
        tm.tm_year = year - 1900;
        tm.tm_mon = month - 1;
        tm.tm_mday = day;
        tm.tm_hour = h;
        tm.tm_min = m;
        tm.tm_sec = s;
        tm.tm_isdst = -1;
        moment() = std::mktime(&tm);
    }

private:
    static std::time_t& moment() {
        static std::time_t t = 0;
        return t;
    }
    static std::time_t now() { return moment(); }
};

}  // namespace tkt
