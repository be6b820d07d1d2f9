#pragma once

#include <cstdint>

namespace orvilen {

// Fails with "Out of memory" when a block of the given size should not be asked for at all, so
// that a huge sky, camera or star count is refused before the kernel has to kill the program: a
// block above the limit, or one that would leave the machine less than its reserve of the memory
// it has available at the moment.  The second test is what keeps images that each fit the limit
// from exhausting the machine together, since every block before it is already resident.
void CheckAllocation(uint64_t bytes);

// The same for a block that grows in place from `heldBytes` to `bytes`: the whole block must fit
// the limit, but only the growth has to be available.
void CheckGrowth(uint64_t bytes, uint64_t heldBytes);

// What a heap block of `bytes` really costs with the allocator's header and rounding: the figure
// to check for many small blocks, e.g. the rows of a template.
uint64_t HeapFootprint(uint64_t bytes);

// The largest block CheckAllocation lets through; settable so that tests can show the refusal.
uint64_t AllocationLimit();
void SetAllocationLimit(uint64_t bytes);

// The memory the machine can still give, in bytes: MemAvailable of /proc/meminfo, bounded by the
// control group's own limit; UINT64_MAX when neither can be read.
uint64_t AvailableMemory();

// What the control group mounted at `root` (normally /sys/fs/cgroup) still lets the program
// have: the limit less the usage, from cgroup v2's memory.max and memory.current or, on a v1
// host, memory/memory.limit_in_bytes and memory/memory.usage_in_bytes; UINT64_MAX when neither
// can be read or the group has no limit.
uint64_t ControlGroupMemoryLeft(const char* root);

// Replaces the reading of AvailableMemory, so that tests can show a refusal without filling the
// machine; nullptr restores the real one.
using TMemoryProbe = uint64_t (*)();
void SetMemoryProbe(TMemoryProbe probe);

// The memory CheckAllocation leaves to the rest of the machine.
uint64_t MemoryReserve();

}  // namespace orvilen
