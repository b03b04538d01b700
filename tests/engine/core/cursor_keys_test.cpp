// Seeks, ranges, bookmarks, going to another cursor's record and clones, on
// a small table of ten codes and duplicate names, and partial seeks in a
// table of a locale; partial seeks and ranges against the index's own order
// on indexes of every direction of their fields; and a cursor's return to
// its record after another writer's change.
#include <gtest/gtest.h>

#include <random>

#include "engine/core/filter.h"
#include "tests/engine/core/cursor_test_table.h"
#include "tests/engine/core/index_test_table.h"
#include "tests/engine/core/table_verifier.h"

namespace jw::test {
namespace {

// Field numbers count from 1 in the order Definition lists the fields, so ID is 1, NAME is 2 and
// CODE is 3.
constexpr int32_t kName = 2;
constexpr int32_t kCode = 3;
// Index numbers follow the order of Definition's indexes: the unnamed index on CODE is 0, ByName
// is 1 and CodeDown is 2.
constexpr uint8_t kByName = 1;
constexpr uint8_t kCodeDown = 2;

// Record i gets code (i + 1) * 10, so the apples have codes 10, 20 and 60 and the bananas have 30
// and 70. Tests seeking by name rely on these duplicates.
const char* const kNames[] = {"apple", "apple",  "banana", "berry", "cherry",
                              "apple", "banana", "date",   "fig",   "grape"};

// The language id is 0 for the fixture table; the locale test passes a nonzero one to get the same
// table sorted by that language's collation.
TTableDefinition Definition(int16_t language_id = 0) {
  TTableDefinition d;
  d.Fields = {Field("ID", kFldInteger, 0, kSubTypeAutoInc), Field("NAME", kFldString, 10),
              Field("CODE", kFldInteger)};
  d.Indexes = {Index("", {kCode}), Index("ByName", {kName}, false),
               Index("CodeDown", {kCode}, true, 0, true)};
  d.LanguageId = language_id;
  return d;
}

class CursorKeysTest : public testing::Test {
 protected:
  CursorKeysTest() {
    db_.Create("K", Definition());
    {
      // The loader exists only inside this block, so it is destroyed before the cursor opens.
      // Insert's results are kept so a later test can delete the record with code 40 as
      // numbers_[3].
      TableLoader loader(db_.directory, "K");
      for (int32_t i = 0; i < 10; ++i) numbers_.push_back(Add(loader, kNames[i], (i + 1) * 10));
    }
    cursor_ = db_.Open("K");
    // image_ is one scratch record buffer shared by CurrentCode and Codes, so each call overwrites
    // what the previous one read.
    image_.assign(static_cast<size_t>(cursor_->GetRecordSize()), 0);
  }

  static int32_t Add(TableLoader& loader, const std::string& name, int32_t code) {
    auto image = loader.Image();
    PutString(loader.Data(), image, kName, name);
    PutInt(loader.Data(), image, kCode, code);
    return loader.Insert(image);
  }

  // A record image with the code (and name) to seek.
  std::vector<uint8_t> With(int32_t code, const std::string& name = "") {
    // Both the code and the name are written into a zeroed image. A name-only key passes code 0
    // and a code-only key passes the empty name.
    std::vector<uint8_t> image(static_cast<size_t>(cursor_->GetRecordSize()), 0);
    cursor_->SetFieldData(kCode, image.data(), false, &code);
    cursor_->SetFieldData(kName, image.data(), false, name.c_str());
    return image;
  }
  int32_t Code(const uint8_t* image) {
    bool null = false;
    int32_t code = 0;
    cursor_->GetFieldData(kCode, image, null, &code);
    return code;
  }
  int32_t CurrentCode(TDataCursor& cursor) {
    // A failed GetCurrentRecord gives 0, which no test record uses as a code, so 0 stands for "no
    // current record".
    return cursor.GetCurrentRecord(image_.data()) == 0 ? Code(image_.data()) : 0;
  }
  int32_t CurrentCode() { return CurrentCode(*cursor_); }
  std::vector<int32_t> Codes(TDataCursor& cursor) {
    std::vector<int32_t> codes;
    // Going by the results these tests expect, First leaves the cursor before the first record, so
    // the first GetNextRecord yields it. The walk follows the cursor's current index, range and
    // filters.
    cursor.First();
    while (cursor.GetNextRecord(image_.data()) == 0) codes.push_back(Code(image_.data()));
    return codes;
  }
  std::vector<uint8_t> Bookmark() {
    // The buffer is sized by GetBookmarkSize on each call, because the size can differ with the
    // index in force.
    std::vector<uint8_t> bookmark(static_cast<size_t>(cursor_->GetBookmarkSize()));
    cursor_->GetBookmark(bookmark.data());
    return bookmark;
  }

