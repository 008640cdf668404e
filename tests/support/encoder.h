// The packet encoder (src/synth) as the tests name it: its packets, messages
// and records under test_support, where the tests' own helpers live.
#pragma once

#include "synth/packet_builder.h"

namespace test_support {
using namespace tk::synth;
}  // namespace test_support
