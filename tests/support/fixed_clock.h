// Stands the library's clock at a moment of local time, for tests that link
// the library's internals (the clock is no export); step() lets it move on
// while a call runs.
#pragma once

#include <ctime>

#include "trace/trace_file.h"

namespace test_support {

class FixedClock {
public:
    FixedClock() {
        step(0);
        tk::setClock(now);
    }
    ~FixedClock() {
        tk::setClock(nullptr);
        step(0);
    }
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
    // From now on every reading of the clock moves it on by `seconds`
    // after returning the moment it stood at; 0 stands it still again.
    static void step(int seconds) { stride() = seconds; }

private:
    static std::time_t& moment() {
        static std::time_t t = 0;
        return t;
    }
    static int& stride() {
        static int s = 0;
        return s;
    }
    static std::time_t now() {
        const std::time_t t = moment();
        moment() = t + stride();
        return t;
    }
};

}  // namespace test_support
