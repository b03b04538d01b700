// Opening and closing cursors: options only while closed, index names, the
// password loop of an encrypted table, a table without a primary index, the
// status index rebuilt when the index file had to be made anew, and the
// repair of a table whose last write was cut off.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <utility>

#include "engine/expr/expression_types.h"
#include "engine/support/key_images.h"
#include "tests/engine/core/blob_file_verifier.h"
#include "tests/engine/core/cursor_test_table.h"
#include "tests/engine/core/index_test_table.h"
#include "tests/engine/core/table_verifier.h"

namespace jw::test {
namespace {

TTableDefinition Definition(bool primary) {
  TTableDefinition d;
  d.Fields = SmallDefinition();
  d.Indexes = {primary ? Index("", {3}) : IndexDescriptor(), Index("ByName", {2}, false)};
  return d;
}

void Fill(CursorDatabase& db, const std::string& name, int32_t count) {
  TableLoader loader(db.directory, name);
  for (int32_t i = 0; i < count; ++i) {
    auto image = loader.Image();
    PutString(loader.Data(), image, 2, "n" + std::to_string(count - i));
    PutInt(loader.Data(), image, 3, i);
    loader.Insert(image);
  }
  loader.Delete(2);
}

TEST(CursorOpen, OptionsChangeOnlyWhileClosedAndIndexesAreFoundByName) {
  CursorDatabase db;
  db.Create("T", Definition(true));
  auto cursor = db.Open("T.txt");
  EXPECT_EQ(cursor->TableName(), "T.DAT");
  EXPECT_EQ(ErrorCodeOf([&] { cursor->SetExclusive(true); }), kErrTableInUse);
  EXPECT_EQ(ErrorCodeOf([&] { cursor->SetReadOnly(true); }), kErrTableInUse);
  EXPECT_EQ(ErrorCodeOf([&] { cursor->SetNaturalOrder(true); }), kErrTableInUse);
  EXPECT_EQ(ErrorCodeOf([&] { cursor->SetTableName("U"); }), kErrTableInUse);
  EXPECT_FALSE(cursor->Exclusive());
  EXPECT_FALSE(cursor->ReadOnly());
  EXPECT_EQ(cursor->GetIndexCount(), 1);
  cursor->SetIndexByName("BYNAME");
  EXPECT_EQ(cursor->IndexNumber(), 1);
  EXPECT_EQ(ErrorCodeOf([&] { cursor->SetIndexByName("Nowhere"); }), kErrInvalidIndexName);
  EXPECT_EQ(cursor->IndexName(), "ByName");
  cursor->Close(false);
  cursor->SetExclusive(true);
  cursor->Open();
  EXPECT_EQ(cursor->IndexNumber(), 0);
  auto second = std::make_unique<TDataCursor>(db.directory);
  second->SetTableName("T");
  EXPECT_EQ(ErrorCodeOf([&] { second->Open(); }), kErrAccessDenied);
  EXPECT_FALSE(second->IsOpen());
}

struct PasswordAsk {
  TDataSession* session = nullptr;
  int32_t calls = 0;
  // The call that adds the password; 0 never.
  int32_t add_at = 0;
  bool again = true;
};

bool AskPassword(void* user_data, TDataCursor&) {
  auto* ask = static_cast<PasswordAsk*>(user_data);
  if (++ask->calls == ask->add_at) ask->session->AddPassword("Secret");
  return ask->again;
}

TEST(CursorOpen, AnEncryptedTableAsksForItsPasswordUntilTheSessionHasIt) {
  CursorDatabase db;
  TTableDefinition definition = Definition(true);
  definition.Encrypted = true;
  definition.Password = "Secret";
  db.Create("E", definition);
  TDataCursor cursor(db.directory);
  cursor.SetTableName("E");
  EXPECT_EQ(ErrorCodeOf([&] { cursor.Open(); }), kErrPasswordRequired);
  PasswordAsk refuse{&db.session, 0, 0, false};
  cursor.SetPasswordHandler(AskPassword, &refuse);
  EXPECT_EQ(ErrorCodeOf([&] { cursor.Open(); }), kErrPasswordRequired);
  EXPECT_EQ(refuse.calls, 1);
  EXPECT_FALSE(cursor.IsOpen());
  PasswordAsk third{&db.session, 0, 3, true};
  cursor.SetPasswordHandler(AskPassword, &third);
  cursor.Open();
  EXPECT_EQ(third.calls, 3);
  EXPECT_TRUE(cursor.IsOpen());
  // A clone borrows the password for its open only.
  db.session.RemovePassword("Secret");
  auto clone = cursor.Clone();
  EXPECT_TRUE(clone->IsOpen());
  EXPECT_FALSE(db.session.HasPassword("Secret"));
}

TEST(CursorOpen, IndexZeroOfATableWithoutPrimaryIndexIsNaturalOrder) {
  CursorDatabase db;
  db.Create("N", Definition(false));
  Fill(db, "N", 5);
  auto cursor = db.Open("N");
  EXPECT_TRUE(cursor->NaturalOrderInForce());
  EXPECT_EQ(cursor->GetBookmarkSize(), kNaturalBookmarkSize);
  EXPECT_EQ(cursor->GetRecordCount(), 4);
  std::vector<int32_t> numbers;
  cursor->First();
  while (cursor->GetNextRecord(nullptr) == 0) numbers.push_back(cursor->CurrentRecordNumber());
  EXPECT_EQ(numbers, (std::vector<int32_t>{1, 3, 4, 5}));
}

TEST(CursorOpen, AMissingIndexFileIsMadeAnewWithTheStatusIndexRebuilt) {
  CursorDatabase db;
  db.Create("R", Definition(true));
  Fill(db, "R", 6);
  std::filesystem::remove(db.dir.Path("R.IDX"));
  auto cursor = db.Open("R");
  EXPECT_TRUE(cursor->NaturalOrderInForce());
  EXPECT_EQ(cursor->GetIndexCount(), 0);
  EXPECT_EQ(cursor->GetTotalRecordCount(), 5);
  EXPECT_EQ(cursor->GetRecordCount(), 5);
  cursor->SetRecNo(2);
  EXPECT_EQ(cursor->CurrentRecordNumber(), 3) << "the deleted slot 2 is skipped";
  cursor->SetIndexByNumber(kStatusSlot);
  EXPECT_EQ(cursor->GetRecordCount(), 6) << "one status key for every slot";
}

// What a writer of an earlier build that died between its bodies and its
// headers leaves, with no journal: the records written, an index file from
// before them, a free chain that names a live record, and the mark.
void LeaveWriteCutOff(CursorDatabase& db) {
  db.Create("W", Definition(true));
  Fill(db, "W", 6);
  const std::vector<uint8_t> older_index = ReadWholeFile(db.dir.Path("W.IDX"));
  {
    TableLoader loader(db.directory, "W");
    for (int32_t i = 10; i < 13; ++i) {
      auto image = loader.Image();
      PutString(loader.Data(), image, 2, "m" + std::to_string(i));
      PutInt(loader.Data(), image, 3, i);
      loader.Insert(image);
    }
    loader.Delete(4);
  }
  WriteWholeFile(db.dir.Path("W.IDX"), older_index);
  std::vector<uint8_t> data = ReadWholeFile(db.dir.Path("W.DAT"));
  PutInt32(data.data() + kHdrFreeHead, 3);
  data[kHdrDirtyFlag] = 1;
  WriteWholeFile(db.dir.Path("W.DAT"), data);
}

TEST(CursorOpen, AWriteCutOffIsRepairedBeforeTheFirstAnswerKeepingEveryIndexDefinition) {
  CursorDatabase db;
  LeaveWriteCutOff(db);
  ASSERT_FALSE(VerifyTable(db.dir.Path("W.DAT")).empty());

  auto cursor = db.Open("W");
  EXPECT_EQ(VerifyTable(db.dir.Path("W.DAT")), std::vector<std::string>());
  EXPECT_EQ(cursor->GetIndexCount(), 1);
  EXPECT_EQ(cursor->GetRecordCount(), 7);
  cursor->SetIndexByName("ByName");
  EXPECT_EQ(cursor->GetRecordCount(), 7);
  // The free chain was derived from the records: the insert takes the free
  // slot 4, not the live record 3 the header named.
  std::vector<uint8_t> image(static_cast<size_t>(cursor->GetRecordSize()));
  cursor->InitRecord(image.data());
  const int32_t value = 99;
  cursor->SetFieldData(3, image.data(), false, &value);
  cursor->InsertRecord(image.data(), false);
  cursor->SetIndexByNumber(0);
  std::vector<int32_t> numbers;
  cursor->First();
  while (cursor->GetNextRecord(nullptr) == 0) numbers.push_back(cursor->CurrentRecordNumber());
  EXPECT_EQ(numbers, (std::vector<int32_t>{1, 3, 5, 6, 2, 7, 8, 4}));
  cursor->Close(false);
  EXPECT_EQ(VerifyTable(db.dir.Path("W.DAT")), std::vector<std::string>());
  EXPECT_EQ(ReadWholeFile(db.dir.Path("W.DAT"))[kHdrDirtyFlag], 0);
}

// The repair cuts the index file and rebuilds every index from the
// records: a kill (in a child process) before any of its writes leaves a
// table that the next open repairs again, with every row in both orders.
TEST(CursorOpen, ARepairKilledAtAnyWriteIsRepairedAgainByTheNextOpen) {
  CursorDatabase db;
  LeaveWriteCutOff(db);
  const std::vector<uint8_t> data = ReadWholeFile(db.dir.Path("W.DAT"));
  const std::vector<uint8_t> index = ReadWholeFile(db.dir.Path("W.IDX"));
  const auto rows = [&](const std::string& name) {
    return WalkTextAndInt(*db.Open("W"), name, 2, 3);
  };
  const auto by_value = rows("");
  const auto by_name = rows("ByName");
  ASSERT_EQ(by_value.size(), 7u);
  for (int64_t k = 1;; ++k) {
    SCOPED_TRACE("write " + std::to_string(k));
    WriteWholeFile(db.dir.Path("W.DAT"), data);
    WriteWholeFile(db.dir.Path("W.IDX"), index);
    std::filesystem::remove(db.dir.Path("W.JNL"));
    const ChildEnd end = KillAtWrite(k, [&] { db.Open("W")->Close(false); });
    ASSERT_NE(end, ChildEnd::Failed);
    EXPECT_EQ(rows(""), by_value);
    EXPECT_EQ(rows("ByName"), by_name);
    EXPECT_EQ(VerifyTable(db.dir.Path("W.DAT")), std::vector<std::string>());
    if (end == ChildEnd::Finished || HasFailure()) return;
  }
}

constexpr int32_t kMemo = 4;

// Inserts the row of the value with its memo through the cursor.
void InsertWithMemo(TDataCursor& cursor, int32_t value, const std::string& memo) {
  std::vector<uint8_t> image(static_cast<size_t>(cursor.GetRecordSize()));
  cursor.InitRecord(image.data());
  const std::string name = "n" + std::to_string(value);
  cursor.SetFieldData(2, image.data(), false, name.c_str());
  cursor.SetFieldData(3, image.data(), false, &value);
  ASSERT_EQ(cursor.OpenBlob(kMemo, image.data(), 1, false, 2), 0);
  ASSERT_EQ(cursor.WriteBlob(kMemo, image.data(), false, static_cast<int32_t>(memo.size()),
                             memo.data(), 0),
            0);
  cursor.InsertRecord(image.data(), false);
}

// (value, memo) of every row in primary index order.
std::vector<std::pair<int32_t, std::string>> ValuesAndMemos(TDataCursor& cursor) {
  std::vector<std::pair<int32_t, std::string>> rows;
  ForEachRecord(cursor, [&](uint8_t* image) {
    bool null = false;
    int32_t value = 0;
    cursor.GetFieldData(3, image, null, &value);
    int32_t size = 0;
    EXPECT_EQ(cursor.OpenBlob(kMemo, image, 1, false, 1), 0);
    EXPECT_EQ(cursor.GetBlobSize(kMemo, image, false, size), 0);
    std::string memo(static_cast<size_t>(size), '\0');
    int32_t read = 0;
    EXPECT_EQ(cursor.ReadBlob(kMemo, image, false, read, size, memo.data(), 0), 0);
    EXPECT_EQ(cursor.CloseBlob(kMemo, image, 1, false), 0);
    rows.emplace_back(value, memo);
  });
  return rows;
}

void TellStatus(void* user_data, const std::string& text) {
  static_cast<std::vector<std::string>*>(user_data)->push_back(text);
}

// A write cut off after the BLOB chains of its new rows reached the BLOB
// file and before their records reached the data file leaves chains that
// no record names: the repair frees them, tells the status callback the
// first block of each, and keeps every row that was written whole.
TEST(CursorOpen, ARepairFreesTheBlobChainsNoRecordNamesAndTellsWhereEachBegan) {
  CursorDatabase db;
  TTableDefinition definition = Definition(true);
  definition.Fields.push_back(Field("MEMO", kFldBlob, 0, kSubTypeTextBlob));
  db.Create("M", definition);
  const auto memo = [](int32_t value) {
    return std::string(static_cast<size_t>(700 * value), static_cast<char>('a' + value));
  };
  const auto insert = [&](int32_t from, int32_t to) {
    auto cursor = db.Open("M");
    for (int32_t value = from; value <= to; ++value) {
      InsertWithMemo(*cursor, value, memo(value));
    }
  };
  insert(1, 3);
  const std::vector<uint8_t> data = ReadWholeFile(db.dir.Path("M.DAT"));
  const std::vector<uint8_t> index = ReadWholeFile(db.dir.Path("M.IDX"));
  insert(4, 5);
  std::vector<int32_t> unnamed;
  for (const BlobChainRef& chain : BlobChainsOfTable(db.dir.Path("M.DAT"))) {
    if (chain.RecordNumber > 3) unnamed.push_back(chain.First);
  }
  std::sort(unnamed.begin(), unnamed.end());
  ASSERT_EQ(unnamed.size(), 2u);
  std::vector<uint8_t> torn = data;
  torn[kHdrDirtyFlag] = 1;
  WriteWholeFile(db.dir.Path("M.DAT"), torn);
  WriteWholeFile(db.dir.Path("M.IDX"), index);
  std::filesystem::remove(db.dir.Path("M.JNL"));
  ASSERT_FALSE(VerifyTable(db.dir.Path("M.DAT")).empty());

  std::vector<std::string> told;
  auto cursor = std::make_unique<TDataCursor>(db.directory);
  cursor->SetTableName("M");
  cursor->SetStatusCallback(TellStatus, &told);
  cursor->Open();
  std::vector<std::string> expected;
  for (const int32_t first : unnamed) {
    expected.push_back("Unreferenced BLOB chain at block position " + std::to_string(first) +
                       " freed");
  }
  EXPECT_EQ(told, expected);
  EXPECT_EQ(ValuesAndMemos(*cursor), (std::vector<std::pair<int32_t, std::string>>{
                                         {1, memo(1)}, {2, memo(2)}, {3, memo(3)}}));
  cursor->Close(false);
  EXPECT_EQ(VerifyTable(db.dir.Path("M.DAT")), std::vector<std::string>());
  // The repaired table needs no repair: the next open tells nothing.
  told.clear();
  cursor->Open();
  EXPECT_EQ(told, std::vector<std::string>());
}

// A write cut off between two records that passed one unique key on (the
// higher record's new key written, the lower one's not yet) leaves both
// live with one key: the repair names both and changes nothing, rather
// than keep one and delete the other.
TEST(CursorOpen, ARepairThatMeetsOneUniqueKeyTwiceRemovesNoRecordAndNamesBoth) {
  CursorDatabase db;
  db.Create("W", Definition(true));
  Fill(db, "W", 6);
  std::vector<uint8_t> data = ReadWholeFile(db.dir.Path("W.DAT"));
  const int32_t record_size = GetInt16(data.data() + kHdrRecordSize);
  const int64_t start = kHeaderSize + static_cast<int64_t>(GetInt16(data.data() + kHdrFieldCount)) *
                                          kFieldDescriptorSize;
  std::copy_n(data.begin() + start, record_size, data.begin() + start + 4 * record_size);
  data[kHdrDirtyFlag] = 1;
  WriteWholeFile(db.dir.Path("W.DAT"), data);
  const std::vector<uint8_t> index = ReadWholeFile(db.dir.Path("W.IDX"));

  try {
    db.Open("W");
    ADD_FAILURE() << "the repair removed a record";
  } catch (const EQuireEngineError& e) {
    EXPECT_EQ(e.Code(), kErrDuplicateKey);
    EXPECT_NE(e.Message().find("records 1 and 5"), std::string::npos) << e.Message();
  }
  // Only the change counters that lead the headers moved on.
  const auto past_counter = [](std::vector<uint8_t> bytes) {
    std::fill_n(bytes.begin(), 4, 0);
    return bytes;
  };
  EXPECT_EQ(past_counter(ReadWholeFile(db.dir.Path("W.DAT"))), past_counter(data));
  EXPECT_EQ(past_counter(ReadWholeFile(db.dir.Path("W.IDX"))), past_counter(index));
}

}  // namespace
}  // namespace jw::test
