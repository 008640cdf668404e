#include "trace/trace_file.h"

#include <algorithm>
#include <cstring>

#include "trace/console.h"
#include "trace/text_file.h"

namespace tk {
namespace {

std::time_t systemClock() { return std::time(nullptr); }

Clock gClock = systemClock;

// The stamps of the current second: formatting the local time is most of
// what a file name costs, and readers that print one on every call would
// otherwise pay it each time. Each thread keeps the last text of each format.
struct StampCache {
    const char* format = nullptr;
    std::time_t at = 0;
    char text[25];
};
thread_local StampCache tStamps[3];

// strftime of the local time `t` into a 25-byte buffer, as every stamp of
// the library.
void stamp(char (&out)[25], const char* format, std::time_t t) {
    StampCache* slot = &tStamps[0];
    for (StampCache& c : tStamps) {
        if (c.format == format) {
            slot = &c;
            break;
        }
        if (!c.format) slot = &c;
    }
    if (slot->format != format || slot->at != t) {
        const std::tm tm = localTime(t);
        if (std::strftime(slot->text, sizeof slot->text, format, &tm) == 0) slot->text[0] = '\0';
        slot->format = format;
        slot->at = t;
    }
    std::memcpy(out, slot->text, sizeof out);
}

void appendBounded(char* dst, size_t capacity, const char* text) {
    const size_t used = strnlen(dst, capacity - 1);
    const size_t room = capacity - 1 - used;
    const size_t n = std::min(std::strlen(text), room);
    std::memcpy(dst + used, text, n);
    dst[used + n] = '\0';
}

constexpr char kSeparator[] = "==============================\n";
constexpr char kDateStamp[] = "%d-%m-%y";

// The last dated name this thread made, with the two texts appendTimeStamp
// prints for it: readers build their file's name on every call, and it
// changes once a day.
struct DatedName {
    char prefix[kMaxTracePrefix + 1] = {};
    // The prefix text last asked for: the library's prefixes are constants,
    // so the same one comes back at the same address.
    const char* prefixAt = nullptr;
    std::time_t at = 0;
    char name[kMaxTracePrefix + 32];
    char console[2 * kMaxTracePrefix + 64];
    size_t nameLength = 0;
    size_t consoleLength = 0;
};
thread_local DatedName tDatedName;

}  // namespace

void setClock(Clock clock) { gClock = clock ? clock : systemClock; }

std::time_t now() { return gClock(); }

std::tm localTime(std::time_t t) {
    std::tm tm{};
#if defined(_WIN32)
    localtime_s(&tm, &t);
#else
    localtime_r(&t, &tm);
#endif
    return tm;
}

void dateAndTimeText(char (&text)[25]) {
    static constexpr char kDays[] = "SunMonTueWedThuFriSat";
    static constexpr char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const std::tm tm = localTime(now());
    const int day = tm.tm_wday >= 0 && tm.tm_wday < 7 ? tm.tm_wday : 0;
    const int month = tm.tm_mon >= 0 && tm.tm_mon < 12 ? tm.tm_mon : 0;
    char name[8];
    std::memcpy(name, kDays + 3 * day, 3);
    name[3] = ' ';
    std::memcpy(name + 4, kMonths + 3 * month, 3);
    name[7] = '\0';
    formatTo(text, sizeof text, "%s %02d %02d:%02d:%02d %d", name, tm.tm_mday, tm.tm_hour,
             tm.tm_min, tm.tm_sec, tm.tm_year + 1900);
}

void appendTimeStamp(char* name, int16_t mode) {
    char text[25];
    stamp(text, mode == 1 ? "%d-%m-%y_%H-%M-%S" : kDateStamp, now());
    say("Current Time: %s", text);
    appendBounded(name, kFileNameCapacity, text);
    say("File Name: %s", name);
}

void datedTraceFileNameOf(char (&name)[kFileNameCapacity], const char* prefix) {
    DatedName& c = tDatedName;
    const std::time_t t = now();
    if (c.at != t ||
        (prefix != c.prefixAt && std::strncmp(c.prefix, prefix, sizeof c.prefix) != 0)) {
        char date[25];
        stamp(date, kDateStamp, t);
        c.consoleLength = formatTo(c.console, sizeof c.console,
                                   "Current Time: %sFile Name: %s%s", date, prefix, date);
        c.nameLength = formatTo(c.name, sizeof c.name, "%s%s.log", prefix, date);
        formatTo(c.prefix, sizeof c.prefix, "%s", prefix);
        c.at = t;
    }
    c.prefixAt = prefix;
    std::memcpy(name, c.name, c.nameLength + 1);
    sayBytes(c.console, c.consoleLength);
}

void TraceFile::record(int32_t mode, const char* message) {
    if (!opened_) {
        opened_ = true;
        file_.open(path_);
    }
    if (!file_.ok()) return;
    static constexpr char kOpening[] = "---> Log Message  \n";
    static constexpr char kClosing[] = "<--- Log Message  \n";
    const TextFile::Piece separator{kSeparator, sizeof kSeparator - 1};
    TextFile::Piece pieces[7];
    size_t n = 0;
    char line[64];
    if (mode == 0 || mode == 2) {
        char time[25];
        stamp(time, "%d/%m/%y %H:%M:%S", now());
        pieces[n++] = separator;
        pieces[n++] = {line, formatTo(line, sizeof line, "Log Time    : %s\n", time)};
        if (mode == 0) pieces[n++] = {kOpening, sizeof kOpening - 1};
    }
    pieces[n++] = {message, std::strlen(message) + 1};
    pieces[n++] = {"\n", 1};
    if (mode == 0) {
        pieces[n++] = {kClosing, sizeof kClosing - 1};
        pieces[n++] = separator;
    }
    file_.writeWhole(pieces, n);
}

}  // namespace tk
