/*
 * Registers the command-line options that several subcommands share, so each subcommand spells and
 * checks them the same way. Each add function takes a subcommand and a reference to the caller's
 * variable. The option's callback or the parser writes into that variable, so the variable must
 * outlive the parse. The attached checks reject text that is not an accepted spelling, so a
 * callback only maps spellings it knows.
 */
#include "options.h"

#include <cerrno>
#include <cstdlib>

#include "feed/address.h"
#include "tickora/tickora_decode.h"

namespace tool {

CLI::Option* addLayoutOption(CLI::App* sub, tk::decode::Layout& layout) {
    return sub
        ->add_option_function<std::string>(
            "--layout",
            [&layout](const std::string& name) {
                // Lowercases before comparing, so "CM" and "cm" both give CM. Anything else that
                // passed the check is "fo" in some case and gives FO.
                layout = CLI::detail::to_lower(name) == "cm" ? tk::decode::Layout::CM
                                                             : tk::decode::Layout::FO;
            },
            "Record layout of market-by-price and ticker messages, fo (F&O) or cm (CM): "
            "the messages do not say")
        ->check(CLI::IsMember({"fo", "cm"}, CLI::ignore_case))
        ->default_str("fo");
}

CLI::Option* addCaptureLayoutOption(CLI::App* sub, int32_t& layout) {
    return sub
        ->add_option_function<std::string>(
            "--layout",
            [&layout](const std::string& name) {
                const std::string n = CLI::detail::to_lower(name);
                // "Auto" lowercases to "auto", matches neither fo nor cm, and so gives
                // TKD_LAYOUT_AUTO.
                layout = n == "fo" ? TKD_LAYOUT_FO : n == "cm" ? TKD_LAYOUT_CM : TKD_LAYOUT_AUTO;
            },
            "Record layout of market-by-price and ticker messages, fo (F&O), cm (CM) or auto "
            "(picked from the first packets): the messages do not say")
        ->check(CLI::IsMember({"fo", "cm", "auto"}, CLI::ignore_case))
        ->default_str("auto");
}

CLI::Validator addressCheck(bool multicast) {
    return CLI::Validator(
        [multicast](std::string& text) {
            uint32_t a = 0;
            if (!tk::feed::parseAddress(text, a)) return "not an IPv4 address: " + text;
            if (multicast && (a >> 28) != 0xE) return "not a multicast group: " + text;
            return std::string();
        },
        multicast ? "GROUP" : "ADDRESS");
}

CLI::Validator countCheck() {
    return CLI::Validator(
        [](std::string& text) {
            // The sign is tested first so that "-1" gets its own message rather than the generic
            // one.
            if (!text.empty() && text[0] == '-') return "a count cannot be negative: " + text;
            // Clearing errno first means only this strtoull can leave ERANGE. The comma expression
            // calls it purely for that effect. A 20-digit count above 2^64-1 sets ERANGE and is
            // rejected.
            errno = 0;
            if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
                (std::strtoull(text.c_str(), nullptr, 10), errno == ERANGE))
                return "not a whole number of 0 or more: " + text;
            return std::string();
        },
        "");
}

void addPriceOptions(CLI::App* sub, PriceOptions& p) {
    CLI::Option* prices =
        sub->add_option("--prices", p.prices,
                        "wire (integers as sent, hundredths of the currency unit) or currency "
                        "(divided by --price-divisor)")
            ->check(CLI::IsMember({"wire", "currency"}))
            ->capture_default_str();
    // The range keeps the divisor nonzero. needs(prices) accepts --price-divisor only together
    // with --prices.
    sub->add_option("--price-divisor", p.priceDivisor,
                    "What --prices currency divides prices by (a power of ten gives exact "
                    "decimals)")
        ->check(CLI::Range(uint32_t{1}, uint32_t{100000000}))
        ->capture_default_str()
        ->needs(prices);
}

uint32_t Filter::groupAddress() const {
    uint32_t a = 0;
    // An empty group gives 0, the value that keeps any address. A group given on the command line
    // was already checked by addressCheck.
    if (!group.empty()) tk::feed::parseAddress(group, a);
    return a;
}

void addFilterOptions(CLI::App* sub, Filter& filter) {
    sub->add_option("--group", filter.group, "Keep only datagrams to this destination address")
        ->check(addressCheck(false));
    // The range starts at 1 because 0 is the default that keeps any port.
    sub->add_option("--port", filter.port, "Keep only datagrams to this UDP port")
        ->check(CLI::Range(1, 65535));
}

}  // namespace tool
