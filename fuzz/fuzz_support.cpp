/*
 * Holds the helpers every fuzz target shares: a one-time setup that rewrites the command line and
 * silences the process, one fenced area per size and slot kept for the whole run, and the two ways
 * an input becomes a packet. shapePacket clears its area before each input, so bytes of an earlier
 * input never linger behind a shorter packet. messagesInput builds inputs of the second shape,
 * which shapePacket reads back message by message.
 */
#include "fuzz_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "support/encoder.h"
#include "tickora/tickora.h"

namespace fuzz_support {
namespace {

// A message's kind byte picks its transaction code by index modulo six: kind 1 gives 7202, kind
// 0x82 (130) gives 130 % 6 = 4, so 7201.
constexpr int16_t kKinds[] = {7208, 7202, 7207, 0, 7201, -1};

}  // namespace

void quietProcess(int* argc, char*** argv) {
    // Static, because the pointers handed back through argv must stay valid after this returns.
    static std::vector<std::string> args;
    static std::vector<char*> pointers;
    char cwd[4096];
    const std::string here = getcwd(cwd, sizeof cwd) ? cwd : ".";
    bool artifacts = false;
    for (int i = 0; i < *argc; ++i) {
        std::string a = (*argv)[i];
        artifacts = artifacts || a.rfind("-artifact_prefix=", 0) == 0;
        // Relative corpus paths are made absolute, since the process changes directory below;
        // argv[0] and flags are left as they are.
        if (i > 0 && !a.empty() && a[0] != '-' && a[0] != '/') a = here + "/" + a;
        args.push_back(a);
    }
    // Crash artifacts go to the start directory unless the command line already names a prefix.
    if (!artifacts) args.push_back("-artifact_prefix=" + here + "/");
    // Pointers are taken only once args is complete: a later push_back could move the strings they
    // point into.
    for (std::string& a : args) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    *argc = static_cast<int>(args.size());
    *argv = pointers.data();

    std::freopen("/dev/null", "w", stdout);
    char dir[] = "/tmp/tickora-fuzz-XXXXXX";
    // The new directory is removed once it is current, so files the readers open by a relative
    // name cannot be created.
    if (mkdtemp(dir) && chdir(dir) == 0) rmdir(dir);
}

test_support::FencedArea& area(size_t bytes, int slot) {
    // Areas live until the process ends; the same size under another slot gets an area of its own,
    // so two buffers of equal size never overlap.
    static std::map<std::pair<size_t, int>, std::unique_ptr<test_support::FencedArea>> areas;
    auto& a = areas[{bytes, slot}];
    if (!a) a = std::make_unique<test_support::FencedArea>(bytes);
    return *a;
}

Shaped shapePacket(const uint8_t* data, size_t size, test_support::FencedArea& area) {
    std::memset(area.data(), 0, area.size());
    if (size == 0) return {0, 0, 0};
    // For example 0x85: debug 1, call (133 >> 1) & 63 = 2, odd, so the message shape.
    const int debug = data[0] >> 7;
    const unsigned call = (data[0] >> 1) & (kCallChoices - 1);
    if ((data[0] & 1) == 0) {
        const size_t n = std::min(size - 1, area.size());
        std::memcpy(area.data(), data + 1, n);
        return {debug, call, n};
    }
    test_support::PacketBuilder b;
    size_t i = 1;
    // Each message needs its kind and length bytes; a lone trailing byte is ignored.
    while (i + 2 <= size) {
        const uint8_t kind = data[i];
        const size_t length = size_t{data[i + 1]} * 8;
        i += 2;
        // The body is cut to what the input still holds.
        const size_t n = std::min(length, size - i);
        const test_support::Bytes body(data + i, data + i + n);
        i += n;
        const int16_t code = kKinds[kind % std::size(kKinds)];
        const test_support::Bytes message = test_support::message(code, body);
        // Bit 7 of the kind carries the message uncompressed.
        if (kind & 0x80) b.uncompressed(message);
        else b.compressed(message);
    }
    const test_support::Bytes p = b.build();
    // A built packet larger than the area is cut to it.
    const size_t n = std::min(p.size(), area.size());
    std::memcpy(area.data(), p.data(), n);
    return {debug, call, n};
}

std::vector<uint8_t> messagesInput(const std::vector<std::vector<uint8_t>>& bodies,
                                   const std::vector<uint8_t>& kinds) {
    // The leading 1 asks for the message shape, call 0, debug off.
    std::vector<uint8_t> in = {1};
    for (size_t k = 0; k < bodies.size(); ++k) {
        std::vector<uint8_t> body = bodies[k];
        // Bodies are padded with zeros to a multiple of 8, since the length byte counts eighths:
        // 13 bytes become 16, length byte 2.
        body.resize((body.size() + 7) / 8 * 8, 0);
        in.push_back(kinds[k]);
        in.push_back(static_cast<uint8_t>(body.size() / 8));
        in.insert(in.end(), body.begin(), body.end());
    }
    return in;
}

}  // namespace fuzz_support
