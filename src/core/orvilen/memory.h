#pragma once

#include <cstdint>

namespace orvilen {

// Fails with "Out of memory" when a block of the given size should not be asked for at all, so
// that a huge sky, camera or star count is refused before the kernel has to kill the program.
void CheckAllocation(uint64_t bytes);

// The largest block CheckAllocation lets through; settable so that tests can show the refusal.
uint64_t AllocationLimit();
void SetAllocationLimit(uint64_t bytes);

}  // namespace orvilen
