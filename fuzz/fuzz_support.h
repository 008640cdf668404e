// What every fuzz target shares: the caller areas, each exactly the size
// stated to hosts and followed by a page no one may touch; the two input
// shapes; a quiet process (standard output to /dev/null, the debug switch
// set by the input, a current directory where no file can be written).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/library.h"

namespace fuzz_support {

// Sets up the process once: standard output to /dev/null and a current
// directory that no longer exists, so the readers' files cost nothing.
// Called from LLVMFuzzerInitialize, which first turns the corpus
// directories of the command line into absolute paths and points crash
// artifacts at the directory the fuzzer was started in.
void quietProcess(int* argc, char*** argv);

// Turns an input into a packet, by its first byte (bit 7: the debug switch;
// bits 1-6: which call the target makes; bit 0: the shape):
//   even: the rest is the packet as received;
//   odd:  the rest is a list of messages, each [kind][length / 8][body bytes],
//         made into a well-formed packet: a header with the kind's
//         transaction code, the body behind it, LZO1Z-compressed, or
//         carried uncompressed for spot prices, so the readers reach the
//         records.
// The packet is written into `packet` (the rest zero).
struct Shaped {
    int debug;      // the debug switch the input asks for
    unsigned call;  // the call the input asks for, to be taken modulo the calls
    size_t length;  // the packet's own length
};
Shaped shapePacket(const uint8_t* data, size_t size, test_support::FencedArea& packet);

// A fenced area of `bytes`, one per size and slot for the process (mapping
// areas for every input would cost more than the readers).
test_support::FencedArea& area(size_t bytes, int slot = 0);

// The first byte of an input asking for `call` with the debug switch off.
constexpr unsigned kCallChoices = 64;
constexpr uint8_t rawPacketByte(unsigned call) { return static_cast<uint8_t>((call % kCallChoices) << 1); }
// The seed corpus holds each input once for every call up to this many.
constexpr unsigned kSeedCalls = 32;

// The well-formed packet of the second shape, for the seed corpus (call 0).
std::vector<uint8_t> messagesInput(const std::vector<std::vector<uint8_t>>& bodies,
                                   const std::vector<uint8_t>& kinds);

}  // namespace fuzz_support
