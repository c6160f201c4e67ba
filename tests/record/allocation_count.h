// Counts the allocations made through operator new, thread by thread (the
// test program replaces the global operator new and delete).
#pragma once

#include <cstdint>

namespace sparkshow::record::test {

std::uint64_t allocations_in_this_thread();

}  // namespace sparkshow::record::test
