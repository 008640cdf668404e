// IPv4 addresses as people write them.
#pragma once

#include <cstdint>
#include <string>

namespace tk::feed {

// "a.b.c.d" in host order; false when it is no IPv4 address.
bool parseAddress(const std::string& text, uint32_t& address);
std::string addressText(uint32_t address);

}  // namespace tk::feed
