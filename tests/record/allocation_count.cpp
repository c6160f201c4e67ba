/*
 * Replaces the global operator new and delete with malloc and free, and adds one to a thread-local
 * count on each call of new, even one that then throws.
 */
#include "allocation_count.h"

#include <cstdlib>
#include <new>

namespace {
thread_local std::uint64_t allocations = 0;
}

void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace sparkshow::record::test {

std::uint64_t allocations_in_this_thread() { return allocations; }

}  // namespace sparkshow::record::test
