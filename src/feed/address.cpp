/*
 * Converts IPv4 dotted-quad text to a host-order number and back, through inet_pton and inet_ntop,
 * swapping byte order on each side.
 */
#include "feed/address.h"

#include <arpa/inet.h>

namespace tk::feed {

bool parseAddress(const std::string& text, uint32_t& address) {
    in_addr a{};
    if (inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
    address = ntohl(a.s_addr);
    return true;
}

std::string addressText(uint32_t address) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = htonl(address);
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

}  // namespace tk::feed
