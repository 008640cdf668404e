// Writes the packets of the live receiver test of the Windows DLL, built by
// the packet builder: mbp.bin, a market-by-price packet of two records, and
// full.bin, the same packet with bytes behind its blocks up to 10240.
//
// Usage: tickora_test_packets <directory>
#include <fstream>
#include <iostream>
#include <string>

#include "support/encoder.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: tickora_test_packets <directory>\n";
        return 2;
    }
    const std::string dir = argv[1];
    const test_support::Bytes mbp =
        test_support::PacketBuilder()
            .compressed(test_support::mbpMessage({test_support::MbpRecord::sample(3), test_support::MbpRecord::sample(4)}, false))
            .build();
    test_support::Bytes full = mbp;
    for (size_t i = full.size(); i < 10240; ++i) full.push_back(static_cast<uint8_t>(i * 7));
    for (const auto& [name, bytes] : {std::pair{"mbp.bin", mbp}, std::pair{"full.bin", full}}) {
        std::ofstream f(dir + "/" + name, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!f) return 1;
    }
    return 0;
}
