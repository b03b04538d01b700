/*
 * Tests TRecordsBitmap, a bitmap of records numbered 1 to a record count and stored in 32-bit
 * words, together with its pool functions. Fixed cases pin down rounding, range checks, counting
 * and walking. The last test runs random operations on a bitmap and on a plain vector<bool> model
 * side by side. After every step it checks that both agree on the count, the number of set records
 * and single bits.
 */
#include "engine/support/records_bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "engine/support/engine_errors.h"
#include "engine/support/engine_heap.h"

namespace jw {
namespace {

// Words hold 32 records, so 33 records need 2 words (64 bits) and 32 need 1. The buffer grows in
// steps: 1 and 2 words fit in 1024, but 8193 records need 257 words and a 2048 buffer.
TEST(TRecordsBitmap, CountsRoundToWholeWords) {
  TRecordsBitmap b;
  EXPECT_EQ(b.BitCount(), 0);
  EXPECT_EQ(b.BufferSize(), 0);
  b.SetRecordCount(33);
  EXPECT_EQ(b.RoundedBitCount(), 64);
  EXPECT_EQ(b.WordCount(), 2);
  EXPECT_EQ(b.BufferSize(), 1024);
  b.SetRecordCount(32);
  EXPECT_EQ(b.RoundedBitCount(), 32);
  EXPECT_EQ(b.WordCount(), 1);
  EXPECT_EQ(b.BufferSize(), 1024);
  b.SetRecordCount(8193);
  EXPECT_EQ(b.WordCount(), 257);
  EXPECT_EQ(b.BufferSize(), 2048);
}

// SetAll on 40 records fills both words, all 64 bits. CountSet still gives 40, and after Invert it
// gives 0, so the 24 spare bits never count whichever way they are flipped.
TEST(TRecordsBitmap, CountSetIgnoresBitsBeyondTheCount) {
  TRecordsBitmap b;
  b.SetRecordCount(40);
  b.SetAll();
  EXPECT_EQ(b.CountSet(), 40);
  EXPECT_FALSE(b.IsSet(41));
  b.Invert();
  EXPECT_EQ(b.CountSet(), 0);
}

// Records run from 1 to the count. Record 0, negative records and records past the count are
// ignored by SetBit and read false from IsSet. Before SetRecordCount there is no buffer, so even
// record 1 is ignored.
TEST(TRecordsBitmap, RecordsOutsideTheCountAreFalseAndIgnored) {
  TRecordsBitmap b;
  b.SetBit(1);  // no buffer yet
  EXPECT_FALSE(b.IsSet(1));
  b.SetRecordCount(10);
  b.SetBit(0);
  b.SetBit(-3);
  b.SetBit(11);
  b.SetBit(5000);
  EXPECT_EQ(b.CountSet(), 0);
  EXPECT_FALSE(b.IsSet(0));
  EXPECT_FALSE(b.IsSet(11));
  b.SetBit(10);
  EXPECT_TRUE(b.IsSet(10));
}

// Shrinking drops the bits past the new count. After 10 → 5 → 10, records 6 to 10 come back clear,
// so only 5 are set.
TEST(TRecordsBitmap, GrowingTheCountBringsInClearRecords) {
  TRecordsBitmap b;
  b.SetRecordCount(10);
  b.SetAll();
  b.SetRecordCount(100);
  EXPECT_EQ(b.CountSet(), 10);
  EXPECT_FALSE(b.IsSet(11));
  b.SetRecordCount(5);
  b.SetRecordCount(10);
  EXPECT_EQ(b.CountSet(), 5);
}

// A count the bitmap cannot hold, or a buffer the heap cannot give, raises
// 11016 and leaves the bitmap as it was: its bits stay within its buffer.
TEST(TRecordsBitmap, ACountItCannotHoldRaisesAndLeavesIt) {
  TRecordsBitmap b;
  b.SetRecordCount(40);
  // Record 40 is the last one in the count; it must survive the failed resizes below.
  b.SetBit(40);
  const auto code_of = [&b](int32_t n) {
    try {
      b.SetRecordCount(n);
    } catch (const EQuireEngineError& e) {
      return e.Code();
    }
    return EngineErrorCode{0};
  };
  // Both counts lie within a few words of INT32_MAX, and the test expects them to raise the
  // out-of-memory code rather than wrap.
  EXPECT_EQ(code_of(INT32_MAX), kErrOutOfMemory);
  EXPECT_EQ(code_of(INT32_MAX - 30), kErrOutOfMemory);
  // The heap hook is swapped for one that always fails, so a count needing a larger buffer raises.
  // The previous hook is restored before the checks, so later tests allocate normally.
  const EngineMallocFn previous = SetEngineMalloc([](size_t) -> void* { return nullptr; });
  EXPECT_EQ(code_of(1 << 20), kErrOutOfMemory);
  SetEngineMalloc(previous);
  EXPECT_EQ(b.BitCount(), 40);
  b.SetAll();
  EXPECT_EQ(b.CountSet(), 40);
  EXPECT_TRUE(b.IsSet(40));
}

// CountSetBefore(r) counts set records strictly below r. With all 100 set, r = 2 gives 1 and r =
// 33 gives 32. A value past the count is capped, so 1000 gives 100.
TEST(TRecordsBitmap, CountSetBefore) {
  TRecordsBitmap b;
  b.SetRecordCount(100);
  b.SetAll();
  EXPECT_EQ(b.CountSetBefore(1), 0);
  EXPECT_EQ(b.CountSetBefore(0), 0);
  EXPECT_EQ(b.CountSetBefore(2), 1);
  EXPECT_EQ(b.CountSetBefore(33), 32);
  EXPECT_EQ(b.CountSetBefore(1000), 100);
}

// Records 33 to 64 fill exactly the second word, which lets the walk cross a whole word of ones in
// one go.
TEST(TRecordsBitmap, WalkingOverAWordOfOnes) {
  TRecordsBitmap b;
  b.SetRecordCount(100);
  for (int n = 33; n <= 64; ++n) b.SetBit(n);
  b.SetBit(70);
  int32_t position = 32;
  int32_t sequence = 0;
  // The walk starts after position 32. Its 32 steps end at 64 with sequence 32; a 33rd step jumps
  // over 65 to 69 and lands on 70.
  EXPECT_TRUE(b.FindNextSet(position, 32, sequence));
  EXPECT_EQ(position, 64);
  EXPECT_EQ(sequence, 32);
  position = 32;
  sequence = 0;
  EXPECT_TRUE(b.FindNextSet(position, 33, sequence));
  EXPECT_EQ(position, 70);
  EXPECT_EQ(sequence, 33);
  position = 0;
  sequence = 0;
  EXPECT_TRUE(b.FindNextSet(position, 1, sequence));
  EXPECT_EQ(position, 33);
  position = 70;
  sequence = 0;
  // Nothing is set after 70, so the call fails and leaves position and sequence as they were.
  EXPECT_FALSE(b.FindNextSet(position, 1, sequence));
  EXPECT_EQ(position, 70);
  EXPECT_EQ(sequence, 0);
  position = 71;
  sequence = 100;
  // Walking back from 71 meets 70 and then 64 down to 33, which is 33 records. Sequence falls from
  // 100 to 67.
  EXPECT_TRUE(b.FindPriorSet(position, 33, sequence));
  EXPECT_EQ(position, 33);
  EXPECT_EQ(sequence, 67);
  EXPECT_FALSE(b.FindPriorSet(position, 1, sequence));
  EXPECT_EQ(position, 33);
}

// Release takes the pointer by reference and nulls it. The next Get hands back the same object,
// with its count of 50 kept and every bit cleared. Releasing a null pointer is accepted.
TEST(RecordsBitmapPool, ReusedBitmapsComeBackClear) {
  TRecordsBitmap* b = GetRecordsBitmap();
  b->SetRecordCount(50);
  b->SetAll();
  TRecordsBitmap* const released = b;
  ReleaseRecordsBitmap(b);
  EXPECT_EQ(b, nullptr);
  TRecordsBitmap* again = GetRecordsBitmap();
  EXPECT_EQ(again, released);
  EXPECT_EQ(again->BitCount(), 50);
  EXPECT_EQ(again->CountSet(), 0);
  ReleaseRecordsBitmap(again);
  TRecordsBitmap* nil = nullptr;
  ReleaseRecordsBitmap(nil);
}

// The model: one bool per record of the count.
using Model = std::vector<bool>;

// Counts set records 1 to upto - 1, i.e. model entries 0 to upto - 1; upto is capped at the
// model's size.
int32_t ModelCount(const Model& m, int32_t upto) {
  int32_t count = 0;
  for (int32_t i = 0; i < upto && i < static_cast<int32_t>(m.size()); ++i) count += m[i];
  return count;
}

// Reference for FindNextSet. It starts after position, treating a negative position as 0. Each set
// record found moves position and adds 1 to sequence. Unlike the failed case above, a walk that
// finds some records but fewer than n still keeps the last record found before it returns false.
bool ModelNext(const Model& m, int32_t& position, int32_t n, int32_t& sequence) {
  for (int32_t r = std::max(position, 0) + 1; r <= static_cast<int32_t>(m.size()); ++r) {
    if (m[r - 1]) {
      position = r;
      ++sequence;
      if (--n == 0) return true;
    }
  }
  return n <= 0;
}

// Reference for FindPriorSet. A position past the count starts the walk at the last record, and
// each set record found lowers sequence by 1.
bool ModelPrior(const Model& m, int32_t& position, int32_t n, int32_t& sequence) {
  for (int32_t r = std::min<int32_t>(position, static_cast<int32_t>(m.size()) + 1) - 1; r >= 1;
       --r) {
    if (m[r - 1]) {
      position = r;
      --sequence;
      if (--n == 0) return true;
    }
  }
  return n <= 0;
}

// Fills a second bitmap and its model with a random count from 0 to 300. Density 0 to 3 sets each
// record with chance density/4, and density 4 sets every record.
void RandomFill(TRecordsBitmap& b, Model& m, std::mt19937& random) {
  const int32_t count = std::uniform_int_distribution<int32_t>(0, 300)(random);
  b.SetRecordCount(count);
  m.assign(count, false);
  const int density = std::uniform_int_distribution<int>(0, 5)(random);
  // Density 5: a few records close together, as an indexed filter gives,
  // so that the other bitmap's set words lie anywhere inside its count.
  const int32_t near = std::uniform_int_distribution<int32_t>(1, std::max(count, 1))(random);
  for (int32_t r = 1; r <= count; ++r) {
    // Density 5 sets about one record in eight, only within the 40 records from near.
    const bool sparse = density == 5 && r >= near && r < near + 40 && random() % 8 == 0;
    if (sparse || density == 4 || (density < 4 && static_cast<int>(random() % 4) < density)) {
      b.SetBit(r);
      m[r - 1] = true;
    }
  }
  // Whole-word operations are where bits beyond the count could appear.
  switch (random() % 3) {
    case 0:
      b.SetAll();
      m.assign(count, true);
      break;
    case 1:
      b.Invert();
      m.flip();
      break;
    default:
      break;
  }
}

// The seed comes from random_device and is shown in every failure through SCOPED_TRACE. Setting
// JW_LONG_TESTS raises the number of steps tenfold.
TEST(TRecordsBitmap, MatchesAModelUnderRandomOperations) {
  const unsigned seed = std::random_device()();
  std::mt19937 random(seed);
  const int steps = std::getenv("JW_LONG_TESTS") != nullptr ? 200000 : 20000;
  TRecordsBitmap b;
  Model m;
  for (int step = 0; step < steps; ++step) {
    const int32_t size = static_cast<int32_t>(m.size());
    // n runs from -2 to 40 past the count, so record 0, negative records and records past the end
    // come up often.
    const int32_t n = std::uniform_int_distribution<int32_t>(-2, size + 40)(random);
    SCOPED_TRACE(testing::Message() << "seed " << seed << " step " << step << " n " << n);
    switch (random() % 12) {
      case 0: {
        const int32_t count = std::uniform_int_distribution<int32_t>(0, 400)(random);
        b.SetRecordCount(count);
        // resize keeps the existing entries and adds clear ones, matching the shrink and grow
        // rules above.
        m.resize(count, false);
        break;
      }
      case 1:
      case 2:
        b.SetBit(n);
        // The model ignores out-of-range records, just as the bitmap does.
        if (n >= 1 && n <= size) m[n - 1] = true;
        break;
      case 3:
        b.ClearBit(n);
        if (n >= 1 && n <= size) m[n - 1] = false;
        break;
      case 4:
        b.Invert();
        m.flip();
        break;
      case 5:
        if (random() % 2 == 0) {
          b.SetAll();
          m.assign(size, true);
        } else {
          b.ClearAll();
          m.assign(size, false);
        }
        break;
      case 6:
      case 7: {
        TRecordsBitmap other;
        Model om;
        RandomFill(other, om, random);
        const int op = random() % 3;
        if (op == 0) {
          // For AND, records past the other bitmap's count act as clear.
          b.AndWith(other);
          for (int32_t i = 0; i < size; ++i)
            m[i] = m[i] && i < static_cast<int32_t>(om.size()) && om[i];
        } else if (op == 1) {
          // For OR, records past the other bitmap's count leave b's records unchanged.
          b.OrWith(other);
          for (int32_t i = 0; i < size; ++i)
            m[i] = m[i] || (i < static_cast<int32_t>(om.size()) && om[i]);
        } else {
          // Assign also takes the other's count, so the model is replaced whole.
          b.Assign(other);
          m = om;
        }
        break;
      }
      case 8: {
        int32_t p1 = n, s1 = 0, p2 = n, s2 = 0;
        const int32_t k = std::uniform_int_distribution<int32_t>(1, 80)(random);
        ASSERT_EQ(b.FindNextSet(p1, k, s1), ModelNext(m, p2, k, s2)) << "k " << k;
        ASSERT_EQ(p1, p2);
        ASSERT_EQ(s1, s2);
        int32_t p3 = n, s3 = 0;
        const bool next = ModelNext(m, p3, 1, s3);
        // NextSet returns the next set record after n, or 0 if there is none.
        ASSERT_EQ(b.NextSet(n), next ? p3 : 0);
        break;
      }
      case 9: {
        int32_t p1 = n, s1 = 0, p2 = n, s2 = 0;
        const int32_t k = std::uniform_int_distribution<int32_t>(1, 80)(random);
        ASSERT_EQ(b.FindPriorSet(p1, k, s1), ModelPrior(m, p2, k, s2)) << "k " << k;
        ASSERT_EQ(p1, p2);
        ASSERT_EQ(s1, s2);
        break;
      }
      default:
        // Records below n are records 1 to n - 1, so any n below 2 gives 0.
        ASSERT_EQ(b.CountSetBefore(n), n < 2 ? 0 : ModelCount(m, n - 1));
        break;
    }
    // These checks run after every operation, including the read-only ones. The probe range
    // includes -1, 0 and records past the end.
    ASSERT_EQ(b.BitCount(), static_cast<int32_t>(m.size()));
    ASSERT_EQ(b.CountSet(), ModelCount(m, static_cast<int32_t>(m.size())));
    const int32_t probe =
        std::uniform_int_distribution<int32_t>(-1, static_cast<int32_t>(m.size()) + 2)(random);
    ASSERT_EQ(b.IsSet(probe),
              probe >= 1 && probe <= static_cast<int32_t>(m.size()) && m[probe - 1]);
  }
}

}  // namespace
}  // namespace jw
