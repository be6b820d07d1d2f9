#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "variants.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace orvilen::kernels {

namespace {

constexpr const char* kVariableName = "ORVILEN_KERNELS";

// The fastest variant this processor runs.
TVariant Best() {
#if defined(__x86_64__)
  return Supported(TVariant::Avx2) ? TVariant::Avx2 : TVariant::Sse2;
#else
  return TVariant::Plain;
#endif
}

// The variant ORVILEN_KERNELS asks for, else the best.  A name that is no variant stops the
// program, so that a run meant to test one variant never tests another; a variant the processor
// lacks cannot run, and is replaced by the best with a word on the error output.
const TKernels* Choose() {
  const char* asked = std::getenv(kVariableName);
  if (asked == nullptr || *asked == '\0') return &Of(Best());
  TVariant variant{};
  if (!Parse(asked, &variant)) {
    std::fprintf(stderr, "%s=%s is not a kernel variant: use plain, sse2 or avx2.\n", kVariableName,
                 asked);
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
  switch (variant) {
    case TVariant::Plain:
      return true;
#if defined(__x86_64__)
    case TVariant::Sse2:
      return true;
    case TVariant::Avx2:
      return __builtin_cpu_supports("avx2");
#endif
    default:
      return false;
  }
}

const char* Name(TVariant variant) {
  switch (variant) {
    case TVariant::Plain:
      return "plain";
    case TVariant::Sse2:
      return "sse2";
    case TVariant::Avx2:
      return "avx2";
  }
  return "?";
}

bool Parse(const char* name, TVariant* variant) {
  for (const TVariant v : {TVariant::Plain, TVariant::Sse2, TVariant::Avx2})
    if (std::strcmp(name, Name(v)) == 0) {
      *variant = v;
      return true;
    }
  return false;
}

const TKernels& Of(TVariant variant) {
#if defined(__x86_64__)
  if (variant == TVariant::Sse2) return detail::kSse2;
  if (variant == TVariant::Avx2 && Supported(variant)) return detail::kAvx2;
#endif
  if (variant != TVariant::Plain)
    throw std::invalid_argument(std::string("this processor lacks the ") + Name(variant) +
                                " kernels");
  return detail::kPlain;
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
