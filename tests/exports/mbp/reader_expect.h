// What the column readers' tests expect, stated from the record fields: the
// placements of each reader version, tables over a sentinel, the records of
// the dated trace files (their wall-clock times masked), and a current
// directory of the test's own.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/encoder.h"

namespace reader_tests {

using test_support::Bytes;
using test_support::MbpRecord;

constexpr unsigned char kSentinel = 0xCD;

// A field of a record as a table holds it; `cm`: the record came in the CM
// layout (2-byte token, widened without sign).
using Get = std::function<int32_t(const MbpRecord&, bool cm)>;

inline int32_t token(const MbpRecord& r, bool cm) {
    return cm ? int32_t{static_cast<uint16_t>(r.token)} : r.token;
}

struct Slot {
    size_t base, stride, width;
    Get get;
};

inline Slot col(size_t c, Get get) {
    return {120 * c, 4, 4, std::move(get)};
}

// Named fields.
inline const Get kToken = token;
inline const Get kVolume = [](const MbpRecord& r, bool) { return r.volumeTradedToday; };
inline const Get kLtp = [](const MbpRecord& r, bool) { return r.lastTradedPrice; };
inline const Get kAux1 = [](const MbpRecord& r, bool) { return r.auxLong1; };
inline const Get kLtq = [](const MbpRecord& r, bool) { return r.lastTradeQuantity; };
inline const Get kAux2 = [](const MbpRecord& r, bool) { return r.auxLong2; };
inline const Get kClose = [](const MbpRecord& r, bool) { return r.closingPrice; };
inline const Get kOpen = [](const MbpRecord& r, bool) { return r.openPrice; };
inline const Get kHigh = [](const MbpRecord& r, bool) { return r.highPrice; };
inline const Get kLow = [](const MbpRecord& r, bool) { return r.lowPrice; };
inline Get quantity(int k) {
    return [k](const MbpRecord& r, bool) { return r.depth[k].quantity; };
}
inline Get price(int k) {
    return [k](const MbpRecord& r, bool) { return r.depth[k].price; };
}
inline const Get kIndicator = [](const MbpRecord& r, bool) {
    return int32_t{static_cast<unsigned char>(r.indicator)};
};

// A depth table: the value columns, the depth block from element
// `depthElement`, the indicator bytes from byte `indicatorByte`.
inline std::vector<Slot> depthTable(std::vector<Slot> columns, size_t depthElement,
                                    size_t indicatorByte) {
    for (int k = 0; k < 10; ++k) {
        columns.push_back({4 * (depthElement + k), 80, 4, quantity(k)});
        columns.push_back({4 * (depthElement + 10 + k), 80, 4, price(k)});
    }
    columns.push_back({indicatorByte, 1, 1, kIndicator});
    return columns;
}

// The table after a call that wrote `records` into rows 0, 1 ... of a
// sentinel-filled area of `bytes` bytes.
inline Bytes expectedTable(const std::vector<MbpRecord>& records, bool cm,
                           const std::vector<Slot>& slots, size_t bytes) {
    Bytes t(bytes, kSentinel);
    for (size_t r = 0; r < records.size(); ++r)
        for (const Slot& s : slots) {
            const int32_t v = s.get(records[r], cm);
            std::memcpy(t.data() + s.base + s.stride * r, &v, s.width);
        }
    return t;
}

// n sample records from seed `first`, the first token 0x8001.
inline std::vector<MbpRecord> samples(int first, int n) {
    std::vector<MbpRecord> v;
    for (int i = 0; i < n; ++i) v.push_back(MbpRecord::sample(first + i));
    if (!v.empty()) v[0].token = 0x8001;
    return v;
}

// The bytes of one record of a dated trace file: line feeds as CR LF, then
// the zero byte and CR LF.
inline std::string fileRecord(const std::string& text) {
    std::string s;
    for (char c : text) s += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return s + std::string(1, '\0') + "\r\n";
}

// The record time of framed and timed records, as maskLogTimes leaves it.
const std::string kMaskedTime = "dd/mm/yy hh:mm:ss";
const std::string kSeparator = "==============================\r\n";

inline std::string framedRecord(const std::string& text) {
    return kSeparator + "Log Time    : " + kMaskedTime + "\r\n---> Log Message  \r\n" +
           fileRecord(text) + "<--- Log Message  \r\n" + kSeparator;
}
inline std::string timedRecord(const std::string& text) {
    return kSeparator + "Log Time    : " + kMaskedTime + "\r\n" + fileRecord(text);
}

// Replaces the wall-clock time of every "Log Time" line, when it has the
// dd/mm/yy hh:mm:ss shape, by kMaskedTime; a time of another shape stays
// and fails the comparison.
inline std::string maskLogTimes(std::string s) {
    const std::string key = "Log Time    : ";
    const char* shape = "00/00/00 00:00:00";
    for (size_t at = s.find(key); at != std::string::npos; at = s.find(key, at + 1)) {
        const size_t t = at + key.size();
        if (t + 17 > s.size()) break;
        bool fits = true;
        for (size_t i = 0; i < 17; ++i)
            fits = fits && (shape[i] == '0' ? s[t + i] >= '0' && s[t + i] <= '9' : s[t + i] == shape[i]);
        if (fits) s.replace(t, 17, kMaskedTime);
    }
    return s;
}

// The first eight records of GetBuySell's trace file: what the call was
// handed (packet tag '2').
inline std::string packetTraceOpening(const std::string& packetText, const std::string& scratchText,
                                      int blockCount) {
    const std::string n = std::to_string(packetText.size());
    const int le = static_cast<int16_t>((blockCount & 0xFF) << 8 | (blockCount >> 8 & 0xFF));
    return fileRecord("Length Of Input Buffer With StrLen = " + n) +
           fileRecord("Length Of Input Buffer With StrLen = " + n) + fileRecord("Input Buffer : ") +
           fileRecord(packetText) +
           fileRecord("Length Of Input UnComp Buffer With StrLen = " +
                      std::to_string(scratchText.size())) +
           fileRecord("Uncomp Buffer : ") + fileRecord(scratchText) +
           fileRecord("\t GetLTP: 2 " + std::to_string(le) + "  packets " +
                      std::to_string(blockCount) + "\n");
}

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Today's date stamp as the trace file names carry it.
inline std::string today() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char s[25];
    std::strftime(s, sizeof s, "%d-%m-%y", &tm);
    return s;
}

// The library's log stream, made in the current directory at every load.
inline const std::string kLogStream = "tickora.log";

// Makes a fresh directory the current one for the object's life.
class TempCwd {
public:
    TempCwd() {
        char tmpl[] = "/tmp/tickora-readers-XXXXXX";
        dir_ = mkdtemp(tmpl);
        if (!getcwd(old_, sizeof old_)) old_[0] = '\0';
        if (chdir(dir_.c_str()) != 0) std::abort();
    }
    ~TempCwd() {
        if (chdir(old_) != 0) std::abort();
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    const std::string& path() const { return dir_; }
    // Names of the files in the directory, but the log stream the library
    // creates whenever it is loaded here.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        std::string cmd = "ls -A '" + dir_ + "' 2>/dev/null";
        if (FILE* p = popen(cmd.c_str(), "r")) {
            char line[512];
            while (std::fgets(line, sizeof line, p)) {
                std::string n = line;
                if (!n.empty() && n.back() == '\n') n.pop_back();
                if (n != kLogStream) names.push_back(n);
            }
            pclose(p);
        }
        return names;
    }

private:
    std::string dir_;
    char old_[4096];
};

}  // namespace reader_tests
