// The decoding library's capture reading on any file: every input is a
// capture file as the tool would be handed it (libpcap reads it), its
// datagrams decoded through tkd_capture_next with the layout picked, into
// arrays exactly as large as a batch must be. Nothing may read or write
// outside a buffer, whatever the file holds.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tickora/tickora_decode.h"

namespace {

// The file each input is written to, removed when the fuzzer ends.
struct InputFile {
    std::string path;
    InputFile() {
        char name[] = "/tmp/tickora-fuzz-capture-XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        path = name;
    }
    ~InputFile() { std::remove(path.c_str()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const InputFile input;
    const std::string& path = input.path;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    tkd_capture_options options{};
    options.layout = TKD_LAYOUT_AUTO;
    tkd_capture* capture = tkd_capture_open(path.c_str(), &options, nullptr, 0);
    if (!capture) return 0;
    // Heap arrays of the least room a batch may have, so that one element
    // too many is caught.
    std::vector<tkd_mbp> mbp(TKD_PACKET_MAX_MBP);
    std::vector<tkd_ticker> ticker(TKD_PACKET_MAX_TICKER);
    std::vector<tkd_spot> spot(TKD_PACKET_MAX_SPOT);
    std::vector<tkd_message> messages(TKD_PACKET_MAX_MESSAGES);
    std::vector<tkd_packet> packets(1);
    tkd_batch b{mbp.data(), ticker.data(), spot.data(), messages.data(), packets.data(),
                TKD_PACKET_MAX_MBP, TKD_PACKET_MAX_TICKER, TKD_PACKET_MAX_SPOT,
                TKD_PACKET_MAX_MESSAGES, 1, 0, 0, 0, 0, 0};
    while (tkd_capture_next(capture, &b) > 0) {
    }
    tkd_capture_status status;
    tkd_capture_get_status(capture, &status);
    tkd_capture_close(capture);
    return 0;
}
