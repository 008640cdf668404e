// One call of every export that a profile's library carries, with
// well-formed packets of every kind it reads, for the tests that watch what
// a call costs besides its bytes (heap allocations, stack).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/library.h"

namespace hardening {

struct Call {
    std::string name;
    std::function<void()> run;
};

// The calls of `lib` (a profile's library); their buffers live as long as
// the returned calls.
std::vector<Call> everyExport(const test_support::Library& lib);

}  // namespace hardening
