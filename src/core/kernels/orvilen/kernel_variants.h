// The kernel variants, one line each, slowest first: the name in TVariant, the name that
// ORVILEN_KERNELS takes, which is also the variant's source (kernels/<name>.cpp, defining the table
// detail::k<Id> and detail::<Id>Runs(), whether this processor runs it).  Read by the kernels'
// dispatcher (orvilen/kernels.h, kernels/kernels.cpp), by src/core/CMakeLists.txt for the sources
// and by tests/core/CMakeLists.txt for the runs of every core test forced to each variant.  No
// include guard: each reader defines ORVILEN_KERNEL_VARIANT and includes it.
ORVILEN_KERNEL_VARIANT(Plain, "plain")
ORVILEN_KERNEL_VARIANT(Sse2, "sse2")
ORVILEN_KERNEL_VARIANT(Avx2, "avx2")
