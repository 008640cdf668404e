/*
 * Receives one datagram and decodes it into a TKTABLE in the same call. recvDataAndProcessMbp
 * first writes the log line and the optional time line, then calls receivePacket into a stack
 * buffer. It then hands the bytes to decodeReceived, which always uses the F&O layout of
 * processMbp. Both trace lines carry the seconds elapsed since the call began.
 */
#include "exports/net/recv_and_process.h"

#include <chrono>
#include <cstring>

#include "trace/console.h"
#include "trace/log_stream.h"
#include "trace/trace_file.h"
#include "exports/mbp/process_mbp.h"
#include "exports/net/receivers.h"

namespace tk {
namespace {

constexpr Print D = Print::Debug;
constexpr TraceLine kTime{D, "\nCurrent local time and date: %s \n"};
constexpr TraceLine kStart{D, "RecvDataAndProcessMBP START \n"};
constexpr TraceLine kReceived{D, "\nrecvData DONE %i in time %2.2f Sec\n"};
constexpr TraceLine kDone{D, "RecvDataAndProcessMBP DONE %i in time %2.2f Sec\n"};

// Seconds since `start`.
double since(std::chrono::steady_clock::time_point start) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    // Whole milliseconds, so 1234 ms since start reads as 1.234 seconds.
    return static_cast<double>(ms.count()) / 1000.0;
}

}  // namespace

int32_t decodeReceived(char* packet, int32_t received, uint8_t (&scratch)[kReceiveScratchBytes],
                       int32_t filterTrCode, uint8_t* records, int32_t printOnlyToken) {
    // The decode reads only what arrived. A receive that failed, or brought
    // less than a packet's 4-byte head, leaves a head of zeros behind it: a
    // walk without blocks.
    if (received < 4) {
        // For received -1, kept is 0 and all 4 head bytes are zeroed. For received 2, bytes 2 and
        // 3 are zeroed. Either way the length below is 4.
        const size_t kept = received > 0 ? static_cast<size_t>(received) : 0;
        std::memset(packet + kept, 0, 4 - kept);
    }
    const size_t length = received < 4 ? 4 : static_cast<size_t>(received);
    const WalkBuffers buffers{reinterpret_cast<const uint8_t*>(packet), length, scratch,
                              sizeof scratch};
    // Always the F&O layout.
    return processMbp(buffers, filterTrCode, records, printOnlyToken, false);
}

int32_t recvDataAndProcessMbp(int32_t port, const char* group, int32_t filterTrCode,
                              uint8_t* records, int32_t mode, int32_t printOnlyToken,
                              int32_t logLine) {
    // The date text is built only when the time line will print.
    if (prints(kTime)) {
        char now[25];
        dateAndTimeText(now);
        char text[32];
        formatTo(text, sizeof text, "%s\n", now);
        trace(kTime, text);
    }
    char line[64];
    formatTo(line, sizeof line, ".\\tickora [%d] : Trivial logger in main().", logLine);
    writeLogLine(line);
    const auto start = std::chrono::steady_clock::now();
    trace(kStart);

    // Sized to the largest receive; that also gives decodeReceived the 4 bytes it needs.
    char packet[kReceiveBufferBytes];
    uint8_t scratch[kReceiveScratchBytes];
    int32_t received;
    // status (0 in test mode, 1 live) is only traced; the decode goes by received.
    const int32_t status = receivePacket(port, group, packet, mode, received);
    trace(kReceived, status, since(start));

    const int32_t result =
        decodeReceived(packet, received, scratch, filterTrCode, records, printOnlyToken);
    trace(kDone, result, since(start));
    return result;
}

}  // namespace tk
