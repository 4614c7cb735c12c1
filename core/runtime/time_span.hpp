#pragma once

#include <chrono>
#include <cstdint>
#include <ratio>

namespace Zentravo::Kovra::Core::Runtime {

// A span of time in ticks of 100 ns, the resolution in which time-outs are given.
using TimeSpan = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;

}  // namespace Zentravo::Kovra::Core::Runtime
