#include "orvilen/memory.h"

#include <unistd.h>

#include "orvilen/arith.h"

namespace orvilen {
namespace {

// Half of the machine's memory for any one block: the program holds a few images at once, and
// a request beyond this would push the machine into swap or the kernel's out-of-memory killer
// long before it is refused.
uint64_t PhysicalMemoryHalf() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return uint64_t{1} << 32;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) / 2;
}

uint64_t& Limit() {
  static uint64_t limit = PhysicalMemoryHalf();
  return limit;
}

}  // namespace

void CheckAllocation(uint64_t bytes) {
  if (bytes > Limit()) throw TError(kOutOfMemory);
}

uint64_t AllocationLimit() {
  return Limit();
}
void SetAllocationLimit(uint64_t bytes) {
  Limit() = bytes;
}

}  // namespace orvilen
