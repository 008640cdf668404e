// The tool's capture reader and the typed decoder on any file: every input
// is a capture file as the tool would be handed it (libpcap reads it), each
// of its datagrams decoded in both layouts. Nothing may read outside a
// buffer, whatever the file holds.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "decode/decode.h"
#include "capture.h"

namespace {

struct Quiet final : tk::decode::Sink {};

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

    tkc::CaptureReader reader;
    std::string error;
    if (!reader.open(path, error)) return 0;
    static tk::decode::Scratch scratch;
    Quiet sink;
    tkc::Datagram d;
    while (reader.next(d))
        for (auto layout : {tk::decode::Layout::FO, tk::decode::Layout::CM})
            tk::decode::decodePacket(d.payload, d.size, layout, sink, scratch);
    return 0;
}
