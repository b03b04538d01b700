// Index pages on disk: the head and entry layouts of every compression mode
// byte for byte, encode/decode round trips over key lengths and key shapes,
// and corrupt pages that must raise 8965 without reading out of bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <tuple>

#include "engine/core/data_file_format.h"
#include "engine/core/index_page.h"
#include "engine/core/key_compare.h"
#include "engine/core/record_order.h"
#include "engine/support/key_images.h"
#include "engine/support/records_bitmap.h"
#include "tests/engine/core/test_table.h"

namespace jw::test {
namespace {

// Passed to DecodePage as the file's end: a link or child at this position or beyond counts as
// outside the file. The corruption cases test both this value and one page past it.
constexpr int32_t kEnd = 64 * kIndexPageSize;

// Builds a descriptor from the three fields the page code reads in these tests. Unique is stored
// as 1 or 0, not as a bool.
IndexDescriptor Desc(int16_t key_length, uint8_t compression, bool unique) {
  IndexDescriptor d;
  d.KeyLength = key_length;
  d.Compression = compression;
  d.Unique = unique ? 1 : 0;
  return d;
}

// Every test page sits at position 2 * kIndexPageSize. The corruption cases depend on that: a next
// link or inner child of 2 * 4096 points the page at itself.
std::unique_ptr<TPage> Leaf(int16_t key_length, uint8_t compression, bool unique) {
  auto page = std::make_unique<TPage>(nullptr);
  page->Assign(2 * kIndexPageSize, 1, Desc(key_length, compression, unique));
  page->SetPageType(kPageLeaf);
  return page;
}

// The buffer starts zeroed, so any byte the encoder leaves alone reads as 0. The mode-0 layout
// test relies on this when it checks the byte after the last entry.
std::vector<uint8_t> Encoded(const TPage& page) {
  std::vector<uint8_t> bytes(kIndexPageSize);
  page.EncodePage(bytes.data());
  return bytes;
}

// Takes ints so that character literals, hex bytes and small numbers can be mixed in one expected
// list without casts.
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  return std::vector<uint8_t>(values.begin(), values.end());
}

// Does no bounds check, so from + count must stay within bytes.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
  return std::vector<uint8_t>(bytes.begin() + from, bytes.begin() + from + count);
}

// ---- layouts ----

TEST(IndexPageLayout, HeadAndModeZeroLeafEntries) {
  // Two 5-byte keys on a mode-0 leaf, with links to 4096 and 3 * 4096, so the head's link fields
  // hold 0x1000 and 0x3000 little-endian.
  auto page = Leaf(5, 0, true);
  page->SetPrevious(4096);
  page->SetNext(3 * 4096);
  const uint8_t a[5] = {1, 'a', 'b', 0, 0};
  const uint8_t b[5] = {1, 'a', 'c', 0, 0};
  page->InsertAt(1, a, 7, 1);
  // The record number 0x01020304 is chosen so that its little-endian order shows in the entry
  // bytes (4, 3, 2, 1).
  page->InsertAt(2, b, 0x01020304, 1);
  const auto bytes = Encoded(*page);
  // A mode-0 leaf keeps 0 in its used-bytes field, the last two head bytes here.
  EXPECT_EQ(Slice(bytes, 0, 13), Bytes({2, 2, 0, 0x00, 0x10, 0, 0, 0x00, 0x30, 0, 0, 0, 0}));
  // Each mode-0 entry is the whole 5-byte key followed by a 4-byte record number: two entries fill
  // bytes 13 to 30.
  EXPECT_EQ(Slice(bytes, 13, 18),
            Bytes({1, 'a', 'b', 0, 0, 7, 0, 0, 0, 1, 'a', 'c', 0, 0, 4, 3, 2, 1}));
  // Confirms that nothing is written past the second entry.
  EXPECT_EQ(bytes[31], 0);
}