  CursorDatabase db_;
  std::vector<int32_t> numbers_;
  std::unique_ptr<TDataCursor> cursor_;
  std::vector<uint8_t> image_;
};

TEST_F(CursorKeysTest, SeeksFindExactNearestAndPartialKeys) {
  // An exact hit returns true and copies the found record into image_, which is why Code reads
  // image_ right after.
  EXPECT_TRUE(cursor_->SeekKey(false, With(30).data(), image_.data(), 0, false, 0));
  EXPECT_EQ(Code(image_.data()), 30);
  EXPECT_FALSE(cursor_->SeekKey(false, With(35).data(), nullptr, 0, false, 0));
  EXPECT_EQ(CurrentCode(), 30) << "no match without nearest leaves the cursor";
  // With nearest set, a miss still returns false but moves to the next higher key: 35 lands on 40.
  EXPECT_FALSE(cursor_->SeekKey(false, With(35).data(), nullptr, 0, true, 0));
  EXPECT_EQ(CurrentCode(), 40);
  EXPECT_FALSE(cursor_->SeekKey(false, With(1000).data(), nullptr, 0, true, 0));
  EXPECT_EQ(CurrentCode(), 100) << "beyond the last key lands on the last record";
  EXPECT_FALSE(cursor_->Eof());

  // The index is named "ByName" in Definition, so this lowercase call shows names are matched
  // without regard to case.
  cursor_->SetIndexByName("byname");
  // All fields of a non-unique index still find the first duplicate.
  EXPECT_TRUE(cursor_->SeekKey(false, With(0, "apple").data(), nullptr, 0, false, 1));
  EXPECT_EQ(CurrentCode(), 10);
  // The 3 limits the comparison to the first three characters, "ber", so "bert" finds berry, whose
  // code is 40.
  EXPECT_TRUE(cursor_->SeekKey(false, With(0, "bert").data(), nullptr, 3, false, 0));
  EXPECT_EQ(CurrentCode(), 40) << "the first name that starts with \"ber\"";
  // No name starts with "bz". The record expected afterwards is cherry, code 50, the first name
  // that sorts after it.
  EXPECT_FALSE(cursor_->SeekKey(false, With(0, "bz").data(), nullptr, 2, false, 0));
  EXPECT_EQ(CurrentCode(), 50) << "the nearest name after \"bz\"";

  // On CodeDown the order runs 100 down to 10, so the nearest key after 35 is 30.
  cursor_->SetIndexByNumber(kCodeDown);
  EXPECT_FALSE(cursor_->SeekKey(false, With(35).data(), nullptr, 0, true, 0));
  EXPECT_EQ(CurrentCode(), 30) << "the next key of a descending index is the lower code";
  // Natural order has no key to seek on, so even the existing code 30 is not found.
  cursor_->SetIndexByNumber(kNaturalOrder);
  EXPECT_FALSE(cursor_->SeekKey(false, With(30).data(), nullptr, 0, false, 0));
}

TEST_F(CursorKeysTest, RangesWithOneBoundAndOnADescendingIndex) {
  // A null bound leaves that end open. The low bound is inclusive: 70 itself is in the range.
  cursor_->SetRange(false, With(70).data(), 0, nullptr, 0);
  EXPECT_EQ(Codes(*cursor_), (std::vector<int32_t>{70, 80, 90, 100}));
  // The high bound need not exist as a key: a bound of 25 keeps 10 and 20.
  cursor_->SetRange(false, nullptr, 0, With(25).data(), 0);
  EXPECT_EQ(Codes(*cursor_), (std::vector<int32_t>{10, 20}));
  cursor_->SetIndexByNumber(kCodeDown);
  EXPECT_FALSE(cursor_->RangeActive()) << "a new index drops the range";
  // On a descending index the first bound is the one walked first, so it is the larger code, 70,
  // down to 30.
  cursor_->SetRange(false, With(70).data(), 0, With(30).data(), 0);
  EXPECT_EQ(Codes(*cursor_), (std::vector<int32_t>{70, 60, 50, 40, 30}));
  // An open first bound on CodeDown starts at the highest code, 100.
  cursor_->SetRange(false, nullptr, 0, With(80).data(), 0);
  EXPECT_EQ(Codes(*cursor_), (std::vector<int32_t>{100, 90, 80}));
  // A seek outside the range stays inside it.
  EXPECT_FALSE(cursor_->SeekKey(false, With(10).data(), nullptr, 0, true, 0));
  // Walking down from 80, code 10 would come after the range's end, so the nearest seek stops on
  // the range's last record, 80.
  EXPECT_EQ(CurrentCode(), 80);
  cursor_->SetIndexByName("ByName");
  // Both bounds limited to one field select both bananas. They come in the order 30 then 70.
  cursor_->SetRange(false, With(0, "banana").data(), 1, With(0, "banana").data(), 1);
  EXPECT_EQ(Codes(*cursor_), (std::vector<int32_t>{30, 70}));
}

TEST_F(CursorKeysTest, BookmarksReturnToTheirRecordOrTheNextOne) {
  // The same checks run on all three indexes and on natural order, because bookmarks and record
  // numbers depend on the order in force.
  for (const uint8_t index : {uint8_t{0}, kByName, kCodeDown, kNaturalOrder}) {
    SCOPED_TRACE("index " + std::to_string(index));
    cursor_->SetIndexByNumber(index);
    cursor_->SetRecNo(4);
    const int32_t code = CurrentCode();
    const std::vector<uint8_t> fourth = Bookmark();
    cursor_->SetRecNo(5);
    const std::vector<uint8_t> fifth = Bookmark();
    // CompareBookmarks gives -1, 0 or 1 by position in the current order, not by record identity
    // alone.
    EXPECT_EQ(cursor_->CompareBookmarks(fourth.data(), fifth.data()), -1);
    EXPECT_EQ(cursor_->CompareBookmarks(fifth.data(), fourth.data()), 1);
    EXPECT_EQ(cursor_->CompareBookmarks(fifth.data(), fifth.data()), 0);
    cursor_->First();
    // GotoBookmark restores both the record and its record number, 4.
    EXPECT_TRUE(cursor_->GotoBookmark(fourth.data(), false, false));
    EXPECT_EQ(CurrentCode(), code);
    EXPECT_EQ(cursor_->GetRecNo(), 4);
  }
  cursor_->SetIndexByNumber(0);
  cursor_->SetRecNo(4);
  // Under index 0 (CODE ascending), record number 4 holds code 40, which is numbers_[3], the
  // record the loader then deletes.
  const std::vector<uint8_t> deleted = Bookmark();
  {
    TableLoader loader(db_.directory, "K");
    loader.Delete(numbers_[3]);
  }
  cursor_->First();
  // The bookmark's record is gone, so GotoBookmark returns false and leaves the cursor on the next
  // record, code 50.
  EXPECT_FALSE(cursor_->GotoBookmark(deleted.data(), false, false));
  EXPECT_EQ(CurrentCode(), 50);
}

TEST_F(CursorKeysTest, AnotherCursorsRecordAndClonesAreFoundInAnyOrder) {
  auto other = db_.Open("K", true);
  // Record number 7 in the other cursor's primary order is code 70, which must be found whatever
  // index this cursor uses.
  other->SetRecNo(7);
  for (const uint8_t index : {uint8_t{0}, kByName, kCodeDown, kNaturalOrder}) {
    cursor_->SetIndexByNumber(index);
    EXPECT_EQ(cursor_->GotoCursorRecord(*other), 0);
    EXPECT_EQ(CurrentCode(), 70);
  }
  // After First the other cursor stands on no record, so there is nothing to go to.
  other->First();
  EXPECT_EQ(cursor_->GotoCursorRecord(*other), kErrRecordNotFound);

  cursor_->SetIndexByName("ByName");
  cursor_->SetRange(false, With(0, "b").data(), 0, With(0, "d").data(), 0);
  cursor_->SetRecNo(2);
  // The clone must take over the index, the range and the position, which the checks below compare
  // one by one.
  auto clone = cursor_->Clone();
  EXPECT_EQ(clone->IndexName(), "ByName");
  EXPECT_EQ(clone->GetRecNo(), 2);
  EXPECT_EQ(CurrentCode(*clone), CurrentCode());
  EXPECT_EQ(clone->GetRecordCount(), cursor_->GetRecordCount());
  EXPECT_EQ(Codes(*clone), Codes(*cursor_));
}

// An exclusive cursor keeps its writes in memory: its clone stands on its
// record among them and drops none of them, and a record either of the two
// deletes is gone for the other standing on it.
TEST_F(CursorKeysTest, AnExclusiveCursorsCloneKeepsItsUnwrittenChanges) {
  // The fixture cursor is replaced by an exclusive one, which must be configured before Open.
  cursor_ = std::make_unique<TDataCursor>(db_.directory);
  cursor_->SetTableName("K");
  cursor_->SetExclusive(true);
  cursor_->Open();
  for (int32_t code = 101; code <= 105; ++code) {
    std::vector<uint8_t> image = With(code, "new");
    cursor_->InsertRecord(image.data(), false);
  }
  // The expected primary order is ten fixture codes, then the five inserted codes 101 to 105.
  std::vector<int32_t> codes = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 101, 102, 103, 104, 105};
  ASSERT_TRUE(cursor_->SeekKey(false, With(103).data(), image_.data(), 0, false, 0));
  // seen keeps the image as the source read it, for the delete attempt after the clone has removed
  // that record.
  const std::vector<uint8_t> seen = image_;
  auto clone = cursor_->Clone();
  EXPECT_EQ(CurrentCode(*clone), 103);
  // The count is 15: ten written records plus five held by the source and not yet on disk.
  EXPECT_EQ(clone->GetRecordCount(), 15);
  EXPECT_EQ(CurrentCode(), 103);
  ASSERT_EQ(clone->GetCurrentRecord(image_.data()), 0);
  clone->DeleteRecord(image_.data(), false);
  EXPECT_EQ(ErrorCodeOf([&] { cursor_->DeleteRecord(seen.data(), false); }), kErrRecordChanged);
  // The erased position 12 is code 103, after positions 0 to 9 for 10 to 100, 10 for 101 and 11
  // for 102.
  codes.erase(codes.begin() + 12);
  EXPECT_EQ(Codes(*cursor_), codes);
  // And the other way round.
  ASSERT_TRUE(clone->SeekKey(false, With(104).data(), image_.data(), 0, false, 0));
  const std::vector<uint8_t> clone_seen = image_;
  ASSERT_TRUE(cursor_->SeekKey(false, With(104).data(), image_.data(), 0, false, 0));
  cursor_->DeleteRecord(image_.data(), false);
  EXPECT_EQ(ErrorCodeOf([&] { clone->DeleteRecord(clone_seen.data(), false); }), kErrRecordChanged);
  // With 103 gone, position 12 now holds 104.
  codes.erase(codes.begin() + 12);
  EXPECT_EQ(Codes(*clone), codes);
  // The clone is closed before its source. The fresh cursor then shows which changes reached the
  // file, and VerifyTable's empty list means it reported nothing.
  clone.reset();
  cursor_.reset();
  cursor_ = db_.Open("K");
  EXPECT_EQ(Codes(*cursor_), codes);
  cursor_.reset();
  EXPECT_EQ(VerifyTable(db_.dir.Path("K.DAT")), std::vector<std::string>());
}

TEST_F(CursorKeysTest, ClonesShowTheirSourcesFiltersAndSeekOnlyWhatTheyShow) {
  // CODE > 20, then a restricting callback that hides 70; a third filter
  // stays inactive and would hide all but 10.
  const auto not_seventy = [](void* cursor, const uint8_t* image, int32_t) {
    bool null = false;
    int32_t code = 0;
    static_cast<TDataCursor*>(cursor)->GetFieldData(kCode, image, null, &code);
    return code != 70;
  };
  TCursorFilterOptions restricting;
  restricting.Restricting = true;
  // AddFilter returns a handle used to activate each filter. The third filter's handle is dropped,
  // so it is never activated.
  TFilter* above = cursor_->AddFilter("CODE > 20", nullptr, nullptr, nullptr, {});
  TFilter* callback = cursor_->AddFilter(nullptr, nullptr, not_seventy, cursor_.get(), restricting);
  cursor_->AddFilter("CODE = 10", nullptr, nullptr, nullptr, {});
  cursor_->ActivateFilter(above);
  cursor_->ActivateFilter(callback);
  const auto seek = [&](TDataCursor& cursor, int32_t code, const std::string& name, bool nearest) {
    const std::vector<uint8_t> key = With(code, name);
    // The seek compares one field, so on ByName only the name counts and the code in the key is
    // ignored.
    return cursor.SeekKey(false, key.data(), nullptr, 0, nearest, 1);
  };
  for (const uint8_t index : {uint8_t{0}, kByName, kNaturalOrder}) {
    SCOPED_TRACE(static_cast<int>(index));
    cursor_->SetIndexByNumber(index);
    cursor_->SetRecNo(2);
    auto clone = cursor_->Clone();
    // Seven records show: codes 30 to 100 pass CODE > 20, and the callback hides 70.
    EXPECT_EQ(clone->GetRecordCount(), 7);
    EXPECT_EQ(CurrentCode(*clone), CurrentCode());
    EXPECT_EQ(Codes(*clone), Codes(*cursor_));
    // A seek finds only what the clone shows, and its source can go there.
    if (index == kByName) {
      EXPECT_TRUE(seek(*clone, 0, "apple", false));
      // Apples have codes 10, 20 and 60. The first two fail CODE > 20, so 60 is the first apple
      // shown.
      EXPECT_EQ(CurrentCode(*clone), 60) << "the first apple shown";
      EXPECT_EQ(cursor_->GotoCursorRecord(*clone), 0);
    } else if (index == 0) {
      EXPECT_FALSE(seek(*clone, 70, "", false)) << "hidden by the callback";
      EXPECT_FALSE(seek(*clone, 20, "", false)) << "hidden by CODE > 20";
      // A nearest seek for 15 skips the hidden 20 and stands on 30.
      EXPECT_FALSE(seek(*clone, 15, "", true));
      EXPECT_EQ(CurrentCode(*clone), 30);
    }
    // Each cursor's filters are its own.
    clone->DeactivateFilter(nullptr);
    // Deactivating with nullptr leaves the clone with no active filter, so all ten records count,
    // while its source still shows seven.
    EXPECT_EQ(clone->GetRecordCount(), 10);
    EXPECT_EQ(cursor_->GetRecordCount(), 7);
  }
}

TEST_F(CursorKeysTest, AnotherWritersInsertMovesTheRecordNumberNotTheRecord) {
  cursor_->SetRecNo(5);
  EXPECT_EQ(CurrentCode(), 50);
  {
    TableLoader loader(db_.directory, "K");
    // Code 5 sorts before every fixture code, so it enters the primary order first and shifts
    // every record number by one.
    Add(loader, "kiwi", 5);
  }
  // The cursor keeps code 50, whose record number moves from 5 to 6.
  EXPECT_EQ(cursor_->GetRecNo(), 6);
  EXPECT_EQ(CurrentCode(), 50);
  EXPECT_EQ(cursor_->GetRecordCount(), 11);
}

TEST_F(CursorKeysTest, ACopyOfTheCurrentRecordTakesItsIdOnlyWhenAsked) {
  // The copy buffer is filled with 0xAB so that any byte CopyCurrentRecord leaves unwritten would
  // show.
  std::vector<uint8_t> copy(image_.size(), 0xAB);
  cursor_->SetRecNo(3);
  const int32_t id =
      cursor_->GetCurrentRecord(image_.data()) == 0 ? TDataCursor::GetRecordId(image_.data()) : -1;
  ASSERT_EQ(cursor_->CopyCurrentRecord(copy.data()), 0);
  EXPECT_EQ(Code(copy.data()), 30);
  // By default the copy gets record id 0 and status byte 0, unlike the record it came from.
  EXPECT_EQ(TDataCursor::GetRecordId(copy.data()), 0);
  EXPECT_EQ(copy[kRecStatus], 0);
  cursor_->Close(false);
  // SetKeepAutoInc is set between Close and Open. With it on, the copy keeps the source's id.
  cursor_->SetKeepAutoInc(true);
  cursor_->Open();
  cursor_->SetRecNo(3);
  ASSERT_EQ(cursor_->CopyCurrentRecord(copy.data()), 0);
  EXPECT_EQ(TDataCursor::GetRecordId(copy.data()), id);
  // No code is 500 or more, so the range is empty and there is no current record to copy.
  cursor_->SetRange(false, With(500).data(), 0, nullptr, 0);
  EXPECT_EQ(cursor_->CopyCurrentRecord(copy.data()), kErrNoCurrentRecord);
}

TEST(CursorLocaleKeys, ALocaleTableSortsAndSeeksByItsCollation) {
  CursorDatabase db;
  // The nonzero language id makes ByName sort by that language's collation instead of byte order.
  db.Create("L", Definition(0x0409));
  {
    TableLoader loader(db.directory, "L");
    int32_t code = 0;
    for (const char* name : {"Cherry", "banana", "apple", "Berry", "blueberry"}) {
      auto image = loader.Image();
      PutString(loader.Data(), image, kName, name);
      PutInt(loader.Data(), image, kCode, ++code);
      loader.Insert(image);
    }
  }
  auto cursor = db.Open("L");
  cursor->SetIndexByName("ByName");
  std::vector<uint8_t> image(static_cast<size_t>(cursor->GetRecordSize()));
  const auto name = [&] {
    bool null = false;
    char text[16] = {};
    cursor->GetFieldData(kName, image.data(), null, text);
    return std::string(text);
  };
  std::vector<std::string> names;
  cursor->First();
  while (cursor->GetNextRecord(image.data()) == 0) names.push_back(name());
  // Upper and lower case are interleaved: Berry sorts between banana and blueberry, and Cherry
  // sorts last.
  EXPECT_EQ(names, (std::vector<std::string>{"apple", "banana", "Berry", "blueberry", "Cherry"}));
  std::vector<uint8_t> key(static_cast<size_t>(cursor->GetRecordSize()));
  cursor->SetFieldData(kName, key.data(), false, "bl");
  // A two-character prefix "bl" finds blueberry, not Berry, so the prefix compares its second
  // letter too.
  EXPECT_TRUE(cursor->SeekKey(false, key.data(), image.data(), 2, false, 0));
  EXPECT_EQ(name(), "blueberry");
  cursor->SetFieldData(kName, key.data(), false, "Be");
  EXPECT_TRUE(cursor->SeekKey(false, key.data(), image.data(), 2, false, 0));
  EXPECT_EQ(name(), "Berry");
}

// Partial seeks and ranges of one, two and three fields on indexes of every
// combination of ascending and descending fields (and a descending index),
// at language 0 and under a language, against the order the index itself
// walks: a seek of a prefix stands on the first record that starts with it,
// and a range from one prefix to another holds the records from the first
// that starts with the one to the last that starts with the other.
TEST(CursorPartialKeys, SeeksAndRangesFollowEachFieldsOwnDirection) {
  // The field numbers here follow this table's four fields: ID 1, NAME 2, CODE 3, TAG 4.
  constexpr int32_t kId = 1, kTag = 4;
  // Eight is every ascending or descending choice for three fields. The loops run one past it to
  // add a ninth, whole-index descending index.
  constexpr int32_t kDirections = 1 << 3;
  // The seed is traced so a failing run can be replayed with the same rows and rounds.
  const uint32_t seed = std::random_device()();
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937 random(seed);
  // below(n) gives 0 to n - 1 by taking the generator's output modulo n.
  const auto below = [&](int32_t n) { return static_cast<int32_t>(random() % n); };
  struct Row {
    int32_t id;
    std::string name;
    int32_t code;
    std::string tag;
  };
  // Each index is checked both at language 0 and under a collation, where "b" and "B" may order
  // differently.
  for (const int16_t language : {int16_t{0}, int16_t{0x0409}}) {
    SCOPED_TRACE(testing::Message() << "language " << language);
    TTableDefinition d;
    d.Fields = {Field("ID", kFldInteger, 0, kSubTypeAutoInc), Field("NAME", kFldString, 4),
                Field("CODE", kFldInteger), Field("TAG", kFldString, 3)};
    d.Indexes = {Index("", {kId})};
    for (int32_t directions = 0; directions <= kDirections; ++directions) {
      // The last one is the descending index.
      IndexDescriptor index = Index("I" + std::to_string(directions), {kName, kCode, kTag}, false,
                                    0, directions == kDirections);
      // Bit s of directions makes field s descending; for example 5, binary 101, makes NAME and
      // TAG descending and CODE ascending. At 8 no bit is set, so that index relies only on its
      // descending flag.
      for (size_t s = 0; s < 3; ++s) index.SegmentDescending[s] = (directions >> s) & 1;
      d.Indexes.push_back(index);
    }
    d.LanguageId = language;
    CursorDatabase db;
    db.Create("P", d);
    {
      TableLoader loader(db.directory, "P");
      for (int32_t i = 0; i < 60; ++i) {
        auto image = loader.Image();
        // Four names, four codes and two tags give 32 combinations for 60 rows, so every prefix
        // has duplicates.
        PutString(loader.Data(), image, kName, std::string(1, "abBc"[below(4)]));
        PutInt(loader.Data(), image, kCode, 1 + below(4));
        PutString(loader.Data(), image, kTag, std::string(1, "xY"[below(2)]));
        loader.Insert(image);
      }
    }
    auto cursor = db.Open("P");
    std::vector<uint8_t> image(static_cast<size_t>(cursor->GetRecordSize()));
    const auto current = [&] {
      Row row{};
      bool null = false;
      char text[8] = {};
      cursor->GetFieldData(kId, image.data(), null, &row.id);
      cursor->GetFieldData(kCode, image.data(), null, &row.code);
      cursor->GetFieldData(kName, image.data(), null, text);
      row.name = text;
      cursor->GetFieldData(kTag, image.data(), null, text);
      row.tag = text;
      return row;
    };
    const auto walk = [&] {
      std::vector<int32_t> ids;
      cursor->First();
      while (cursor->GetNextRecord(image.data()) == 0) ids.push_back(current().id);
      return ids;
    };
    // Rows share a prefix when their first `fields` fields are equal, compared as exact strings.
    const auto same_prefix = [](const Row& a, const Row& b, int32_t fields) {
      return a.name == b.name && (fields < 2 || a.code == b.code) && (fields < 3 || a.tag == b.tag);
    };
    const auto key_of = [&](const Row& row) {
      std::vector<uint8_t> key(image.size());
      cursor->SetFieldData(kName, key.data(), false, row.name.c_str());
      cursor->SetFieldData(kCode, key.data(), false, &row.code);
      cursor->SetFieldData(kTag, key.data(), false, row.tag.c_str());
      return key;
    };
    for (int32_t directions = 0; directions <= kDirections; ++directions) {
      SCOPED_TRACE(testing::Message() << "index I" << directions);
      cursor->SetIndexByName("I" + std::to_string(directions));
      // The index's own walk is the reference that every seek and range below is checked against.
      std::vector<Row> order;
      cursor->First();
      while (cursor->GetNextRecord(image.data()) == 0) order.push_back(current());
      ASSERT_EQ(order.size(), 60u);
      const auto first_of = [&](const Row& row, int32_t fields) {
        size_t at = 0;
        while (!same_prefix(order[at], row, fields)) ++at;
        return at;
      };
      const auto last_of = [&](const Row& row, int32_t fields) {
        size_t at = order.size() - 1;
        while (!same_prefix(order[at], row, fields)) --at;
        return at;
      };
      for (int32_t round = 0; round < (LongTests() ? 400 : 40); ++round) {
        const int32_t fields = 1 + below(3);
        // low and high are drawn independently, so high may come before low in the order. In that
        // case the expected range is empty.
        const Row& low = order[static_cast<size_t>(below(60))];
        const Row& high = order[static_cast<size_t>(below(60))];
        SCOPED_TRACE(testing::Message()
                     << fields << " fields, " << low.name << " " << low.code << " " << low.tag
                     << " to " << high.name << " " << high.code << " " << high.tag);
        EXPECT_TRUE(cursor->SeekKey(false, key_of(low).data(), image.data(), 0, false, fields));
        EXPECT_EQ(current().id, order[first_of(low, fields)].id);
        std::vector<int32_t> expected;
        // The range runs from the first row with low's prefix to the last row with high's prefix.
        // For example, if they sit at 30 and 10, the loop adds nothing.
        for (size_t at = first_of(low, fields); at <= last_of(high, fields) && at < order.size();
             ++at) {
          expected.push_back(order[at].id);
        }
        cursor->SetRange(false, key_of(low).data(), fields, key_of(high).data(), fields);
        EXPECT_EQ(walk(), expected);
        // The range is cancelled so the next round's seek covers the whole index again.
        cursor->CancelRange();
      }
    }
  }
}

}  // namespace
}  // namespace jw::test
