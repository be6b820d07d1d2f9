#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>

#include "variants.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace orvilen::kernels {

namespace {

constexpr const char* kVariableName = "ORVILEN_KERNELS";

// The registry's entries, in TVariant's order.
struct TEntry {
  TVariant Variant;
  const char* Name;
  const TKernels* Table;
  bool (*Runs)();
};
constexpr TEntry kEntries[] = {
#define ORVILEN_KERNEL_VARIANT(id, name) {TVariant::id, name, &detail::k##id, &detail::id##Runs},
#include "orvilen/kernel_variants.h"
#undef ORVILEN_KERNEL_VARIANT
};

const TEntry* EntryOf(TVariant variant) {
  for (const TEntry& entry : kEntries)
    if (entry.Variant == variant) return &entry;
  return nullptr;
}

// The fastest variant this processor runs.
TVariant Best() {
  TVariant best = TVariant::Plain;
  for (const TEntry& entry : kEntries)
    if (Supported(entry.Variant)) best = entry.Variant;
  return best;
}

// "plain, sse2 or avx2".
std::string Names() {
  std::string names;
  const size_t count = std::size(kEntries);
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) names += i + 1 == count ? " or " : ", ";
    names += kEntries[i].Name;
  }
  return names;
}

// The variant ORVILEN_KERNELS asks for, else the best.  A name that is no variant stops the
// program, so that a run meant to test one variant never tests another; a variant the processor
// lacks cannot run, and is replaced by the best with a word on the error output.
const TKernels* Choose() {
  const char* asked = std::getenv(kVariableName);
  if (asked == nullptr || *asked == '\0') return &Of(Best());
  TVariant variant{};
  if (!Parse(asked, &variant)) {
    std::fprintf(stderr, "%s=%s is not a kernel variant: use %s.\n", kVariableName, asked,
                 Names().c_str());
    std::exit(EXIT_FAILURE);
  }
  if (!Supported(variant)) {
    std::fprintf(stderr, "%s=%s: this processor lacks %s; the kernels are %s.\n", kVariableName,
                 asked, Name(variant), Name(Best()));
    return &Of(Best());
  }
  return &Of(variant);
}

std::atomic<const TKernels*> gActive{nullptr};

const TKernels& Chosen() {
  static const TKernels* const chosen = Choose();
  const TKernels* expected = nullptr;
  gActive.compare_exchange_strong(expected, chosen, std::memory_order_acq_rel);
  return *gActive.load(std::memory_order_acquire);
}

// Chosen as the program loads, before any thread of its own runs: a wrong ORVILEN_KERNELS ends
// it there, not in the middle of a frame.
[[maybe_unused]] const TKernels& gChosenAtLoad = Chosen();

}  // namespace

bool Supported(TVariant variant) {
  const TEntry* entry = EntryOf(variant);
  return entry != nullptr && entry->Runs();
}

const char* Name(TVariant variant) {
  const TEntry* entry = EntryOf(variant);
  return entry != nullptr ? entry->Name : "?";
}

bool Parse(const char* name, TVariant* variant) {
  for (const TEntry& entry : kEntries)
    if (std::strcmp(name, entry.Name) == 0) {
      *variant = entry.Variant;
      return true;
    }
  return false;
}

const TKernels& Of(TVariant variant) {
  if (!Supported(variant))
    throw std::invalid_argument(std::string("this processor lacks the ") + Name(variant) +
                                " kernels");
  return *EntryOf(variant)->Table;
}

const TKernels& Active() {
  const TKernels* active = gActive.load(std::memory_order_acquire);
  return active != nullptr ? *active : Chosen();
}

void Select(TVariant variant) {
  gActive.store(&Of(variant), std::memory_order_release);
}

void StreamFence() {
#if defined(__x86_64__)
  _mm_sfence();
#endif
}

}  // namespace orvilen::kernels