TEST(IndexPageLayout, InnerEntriesCarryChildAndCount) {
  // The page is built with compression mode 2 and then made a root, so the check below shows the
  // mode being ignored on inner pages.
  auto page = Leaf(3, 2, true);
  page->SetPageType(kPageRoot);
  const uint8_t k[3] = {1, 9, 0};
  page->InsertAt(1, k, 5 * 4096, 300);
  const auto bytes = Encoded(*page);
  // Inner pages are never compressed and keep used bytes 0.
  EXPECT_EQ(Slice(bytes, 0, 13), Bytes({0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // An inner entry is the 3-byte key, then the child position 5 * 4096 (0x5000) and the count 300
  // (0x012C), both little-endian 32-bit values: 11 bytes.
  EXPECT_EQ(Slice(bytes, 13, 11), Bytes({1, 9, 0, 0x00, 0x50, 0, 0, 0x2C, 0x01, 0, 0}));
}

TEST(IndexPageLayout, ModeOneStoresSharedPrefix) {
  // The two keys share the bytes 1 and 'x', so the second entry's prefix length P is 2.
  auto page = Leaf(4, 1, true);
  const uint8_t a[4] = {1, 'x', 'y', 'z'};
  const uint8_t b[4] = {1, 'x', 'q', 'z'};
  page->InsertAt(1, a, 1, 1);
  page->InsertAt(2, b, 2, 1);
  const auto bytes = Encoded(*page);
  // First entry: P 0 and the whole key; second: P 2 and bytes 2..3.
  EXPECT_EQ(Slice(bytes, 11, 2), Bytes({18, 0}));
  // The first entry takes 2 + 4 + 4 = 10 bytes and the second 2 + 2 + 4 = 8. Their sum of 18 is
  // the used-bytes value checked just above.
  EXPECT_EQ(Slice(bytes, 13, 18),
            Bytes({0, 0, 1, 'x', 'y', 'z', 1, 0, 0, 0, 2, 0, 'q', 'z', 2, 0, 0, 0}));
}

TEST(IndexPageLayout, ModeTwoStripsZerosBeforeTheRecordId) {
  // On a unique key, trailing zeros are stripped from the end of the key itself.
  auto unique = Leaf(6, 2, true);
  const uint8_t zeros[6] = {0, 0, 0, 0, 0, 0};
  unique->InsertAt(1, zeros, 9, 1);
  auto bytes = Encoded(*unique);
  // An all-zero key stores T = L and no key bytes.
  EXPECT_EQ(unique->StrippedZeros(1), 6);
  // Reading from offset 11: used bytes 6, then the entry's T of 6, no key bytes, and record 9.
  // That is 2 + 4 = 6 used bytes.
  EXPECT_EQ(Slice(bytes, 11, 10), Bytes({6, 0, 6, 0, 9, 0, 0, 0, 0, 0}));

  // On a non-unique key, the last four key bytes hold the record id, here 0x80, 0, 0, 5. The zeros
  // stripped are the ones just before it, bytes 2 to 4.
  auto non_unique = Leaf(9, 2, false);
  const uint8_t key[9] = {1, 'k', 0, 0, 0, 0x80, 0, 0, 5};
  non_unique->InsertAt(1, key, 5, 1);
  bytes = Encoded(*non_unique);
  EXPECT_EQ(non_unique->StrippedZeros(1), 3);
  // Used bytes 12 are made up of T (2), the key bytes 1 and 'k' (2), the kept record-id bytes (4)
  // and the record number (4).
  EXPECT_EQ(Slice(bytes, 11, 14), Bytes({12, 0, 3, 0, 1, 'k', 0x80, 0, 0, 5, 5, 0, 0, 0}));
}

TEST(IndexPageLayout, ModeThreeCapsPrefixAt255AndKeepsShortRemaindersWhole) {
  // The keys agree on 299 of their 300 bytes, but the shared prefix is capped at 255.
  auto page = Leaf(300, 3, true);
  std::vector<uint8_t> a(300, 'a');
  std::vector<uint8_t> b = a;
  b[299] = 'b';
  page->InsertAt(1, a.data(), 1, 1);
  page->InsertAt(2, b.data(), 2, 1);
  EXPECT_EQ(page->SharedPrefix(2), 255);
  auto bytes = Encoded(*page);
  // The first entry is a 2-byte head (prefix and zeros), all 300 key bytes and a 4-byte record
  // number.
  const size_t second = 13 + 2 + 300 + 4;
  // The second entry's head: P 255, T 0.
  EXPECT_EQ(Slice(bytes, second, 2), Bytes({255, 0}));

  // L - P below 5 on a non-unique key: no zeros are stripped.
  auto short_rest = Leaf(8, 3, false);
  const uint8_t c[8] = {1, 'a', 'b', 'c', 0x80, 0, 0, 1};
  const uint8_t d[8] = {1, 'a', 'b', 'c', 0x80, 0, 0, 2};
  short_rest->InsertAt(1, c, 1, 1);
  short_rest->InsertAt(2, d, 2, 1);
  EXPECT_EQ(short_rest->SharedPrefix(2), 7);
  EXPECT_EQ(short_rest->StrippedZeros(2), 0);
  bytes = Encoded(*short_rest);
  // The second entry is P 7, T 0, its single remaining key byte 2, then record 2.
  EXPECT_EQ(Slice(bytes, 13 + 2 + 8 + 4, 7), Bytes({7, 0, 2, 2, 0, 0, 0}));
}

// ---- round trips ----

struct RoundTripCase {
  int16_t key_length;
  bool unique;
  const char* shape;  // "random", "zeros", "prefix"
};

// Each case is run under every compression mode, as (mode, case).
class PageRoundTrip : public ::testing::TestWithParam<std::tuple<int, RoundTripCase>> {};

TEST_P(PageRoundTrip, DecodeGivesBackEveryEntry) {
  const auto mode = static_cast<uint8_t>(std::get<0>(GetParam()));
  const RoundTripCase c = std::get<1>(GetParam());
  // The seed depends only on the key length and the mode, so each instantiation builds the same
  // keys every run.
  std::mt19937 rng(c.key_length * 31 + mode);
  auto page = Leaf(c.key_length, mode, c.unique);
  std::vector<std::vector<uint8_t>> keys;
  for (int32_t i = 0; i < 2000; ++i) {
    std::vector<uint8_t> key(c.key_length, 0);
    const std::string shape = c.shape;
    if (shape == "random") {
      // About a quarter of the bytes are zero, which gives modes 2 and 3 runs of zeros to strip.
      for (auto& byte : key) byte = static_cast<uint8_t>(rng() % 4 == 0 ? 0 : rng());
    } else if (shape == "prefix") {
      // All but the last min(length, 3) bytes are 'p'. For the long lengths, the shared prefix
      // then runs past mode 3's 255 cap.
      std::fill(key.begin(), key.end() - std::min<int>(c.key_length, 3), 'p');
      key[c.key_length - 1] = static_cast<uint8_t>(i);
    }
    // Non-unique keys carry i + 1 as a record id in their last bytes, as the page layout expects
    // of such keys.
    if (!c.unique) EncodeIntKey(i + 1, key.data() + c.key_length - kRecordIdLength);
    keys.push_back(key);
  }
  // Keys of one length: byte order is memcmp order.
  std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
    return std::memcmp(a.data(), b.data(), a.size()) < 0;
  });
  for (const auto& key : keys) {
    // Keys are appended in order, with the record number equal to the position. The first key that
    // overflows the page is taken out again, so the page ends up as full as it can be.
    page->InsertAt(page->KeyCount() + 1, key.data(), page->KeyCount() + 1, 1);
    if (page->Overflowing()) {
      page->RemoveAt(page->KeyCount());
      break;
    }
  }
  ASSERT_GT(page->KeyCount(), 0);
  const auto bytes = Encoded(*page);
  auto decoded = Leaf(c.key_length, mode, c.unique);
  decoded->DecodePage(bytes.data(), false, kEnd);
  ASSERT_EQ(decoded->KeyCount(), page->KeyCount());
  EXPECT_EQ(decoded->UsedBytes(), page->UsedBytes());
  // The head's used-bytes field is 0 in mode 0 and the page's used bytes in every other mode.
  EXPECT_EQ(GetInt16(bytes.data() + kPgUsed), mode == 0 ? 0 : page->UsedBytes());
  for (int32_t i = 1; i <= page->KeyCount(); ++i) {
    ASSERT_EQ(0, std::memcmp(decoded->Key(i), page->Key(i), c.key_length)) << "entry " << i;
    ASSERT_EQ(decoded->Pointer(i), page->Pointer(i));
  }
  // Re-encoding the decoded page must give the same bytes, so nothing in the entries or the head
  // is lost by decoding.
  EXPECT_EQ(Encoded(*decoded), bytes);
}

// Four modes across eight cases gives 32 runs.
INSTANTIATE_TEST_SUITE_P(
    ModesAndKeys, PageRoundTrip,
    ::testing::Combine(
        ::testing::Values(0, 1, 2, 3),
        ::testing::Values(RoundTripCase{5, true, "random"}, RoundTripCase{9, false, "random"},
                          RoundTripCase{21, true, "zeros"}, RoundTripCase{21, false, "zeros"},
                          RoundTripCase{252, true, "prefix"}, RoundTripCase{524, true, "prefix"},
                          RoundTripCase{528, false, "prefix"},
                          RoundTripCase{528, false, "random"})));

// ---- corrupt pages ----

std::vector<uint8_t> ValidLeaf(uint8_t mode) {
  // Three 6-byte keys with three trailing zeros, so modes 2 and 3 strip something. In mode 0 each
  // entry is 10 bytes and the first record number sits at entry offset 6. In mode 1 the first
  // entry is 12 bytes, so entry offset 12 is the second entry's P.
  auto page = Leaf(6, mode, true);
  for (int i = 1; i <= 3; ++i) {
    const uint8_t key[6] = {1, 'k', static_cast<uint8_t>(i), 0, 0, 0};
    page->InsertAt(i, key, i, 1);
  }
  // A valid next link gives the link-damage cases a good value to replace.
  page->SetNext(3 * 4096);
  return Encoded(*page);
}

// The fresh page has the same descriptor the bytes were encoded with. The result is 0 when
// decoding succeeds.
int DecodeError(const std::vector<uint8_t>& bytes, uint8_t mode, int16_t key_length = 6) {
  auto page = Leaf(key_length, mode, true);
  return ErrorCodeOf([&] { page->DecodePage(bytes.data(), false, kEnd); });
}

TEST(IndexPageCorruption, BadHeadsRaise8965) {
  struct Case {
    const char* what;
    uint8_t mode;
    std::function<void(std::vector<uint8_t>&)> damage;
  };
  const Case cases[] = {
      {"key count 0x7FFF", 0, [](auto& b) { PutInt16(&b[kPgKeyCount], 0x7FFF); }},
      {"negative key count", 1, [](auto& b) { PutInt16(&b[kPgKeyCount], -1); }},
      {"used bytes 5000", 1, [](auto& b) { PutInt16(&b[kPgUsed], 5000); }},
      {"used bytes on a mode-0 leaf", 0, [](auto& b) { PutInt16(&b[kPgUsed], 30); }},
      {"page type 9", 0, [](auto& b) { b[kPgType] = 9; }},
      {"next links to itself", 0, [](auto& b) { PutInt32(&b[kPgNext], 2 * 4096); }},
      {"previous at the end position", 0, [](auto& b) { PutInt32(&b[kPgPrevious], kEnd); }},
      {"next not aligned", 0, [](auto& b) { PutInt32(&b[kPgNext], 4097); }},
      {"prefix longer than the key", 1, [](auto& b) { PutInt16(&b[kPgEntries + 12], 7); }},
      {"first entry with a prefix", 1, [](auto& b) { PutInt16(&b[kPgEntries], 1); }},
      {"zeros longer than the key", 2, [](auto& b) { PutInt16(&b[kPgEntries], 9); }},
      {"mode 3 prefix and zeros past the key", 3, [](auto& b) { b[kPgEntries + 1] = 7; }},
      {"entries past the used bytes", 2, [](auto& b) { PutInt16(&b[kPgUsed], 10); }},
      {"record number 0", 0, [](auto& b) { PutInt32(&b[kPgEntries + 6], 0); }},
  };
  // The leaf is rebuilt for each case, so the damage from one case never carries into the next.
  for (const Case& c : cases) {
    auto bytes = ValidLeaf(c.mode);
    // The undamaged page must decode first; this proves that the damage alone causes the error.
    ASSERT_EQ(DecodeError(bytes, c.mode), 0) << c.what;
    c.damage(bytes);
    EXPECT_EQ(DecodeError(bytes, c.mode), kErrIndexPagesCorrupt) << c.what;
  }
}

TEST(IndexPageCorruption, InnerChildMustBeAPageInsideTheFile) {
  auto page = Leaf(4, 0, true);
  page->SetPageType(kPageRoot);
  const uint8_t key[4] = {1, 2, 3, 4};
  page->InsertAt(1, key, 4096, 3);
  const auto good = Encoded(*page);
  // The children tested are: at the file end, 0, the page's own position, an unaligned position,
  // and one page past the end.
  for (const int32_t child : {kEnd, 0, 2 * 4096, 4096 + 1, kEnd + 4096}) {
    auto bytes = good;
    PutInt32(&bytes[kPgEntries + 4], child);
    EXPECT_EQ(DecodeError(bytes, 0, 4), kErrIndexPagesCorrupt) << child;
  }
  auto bytes = good;
  // The entry's count, at offset 8 after the 4-byte key and the child, must not be 0.
  PutInt32(&bytes[kPgEntries + 8], 0);
  EXPECT_EQ(DecodeError(bytes, 0, 4), kErrIndexPagesCorrupt) << "child count 0";
  EXPECT_EQ(DecodeError(good, 0, 4), 0);
}

TEST(IndexPageCorruption, EncodingACompressedLeafPastItsRoomRaises) {
  // Each key differs in its first byte, so mode 1 shares no prefix. Nine entries of 2 + 500 + 4
  // bytes come to 4554 bytes, more than a 4096-byte page.
  auto page = Leaf(500, 1, true);
  std::vector<uint8_t> key(500, 0);
  for (int i = 0; i < 9; ++i) {
    key[0] = static_cast<uint8_t>(i + 1);
    page->InsertAt(i + 1, key.data(), i + 1, 1);
  }
  ASSERT_TRUE(page->Overflowing());
  std::vector<uint8_t> bytes(kIndexPageSize);
  EXPECT_EQ(kErrIndexPagesCorrupt, ErrorCodeOf([&] { page->EncodePage(bytes.data()); }));
}

struct Bytewise : TIndexCursor {
  int32_t IndexSlot() const override { return 1; }
  // Reduces memcmp's result to -1, 0 or 1.
  int CompareKeys(const uint8_t* a, const uint8_t* b, int32_t n) const override {
    return std::memcmp(a, b, n) < 0 ? -1 : std::memcmp(a, b, n) > 0 ? 1 : 0;
  }
  bool TableFilesChanged() override { return false; }
};

TEST(IndexPageSearch, SearchOnAPageWithoutKeysRaises) {
  auto page = Leaf(4, 0, true);
  Bytewise cursor;
  const uint8_t key[4] = {1, 0, 0, 0};
  int64_t ordinal = 0;
  EXPECT_EQ(kErrIndexPagesCorrupt, ErrorCodeOf([&] { page->DescendLookup(cursor, key); }));
  EXPECT_EQ(kErrIndexPagesCorrupt,
            ErrorCodeOf([&] { page->NavigateToKey(cursor, key, true, ordinal); }));
  EXPECT_EQ(kErrIndexPagesCorrupt,
            ErrorCodeOf([&] { page->RangeScan(cursor, key, key, false, ordinal); }));
}

// A leaf holding the keys 10, 20, 30 with the records 1, 2, 3.
std::unique_ptr<TPage> TensLeaf() {
  auto page = Leaf(1, 0, true);
  for (uint8_t i = 1; i <= 3; ++i) {
    const uint8_t key = static_cast<uint8_t>(10 * i);
    page->InsertAt(i, &key, i, 1);
  }
  return page;
}

// Positions are 1-based. Navigation can stop at 0, before the first key, or at 4, past the last.
// The ordinal grows by the one-count entries that come before the position.
TEST(IndexPageSearch, NavigationAndRangeScanStopWhereTheFlagsSay) {
  struct Case {
    uint8_t key;
    bool flag;
    bool navigated;  // NavigateToKey with after = flag
    int32_t navigation_position;
    bool scanned;  // RangeScan from key to 255, strict = flag
    int32_t scan_position;
  };
  const Case cases[] = {
      {20, false, true, 2, true, 2},   {20, true, true, 2, true, 2},
      {25, false, false, 2, false, 2}, {25, true, false, 3, false, 3},
      {5, false, false, 0, false, 1},  {5, true, false, 1, false, 1},
      {35, false, false, 3, false, 3}, {35, true, false, 4, false, 3},
  };
  Bytewise cursor;
  const uint8_t upper = 255;
  for (const Case& c : cases) {
    auto page = TensLeaf();
    // The ordinal starts at 100 to show that the calls add to it rather than set it.
    int64_t ordinal = 100;
    EXPECT_EQ(page->NavigateToKey(cursor, &c.key, c.flag, ordinal), c.navigated) << int(c.key);
    EXPECT_EQ(page->NavigationPosition(), c.navigation_position) << int(c.key) << " " << c.flag;
    EXPECT_EQ(ordinal, 100 + std::max(c.navigation_position - 1, 0)) << int(c.key);
    ordinal = 100;
    EXPECT_EQ(page->RangeScan(cursor, &c.key, &upper, c.flag, ordinal), c.scanned) << int(c.key);
    EXPECT_EQ(page->NavigationPosition(), c.scan_position) << int(c.key) << " " << c.flag;
    EXPECT_EQ(ordinal, 100 + c.scan_position - 1) << int(c.key);
  }
}

TEST(IndexPageSearch, BitmapWalksStopAtSetRecordsPageEdgesAndTheEndKey) {
  Bytewise cursor;
  TRecordsBitmap bitmap;
  // Only record 3 is set. On the tens leaf, that is the entry with key 30, at position 3.
  bitmap.SetRecordCount(8);
  bitmap.SetBit(3);
  auto page = TensLeaf();
  int32_t steps = 0;
  page->SetNavigationPosition(0);
  EXPECT_EQ(page->WalkBitmap(cursor, bitmap, 1, nullptr, steps), TWalkStop::Found);
  EXPECT_EQ(page->NavigationPosition(), 3);
  EXPECT_EQ(steps, 3);
  // A second walk moves on from position 3 and runs off the page at 4.
  EXPECT_EQ(page->WalkBitmap(cursor, bitmap, 1, nullptr, steps), TWalkStop::PageEnd);
  EXPECT_EQ(page->NavigationPosition(), 4);
  EXPECT_EQ(steps, 3);
  const uint8_t end = 20;
  steps = 0;
  page->SetNavigationPosition(0);
  // With the end key 20, the walk passes keys 10 and 20 (two steps) and stops at key 30, the first
  // key beyond the end.
  EXPECT_EQ(page->WalkBitmap(cursor, bitmap, 1, &end, steps), TWalkStop::RangeEnd);
  EXPECT_EQ(page->NavigationPosition(), 3);
  EXPECT_EQ(steps, 2);
  // Backward the end key is the range's start.
  steps = 0;
  page->SetNavigationPosition(4);
  // Walking backward from 4, key 30 is reached, and its record is found before the walk gets as
  // far as the range start, 20.
  EXPECT_EQ(page->WalkBitmap(cursor, bitmap, -1, &end, steps), TWalkStop::Found);
  EXPECT_EQ(page->NavigationPosition(), 3);

  TRecordsBitmap marked;
  marked.SetRecordCount(8);
  // Marking starts at position 2, so record 1 stays clear. Record 2 (key 20) is marked, and the
  // walk halts at key 30.
  page->SetNavigationPosition(2);
  EXPECT_EQ(page->MarkBitmap(cursor, marked, &end), TWalkStop::RangeEnd);
  EXPECT_FALSE(marked.IsSet(1));
  EXPECT_TRUE(marked.IsSet(2));
  EXPECT_FALSE(marked.IsSet(3));
  // This call carries on from the position the previous call left. With no end key, it marks
  // record 3 and then reaches the page end.
  EXPECT_EQ(page->MarkBitmap(cursor, marked, nullptr), TWalkStop::PageEnd);
  EXPECT_TRUE(marked.IsSet(3));
}

// A cursor whose keys compare as bytes, as one of language 0 does: page
// searches take their fast path for it.
struct BytewiseOrder : Bytewise {
  bool BytewiseKeys() const override { return true; }
};

// Page searches on bytewise keys against memcmp over sorted keys, for key
// lengths below, at and above the eight bytes a search compares at once, on
// leaves and inner pages (whose entries are wider). The keys share long
// prefixes and use the bytes 0, 0x7F, 0x80 and 0xFF, so that an order that
// is off in a byte's sign, its place or past a short key's end shows; the
// probes are the keys themselves and keys next to them.
TEST(IndexPageSearch, BytewiseSearchesOrderKeysAsTheirBytesAtEveryLength) {
  // The alphabet holds the bytes at the ends of the range and on either side of the sign bit.
  const uint8_t alphabet[] = {0, 1, 0x7F, 0x80, 0xFE, 0xFF};
  BytewiseOrder cursor;
  for (const int16_t length : {1, 3, 4, 5, 7, 8, 9, 12, 46}) {
    for (const bool inner : {false, true}) {
      std::mt19937 rng(static_cast<uint32_t>(length * 2 + (inner ? 1 : 0)));
      const auto bytes = static_cast<size_t>(length);
      const auto random_key = [&] {
        std::vector<uint8_t> key(bytes);
        // Most keys agree on a random-length prefix of 0x80 bytes.
        const auto shared = static_cast<size_t>(rng() % (static_cast<uint32_t>(length) + 1));
        for (size_t b = 0; b < key.size(); ++b) key[b] = b < shared ? 0x80 : alphabet[rng() % 6];
        return key;
      };
      const auto less = [&](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        return std::memcmp(a.data(), b.data(), bytes) < 0;
      };
      // The page is built as a leaf and then retyped as inner where needed. Inner entries are
      // wider, so Capacity is lower there.
      auto page = Leaf(length, 0, true);
      if (inner) page->SetPageType(kPageInner);
      std::vector<std::vector<uint8_t>> keys;
      for (int i = 0; i < 400; ++i) keys.push_back(random_key());
      std::sort(keys.begin(), keys.end(), less);
      const auto same = [&](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        return std::memcmp(a.data(), b.data(), bytes) == 0;
      };
      // Duplicates are removed because the page is unique.
      keys.erase(std::unique(keys.begin(), keys.end(), same), keys.end());
      // The key list is cut to the page's capacity, so no insert overflows.
      keys.resize(std::min<size_t>(keys.size(), static_cast<size_t>(page->Capacity())));
      for (size_t i = 0; i < keys.size(); ++i) {
        const auto position = static_cast<int32_t>(i + 1);
        page->InsertAt(position, keys[i].data(), position, 1);
      }
      std::vector<std::vector<uint8_t>> probes = keys;
      for (int i = 0; i < 400; ++i) probes.push_back(random_key());
      for (const std::vector<uint8_t>& probe : probes) {
        // not_above counts the keys at or below the probe, and below counts the keys under it.
        // With keys 10, 20 and 30 and the probe 20, they are 2 and 1.
        const auto not_above =
            std::upper_bound(keys.begin(), keys.end(), probe, less) - keys.begin();
        const auto below = std::lower_bound(keys.begin(), keys.end(), probe, less) - keys.begin();
        page->DescendInsert(cursor, probe.data());
        // An insert goes after any equal keys, so its edit position is not_above: 2 in the
        // example.
        ASSERT_EQ(page->EditPosition(), not_above) << "length " << length << " inner " << inner;
        int64_t ordinal = 0;
        page->NavigateLowerBound(cursor, probe.data(), ordinal);
        // On a leaf, the lower bound is the position of the first key not below the probe (2 in
        // the example). On an inner page it is the last key below the probe, but at least 1 (1 in
        // the example).
        ASSERT_EQ(page->NavigationPosition(), inner ? std::max<int64_t>(below, 1) : below + 1)
            << "length " << length << " inner " << inner;
      }
    }
  }
}

TEST(IndexPageSearch, PagesOrderInTheCacheByPosition) {
  TPage low(nullptr);
  TPage high(nullptr);
  low.Assign(4096, 1, Desc(4, 0, true));
  high.Assign(3 * 4096, 1, Desc(4, 0, true));
  // Pages in the cache are ordered by their position: 4096 before 3 * 4096.
  EXPECT_EQ(CompareCacheObjects(&low, &high), -1);
  EXPECT_EQ(CompareCacheObjects(&high, &low), 1);
  // A page matches a number equal to its own position.
  EXPECT_EQ(CompareCacheNumber(&high, 3 * 4096), 0);
}

}  // namespace
}  // namespace jw::test
