// Options that several subcommands share, spelled and checked the same way.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>

#include "decode/decode.h"

namespace tool {

// --layout fo|cm, default fo.
CLI::Option* addLayoutOption(CLI::App* sub, tk::decode::Layout& layout);

// --layout fo|cm|auto, default auto, for the subcommands that read a
// capture (TKD_LAYOUT_ values of tickora_decode.h).
CLI::Option* addCaptureLayoutOption(CLI::App* sub, int32_t& layout);

// An IPv4 address in dotted form; with `multicast`, a multicast group.
CLI::Validator addressCheck(bool multicast);

// A count (packets, datagrams): a whole number, 0 or more. The parser alone
// would take "-1" for an unsigned option as its largest value.
CLI::Validator countCheck();

// --prices wire|currency and --price-divisor N, as decode and listen take
// them: `divisor` is what prices are divided by, 1 for wire values.
struct PriceOptions {
    std::string prices = "wire";
    uint32_t priceDivisor = 100;
    uint32_t divisor() const { return prices == "currency" ? priceDivisor : 1; }
};
void addPriceOptions(CLI::App* sub, PriceOptions& prices);

// --group and --port that keep only the datagrams to them; 0 keeps any.
struct Filter {
    std::string group;
    uint16_t port = 0;
    uint32_t groupAddress() const;
};
void addFilterOptions(CLI::App* sub, Filter& filter);

}  // namespace tool
