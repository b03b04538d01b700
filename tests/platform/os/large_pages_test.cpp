#include "platform/os/large_pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>

namespace jw {
namespace {

// A size whose rounding to large pages, or the spare page of the mapping,
// would wrap around must raise instead of handing back a small block.
TEST(CacheMemory, LargeBlocksAreAlignedAndImpossibleSizesRaise) {
  const size_t bytes = kLargePageBytes + 1;
  void* block = AllocateCacheMemory(bytes);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % kLargePageBytes, 0u);
  std::memset(block, 1, bytes);
  FreeCacheMemory(block, bytes);
  for (const size_t size : {SIZE_MAX, SIZE_MAX - kLargePageBytes + 2, SIZE_MAX - kLargePageBytes,
                            SIZE_MAX - 2 * kLargePageBytes + 1}) {
    EXPECT_THROW(AllocateCacheMemory(size), std::bad_alloc) << size;
  }
}

}  // namespace
}  // namespace jw
