#pragma once
// How long the end-to-end tests wait for something that will happen (the program started, a page state,
// an answer, a log line). Every wait ends as soon as what it waits for happens, so this only decides how
// long a failing test hangs: it is generous, because a loaded machine (test runs beside each other, a
// build) can take tens of seconds to start the program or to answer one call.

#include <chrono>

namespace vv_test {

inline constexpr std::chrono::milliseconds kPatience = std::chrono::minutes(3);

}  // namespace vv_test
