#include "orvilen/memory.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "orvilen/arith.h"

namespace orvilen {
namespace {

constexpr uint64_t kUnknown = std::numeric_limits<uint64_t>::max();
constexpr uint64_t kMiB = uint64_t{1} << 20;
// Blocks below this skip the look at /proc: the reserve covers them, and guiding makes its
// capture frame at every frame.
constexpr uint64_t kProbeFrom = 8 * kMiB;

uint64_t PhysicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return uint64_t{1} << 33;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

// Half of the machine's memory for any one block: the program holds a few images at once, and
// a request beyond this would push the machine into swap or the kernel's out-of-memory killer
// long before it is refused.
uint64_t& Limit() {
  static uint64_t limit = PhysicalMemory() / 2;
  return limit;
}

TMemoryProbe& Probe() {
  static TMemoryProbe probe = nullptr;
  return probe;
}

// The first number in the file after `key` (or at its start when key is empty); kUnknown when
// there is none, e.g. for a cgroup limit of "max".
uint64_t ReadNumber(const char* path, const char* key) {
  FILE* file = std::fopen(path, "r");
  if (!file) return kUnknown;
  char line[256];
  uint64_t value = kUnknown;
  const size_t keyLength = std::strlen(key);
  while (std::fgets(line, sizeof line, file)) {
    if (std::strncmp(line, key, keyLength) != 0) continue;
    unsigned long long number = 0;
    if (std::sscanf(line + keyLength, " %llu", &number) == 1) value = number;
    break;
  }
  std::fclose(file);
  return value;
}

uint64_t CheckedSub(uint64_t a, uint64_t b) {
  return a > b ? a - b : 0;
}

void CheckAvailable(uint64_t growth) {
  if (growth < kProbeFrom) return;
  const uint64_t available = AvailableMemory();
  if (available == kUnknown) return;
  if (growth > CheckedSub(available, MemoryReserve())) throw TError(kOutOfMemory);
}

}  // namespace

uint64_t AvailableMemory() {
  if (Probe()) return Probe()();
  uint64_t available = kUnknown;
  const uint64_t kib = ReadNumber("/proc/meminfo", "MemAvailable:");
  if (kib != kUnknown) available = kib * 1024;
  // Inside a container the group's limit may be far below what the machine has.
  const uint64_t groupLeft = ControlGroupMemoryLeft("/sys/fs/cgroup");
  if (groupLeft < available) available = groupLeft;
  return available;
}

uint64_t ControlGroupMemoryLeft(const char* root) {
  const std::string base(root);
  uint64_t limit = ReadNumber((base + "/memory.max").c_str(), "");
  uint64_t used = ReadNumber((base + "/memory.current").c_str(), "");
  if (limit == kUnknown || used == kUnknown) {
    // A v1 group without a limit reads a number near 2^63, which leaves it unbounded as well.
    limit = ReadNumber((base + "/memory/memory.limit_in_bytes").c_str(), "");
    used = ReadNumber((base + "/memory/memory.usage_in_bytes").c_str(), "");
  }
  if (limit == kUnknown || used == kUnknown) return kUnknown;
  return CheckedSub(limit, used);
}

uint64_t MemoryReserve() {
  static const uint64_t reserve = [] {
    const uint64_t share = PhysicalMemory() / 32;
    return share > 128 * kMiB ? share : 128 * kMiB;
  }();
  return reserve;
}

void CheckAllocation(uint64_t bytes) {
  CheckGrowth(bytes, 0);
}

void CheckGrowth(uint64_t bytes, uint64_t heldBytes) {
  if (bytes > Limit()) throw TError(kOutOfMemory);
  CheckAvailable(CheckedSub(bytes, heldBytes));
}

uint64_t HeapFootprint(uint64_t bytes) {
  // A size word before the block, rounded up to 16 bytes, never less than 32.
  if (bytes > kUnknown - 24) return kUnknown;
  const uint64_t chunk = (bytes + 8 + 15) & ~uint64_t{15};
  return chunk < 32 ? 32 : chunk;
}

uint64_t AllocationLimit() {
  return Limit();
}
void SetAllocationLimit(uint64_t bytes) {
  Limit() = bytes;
}

void SetMemoryProbe(TMemoryProbe probe) {
  Probe() = probe;
}

}  // namespace orvilen
