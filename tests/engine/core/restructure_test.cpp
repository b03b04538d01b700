// Restructuring a table through a cursor, each path against a model of the
// rows: header values and names written in place with no other file made;
// indexes rebuilt behind an ".IBK" backup, with the data-loss handler's
// every answer; and the full copy with per-field conversion.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "engine/support/language_settings.h"
#include "engine/support/value_conversions.h"
#include "platform/os/os_file_faults.h"

#include "tests/engine/core/cursor_test_table.h"
#include "tests/engine/core/index_test_table.h"
#include "tests/engine/core/table_verifier.h"

namespace jw::test {
namespace {

// Field numbers 1 to 3, in the order Definition lists its fields, since it numbers them by
// position.
enum : int16_t { kId = 1, kName, kCode };

// Builds the three-field table shared by the Restructure tests: an auto-increment ID, a
// 16-character NAME and an integer CODE, with a primary index on CODE and a second index over
// NAME.
TTableDefinition Definition() {
  TTableDefinition d;
  d.Fields = {Field("ID", kFldInteger, 0, kSubTypeAutoInc), Field("NAME", kFldString, 16),
              Field("CODE", kFldInteger)};
  // Numbers follow position (1, 2, 3), so that kId, kName and kCode address these fields in images
  // and index definitions.
  for (size_t k = 0; k < d.Fields.size(); ++k) d.Fields[k].Number = static_cast<int16_t>(k + 1);
  // The empty name makes the primary index. The false leaves ByName open to equal names;
  // UniqueNames turns it to true so that the repeated names collide.
  d.Indexes = {Index("", {kCode}), Index("ByName", {kName}, false)};
  d.Description = "rows";
  d.BlobBlockSize = 512;
  return d;
}

// One question put to the data-loss handler: its kind and the field or index it names. The
// defaulted == lets whole vectors of questions be compared against an expected list.
struct Loss {
  TDataLossKind kind;
  std::string text;
  bool operator==(const Loss&) const = default;
};

// How a data-loss handler answers.
struct Answers {
  // Passed back as the handler's go_on: true goes on past the loss, false stops the restructure.
  bool go_on = true;
  // Passed back as answer_for_all; the loss tests see only one question asked when this is true
  // together with go_on.
  bool for_all = false;
  // Every question in the order it came, for the tests to count and compare.
  std::vector<Loss> asked;
};

// Handler with the signature SetDataLossHandler takes; user must point to an Answers, which
// records the question and supplies both replies.
void AnswerLoss(void* user, TDataLossKind kind, const std::string& text, bool& answer_for_all,
                bool& go_on) {
  auto* answers = static_cast<Answers*>(user);
  answers->asked.push_back({kind, text});
  answer_for_all = answers->for_all;
  go_on = answers->go_on;
}

// Each test starts from a table of kRows rows, with rows holding the model of each (NAME, CODE)
// pair in insertion order.
class Restructure : public ::testing::Test {
 protected:
  // Codes 10, 20, ... and names that repeat every fifth record.
  void SetUp() override {
    db.Create("T", Definition());
    TableLoader loader(db.directory, "T");
    // Name k % 400 gives each of the 400 names five times, 400 records apart (k = 0 and k = 400
    // both give "name0"); codes run 10, 20, ... 20000, all distinct.
    for (int32_t k = 0; k < kRows; ++k) {
      std::vector<uint8_t> image = loader.Image();
      const std::string name = "name" + std::to_string(k % (kRows / 5));
      PutString(loader.Data(), image, kName, name);
      PutInt(loader.Data(), image, kCode, (k + 1) * 10);
      loader.Insert(image);
      // The model keeps insertion order, which is also ascending code order.
      rows.emplace_back(name, (k + 1) * 10);
    }
  }

  // The directory's file names, to see whether a restructure added, kept or removed any file.
  std::set<std::string> Files() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(db.dir.Path(""))) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  // A cursor that is not opened but marked exclusive, which RestructureTable requires; with
  // nullptr no loss handler is set, so a loss raises.
  std::unique_ptr<TDataCursor> Closed(Answers* answers) {
    auto cursor = std::make_unique<TDataCursor>(db.directory);
    cursor->SetTableName("T");
    cursor->SetExclusive(true);
    if (answers != nullptr) cursor->SetDataLossHandler(AnswerLoss, answers);
    return cursor;
  }

  // Opens the table afresh and walks the named index ("" for the primary one), giving each
  // record's NAME and CODE in index order.
  std::vector<std::pair<std::string, int32_t>> Walk(const std::string& index) {
    return WalkTextAndInt(*db.Open("T"), index, kName, kCode);
  }

  // Takes the last kRows * record_size bytes of T.DAT (2000 * 31 = 62000) as the record area, so a
  // rewrite of any record shows up as a change.
  std::vector<uint8_t> Records() const {
    const std::vector<uint8_t> bytes = ReadWholeFile(db.dir.Path("T.DAT"));
    const size_t start = bytes.size() - static_cast<size_t>(kRows) * record_size;
    return {bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end()};
  }

  // Defined after the index-only tests; shared by the two tests that go on past every duplicate.
  void GoOn(bool no_backup);

  // Large enough that the rebuild reports progress once per record and refuses 1600 duplicates.
  static constexpr int32_t kRows = 2000;
  static constexpr size_t record_size = 9 + 17 + 5;
  CursorDatabase db;
  std::vector<std::pair<std::string, int32_t>> rows;
};

// Only names, description, user version and the auto-increment counter change, so no record or
// index key has to be rewritten.
TEST_F(Restructure, HeaderValuesAndNamesAreWrittenInPlaceWithNoOtherFile) {
  const std::set<std::string> files = Files();
  const std::vector<uint8_t> records = Records();
  TTableDefinition d = Definition();
  // Renames NAME, the ByName index and the description, and sets user version 3.4; field types and
  // index fields stay as they were.
  d.Fields[1].Name = "LABEL";
  d.Indexes[1].Name = "Labels";
  d.Description = "renamed rows";
  d.UserMajor = 3;
  d.UserMinor = 4;
  TRestructureOptions options;
  options.LastAutoInc = 5000;
  auto cursor = Closed(nullptr);
  ASSERT_TRUE(cursor->RestructureTable(d, options));
  EXPECT_FALSE(cursor->IsOpen());
  // Neither a backup nor a work table is left, and the record bytes are untouched: the header was
  // rewritten where it lay.
  EXPECT_EQ(Files(), files);
  EXPECT_EQ(Records(), records);
  EXPECT_EQ(VerifyTable(db.dir.Path("T.DAT")), std::vector<std::string>{});
  auto open = db.Open("T");
  const TDataFile& data = open->Table()->DataFile();
  EXPECT_EQ(data.FieldDesc(kName).Name, "LABEL");
  EXPECT_EQ(data.Description(), "renamed rows");
  EXPECT_EQ(data.UserMajor(), 3);
  EXPECT_EQ(data.UserMinor(), 4);
  EXPECT_EQ(data.LastAutoInc(), 5000);
  open->Close(false);
  // stable_sort by name only keeps equal names in insertion order, i.e. by ascending code, the
  // order the renamed index is expected to give them in.
  std::vector<std::pair<std::string, int32_t>> by_name = rows;
  std::stable_sort(by_name.begin(), by_name.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  EXPECT_EQ(Walk("Labels"), by_name);
  // A restructure needs the closed cursor's exclusive option.
  auto shared = db.Open("T");
  // An open cursor on the table makes the restructure fail as in use, even though this cursor is
  // exclusive.
  EXPECT_EQ(ErrorCodeOf([&] { shared->RestructureTable(d, options); }), kErrTableInUse);
  shared->Close(false);
  auto plain = std::make_unique<TDataCursor>(db.directory);
  plain->SetTableName("T");
  // A closed cursor without SetExclusive is refused before the table is touched.
  EXPECT_EQ(ErrorCodeOf([&] { plain->RestructureTable(d, options); }), kErrMustBeExclusive);
}

// A unique index over the repeating names, and one more index.
TTableDefinition UniqueNames() {
  // Adds a unique index Desc on CODE; GoOn expects it to walk in descending code order.
  TTableDefinition d = Definition();
  d.Indexes[1] = Index("ByName", {kName}, true);
  d.Indexes.push_back(Index("Desc", {kCode}, true, 0, true));
  return d;
}

// Three ways of stopping at the first duplicate name; each must leave records, indexes and files
// as they were, apart from the .IBK backup.
TEST_F(Restructure, IndexOnlyPathStoppedLeavesTheTableAsItWas) {
  const TTableDefinition d = UniqueNames();
  const std::set<std::string> files = Files();
  const std::vector<uint8_t> records = Records();
  const auto by_name_before = Walk("ByName");
  struct Case {
    const char* name;
    bool handler, for_all, no_backup;
  };
  // The last case answers stop for all and asks for no backup, so no T.IBK may remain.
  for (const Case& c : {Case{"no handler", false, false, false}, Case{"stop", true, false, false},
                        Case{"stop for all, no backup", true, true, true}}) {
    SCOPED_TRACE(c.name);
    Answers answers{false, c.for_all, {}};
    auto cursor = Closed(c.handler ? &answers : nullptr);
    TRestructureOptions options;
    options.NoBackup = c.no_backup;
    if (c.handler) {
      EXPECT_FALSE(cursor->RestructureTable(d, options));
      // Although 1600 records collide, the handler is asked only once, since stopping ends the
      // rebuild at the first duplicate.
      EXPECT_EQ(answers.asked, (std::vector<Loss>{{TDataLossKind::DuplicateKey, "ByName"}}));
    } else {
      try {
        // With no handler the first duplicate raises kErrDuplicateKey, and its message names the
        // index.
        cursor->RestructureTable(d, options);
        ADD_FAILURE() << "no loss was reported";
      } catch (const EQuireEngineError& e) {
        EXPECT_EQ(e.Code(), kErrDuplicateKey);
        EXPECT_NE(e.Message().find("ByName"), std::string::npos) << e.Message();
      }
    }
    EXPECT_FALSE(cursor->IsOpen());
    EXPECT_EQ(Records(), records);
    EXPECT_EQ(VerifyTable(db.dir.Path("T.DAT")), std::vector<std::string>{});
    EXPECT_EQ(Walk("ByName"), by_name_before);
    // Desc was never added, so walking it fails as an unknown index name.
    EXPECT_EQ(ErrorCodeOf([&] { Walk("Desc"); }), kErrInvalidIndexName);
    std::set<std::string> expected = files;
    if (!c.no_backup) expected.insert("T.IBK");
    EXPECT_EQ(Files(), expected);
    // Removes the backup so that the next case starts from the same set of files.
    std::filesystem::remove(db.dir.Path("T.IBK"));
  }
}

// The stopped restructure puts the backup's index back over the index
// file it rebuilt in part. A failed write anywhere in it, or a kill (in a
// child process) before any write, leaves the table with its old indexes
// over every record, for the next open to play back where a kill cut off.
TEST_F(Restructure, IndexOnlyPathFailingOrKilledAtAnyWriteKeepsTheOldIndexes) {
  // Fails the k-th write for k = 1, 2, ... until the restructure gets through to its duplicate-key
  // stop without reaching write k, and for each k also kills a child process at that write.
  const TTableDefinition d = UniqueNames();
  const auto by_code_before = Walk("");
  const auto by_name_before = Walk("ByName");
  const auto check = [&] {
    EXPECT_EQ(Walk(""), by_code_before);
    EXPECT_EQ(Walk("ByName"), by_name_before);
    EXPECT_EQ(ErrorCodeOf([&] { Walk("Desc"); }), kErrInvalidIndexName);
    EXPECT_EQ(VerifyTable(db.dir.Path("T.DAT")), std::vector<std::string>{});
    // Clears the backup so that each round and each child starts from the same files.
    std::filesystem::remove(db.dir.Path("T.IBK"));
  };
  for (int64_t k = 1;; ++k) {
    SCOPED_TRACE("write " + std::to_string(k));
    auto cursor = Closed(nullptr);
    OsFileFaults faults;
    // Only the k-th write through the OS file layer fails; faults.writes counts the writes made
    // while the scope is held.
    faults.fail_write_at = k;
    int code = 0;
    {
      const TScopedOsFileFaults scope(faults);
      code = ErrorCodeOf([&] { cursor->RestructureTable(d, TRestructureOptions()); });
    }
    // A failed write-back as the table closes is not the one reported.
    const bool ran_through = faults.writes < k;
    // A fault before the stop may surface as kErrWrite; once the run got through, only
    // kErrDuplicateKey is allowed.
    EXPECT_TRUE(code == kErrDuplicateKey || (!ran_through && code == kErrWrite)) << code;
    check();
    // Repeats the same restructure in a child that is killed at write k; the next open in check()
    // must play back whatever the kill cut off.
    const ChildEnd end =
        KillAtWrite(k, [&] { Closed(nullptr)->RestructureTable(d, TRestructureOptions()); });
    // When no k-th write happened the child was never killed and ended on the raised duplicate
    // key.
    EXPECT_EQ(end, ran_through ? ChildEnd::Failed : ChildEnd::Killed);
    check();
    // Stops after the first k that runs through, or at the first failure, so one fault does not
    // repeat in every later round.
    if (ran_through || HasFailure()) return;
  }
}

// Going on removes every record beyond the first of its name.
void Restructure::GoOn(bool no_backup) {
  // Builds the model: the first record of each name is kept, and since codes rise with insertion
  // order it holds the lowest code of that name.
  const TTableDefinition d = UniqueNames();
  std::vector<std::pair<std::string, int32_t>> first_of_each;
  std::set<std::string> seen;
  for (const auto& row : rows) {
    if (seen.insert(row.first).second) first_of_each.push_back(row);
  }
  // Pairs sort by name and then code, the order the unique ByName index is expected to give.
  std::sort(first_of_each.begin(), first_of_each.end());
  const std::set<std::string> files = Files();
  // Goes on at every duplicate and never answers for all, so every refused record is asked about.
  Answers answers{true, false, {}};
  std::vector<int32_t> percents;
  auto cursor = Closed(&answers);
  // The progress callback receives user as the percents vector and records each reported
  // percentage.
  cursor->SetRestructureProgressHandler(
      [](void* user, int32_t, int32_t percent) {
        static_cast<std::vector<int32_t>*>(user)->push_back(percent);
      },
      &percents);
  TRestructureOptions options;
  options.NoBackup = no_backup;
  ASSERT_TRUE(cursor->RestructureTable(d, options));
  // One question per removed record: 2000 rows less 400 names = 1600.
  EXPECT_EQ(answers.asked.size(), rows.size() - first_of_each.size());
  // Progress is reported once per record, 2000 times, and ends at 100.
  EXPECT_EQ(static_cast<int32_t>(percents.size()), kRows);
  EXPECT_EQ(percents.back(), 100);
  EXPECT_EQ(VerifyTable(db.dir.Path("T.DAT")), std::vector<std::string>{});
  EXPECT_EQ(Walk("ByName"), first_of_each);
  // Desc is expected to walk the survivors by descending code.
  auto descending = first_of_each;
  std::sort(descending.begin(), descending.end(),
            [](const auto& a, const auto& b) { return a.second > b.second; });
  EXPECT_EQ(Walk("Desc"), descending);
  // The .IBK backup is kept after a rebuild that went on, unless NoBackup was asked for.
  std::set<std::string> expected = files;
  if (!no_backup) expected.insert("T.IBK");
  EXPECT_EQ(Files(), expected);
}

TEST_F(Restructure, IndexOnlyPathGoingOnRemovesRefusedRecordsAndKeepsTheBackup) {
  GoOn(false);
}

TEST_F(Restructure, IndexOnlyPathWithNoBackupLeavesNoBackup) {
  GoOn(true);
}

// ---- the full copy ----

std::unique_ptr<TDataCursor> OpenExclusive(CursorDatabase& db, const std::string& name) {
  // Opens the named table exclusively in natural order, so records come back in stored order, the
  // order the copy tests check record ids in.
  auto cursor = std::make_unique<TDataCursor>(db.directory);
  cursor->SetTableName(name);
  cursor->SetExclusive(true);
  cursor->SetNaturalOrder(true);
  cursor->Open();
  return cursor;
}

// Every file in the directory, name to bytes, to show that a stopped or failed restructure left
// all of them byte for byte.
std::map<std::string, std::vector<uint8_t>> FileBytes(const CursorDatabase& db) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& entry : std::filesystem::directory_iterator(db.dir.Path(""))) {
    files[entry.path().filename().string()] = ReadWholeFile(entry.path().string());
  }
  return files;
}

using Value = std::array<uint8_t, 2 * kValueBufferSize>;

// Copies v's raw bytes to the front of a zeroed buffer, the form SetTableFieldData and
// ConvertFieldValue take.
template <class T>
Value Of(T v) {
  Value value{};
  std::memcpy(value.data(), &v, sizeof v);
  return value;
}

// Copies the text without its terminator; the zeroed rest of the buffer ends it.
Value Text(const char* text) {
  Value value{};
  std::memcpy(value.data(), text, std::strlen(text));
  return value;
}

// One source column: size is used by the string column, decimals by the BCD one.
struct TypeColumn {
  const char* name;
  uint8_t type;
  uint8_t size;
  uint8_t decimals;
  std::vector<Value> values;  // one per row; an empty optional row is null
};

// Ten columns of three values each; the conversion test adds a fourth row that is all null.
std::vector<TypeColumn> TypeColumns() {
  return {
      {"S", kFldString, 12, 0, {Text("123"), Text("abc"), Text("2.5")}},
      {"SI", kFldSmallInt, 0, 0, {Of<int16_t>(5), Of<int16_t>(-7), Of<int16_t>(300)}},
      {"I", kFldInteger, 0, 0, {Of<int32_t>(42), Of<int32_t>(70000), Of<int32_t>(-1)}},
      {"F", kFldFloat, 0, 0, {Of(2.5), Of(1e10), Of(-0.25)}},
      {"B", kFldBoolean, 0, 0, {Of<int16_t>(1), Of<int16_t>(0), Of<int16_t>(1)}},
      {"D", kFldDate, 0, 0, {Of<int32_t>(730000), Of<int32_t>(1), Of<int32_t>(800000)}},
      {"W", kFldWord, 0, 0, {Of<uint16_t>(7), Of<uint16_t>(65000), Of<uint16_t>(0)}},
      {"C",
       kFldBcd,
       0,
       2,
       {Of(FloatToBcd(2, 12.5)), Of(FloatToBcd(2, -3.25)), Of(FloatToBcd(2, 1e6))}},
      {"T", kFldTime, 0, 0, {Of<int32_t>(3600000), Of<int32_t>(0), Of<int32_t>(86399000)}},
      {"TS", kFldTimeStamp, 0, 0, {Of(6.3e13), Of(1.0), Of(6.4e13)}},
  };
}

// Every stored value type into every other: the copy must give exactly what
// the engine's value conversion gives, a null and a loss of kind 4 naming
// the field where it refuses or where a text would not fit its new string
// field, and keep nulls null.
TEST(RestructureCopy, EveryTypePairConvertsAsTheValueConversionDoes) {
  const std::vector<TypeColumn> columns = TypeColumns();
  // Four rows: three with values and one left all null.
  const size_t rows = columns[0].values.size() + 1;  // the last row is all null
  // For each target type a fresh table gets one column per source type, then every column is
  // restructured into that target type at once.
  for (const TypeColumn& target : columns) {
    SCOPED_TRACE(std::string("into ") + target.name);
    CursorDatabase db;
    TTableDefinition d;
    d.BlobBlockSize = 512;
    d.Fields.push_back(Field("ID", kFldInteger, 0, kSubTypeAutoInc));
    for (const TypeColumn& c : columns)
      d.Fields.push_back(Field(c.name, c.type, c.size, 0, c.decimals));
    // Field 1 is ID, so source column k lies in field k + 2.
    for (size_t k = 0; k < d.Fields.size(); ++k) d.Fields[k].Number = static_cast<int16_t>(k + 1);
    d.Indexes = {Index("", {1})};
    db.Create("C", d);
    {
      // The inner scope closes the loading cursor before the restructure, which needs the table
      // closed.
      auto cursor = OpenExclusive(db, "C");
      std::vector<uint8_t> image(static_cast<size_t>(cursor->GetRecordSize()));
      for (size_t r = 0; r < rows; ++r) {
        cursor->InitRecord(image.data());
        // The last row sets no field, so every column stays null from InitRecord.
        for (size_t k = 0; k < columns.size() && r + 1 < rows; ++k) {
          cursor->SetTableFieldData(static_cast<int32_t>(k) + 2, image.data(),
                                    columns[k].values[r].data());
        }
        cursor->InsertRecord(image.data(), false);
      }
    }
    // Keeps ID and each field's name and number, and changes only the type, size and decimals to
    // the target's.
    TTableDefinition wanted = d;
    for (size_t k = 1; k < wanted.Fields.size(); ++k) {
      wanted.Fields[k] = Field(columns[k - 1].name, target.type, target.size, 0, target.decimals);
      wanted.Fields[k].Number = static_cast<int16_t>(k + 1);
    }
    std::vector<Loss> expected_losses;
    std::vector<std::vector<std::optional<Value>>> expected(rows);
    // Builds the expected values and losses row by row and column by column, the order the
    // handler's questions are compared in.
    for (size_t r = 0; r < rows; ++r) {
      for (const TypeColumn& c : columns) {
        if (r + 1 == rows) {
          expected[r].push_back(std::nullopt);
          continue;
        }
        Value value = c.values[r];
        const TLanguageSwap swap(0, 0);
        // Into a string the whole text is made first: one longer than the
        // field would lose characters, so it does not convert.
        const bool into_text = target.type == kFldString;
        // Converts value in place and reports whether it could; into a string the whole buffer is
        // offered, so the text is not cut short here.
        bool converts = ConvertFieldValue(c.type, c.size, c.decimals, value.data(), target.decimals,
                                          into_text ? kValueBufferSize : target.size, target.type);
        if (converts && into_text) {
          std::string text(reinterpret_cast<const char*>(value.data()));
          while (!text.empty() && text.back() == ' ') text.pop_back();
          converts = text.size() <= target.size;
        }
        if (converts) {
          expected[r].push_back(value);
        } else {
          expected[r].push_back(std::nullopt);
          expected_losses.push_back({TDataLossKind::ValueNotConverted, c.name});
        }
      }
    }
    Answers answers{true, false, {}};
    auto cursor = std::make_unique<TDataCursor>(db.directory);
    cursor->SetTableName("C");
    cursor->SetExclusive(true);
    cursor->SetDataLossHandler(AnswerLoss, &answers);
    // Every handler answer goes on, so the copy runs through and every refused value becomes null.
    ASSERT_TRUE(cursor->RestructureTable(wanted, TRestructureOptions()));
    EXPECT_EQ(answers.asked, expected_losses);
    if (target.type == kFldString) {
      // A date and time text is longer than the twelve characters.
      const Loss cut{TDataLossKind::ValueNotConverted, "TS"};
      EXPECT_NE(std::find(expected_losses.begin(), expected_losses.end(), cut),
                expected_losses.end());
    }
    EXPECT_EQ(VerifyTable(db.dir.Path("C.DAT")), std::vector<std::string>{});
    auto check = OpenExclusive(db, "C");
    std::vector<uint8_t> image(static_cast<size_t>(check->GetRecordSize()));
    // Only the field's physical length is compared, since bytes past it in the buffers may differ.
    const int32_t length = PhysicalFieldLength(target.type, target.size);
    for (size_t r = 0; r < rows; ++r) {
      // Natural order gives the records as stored, and each id confirms the copy kept rows in
      // order: 1 to 4.
      ASSERT_EQ(check->GetNextRecord(image.data()), 0);
      EXPECT_EQ(TDataCursor::GetRecordId(image.data()), static_cast<int32_t>(r) + 1);
      for (size_t k = 0; k < columns.size(); ++k) {
        SCOPED_TRACE(std::string("from ") + columns[k].name + " row " + std::to_string(r));
        Value got{};
        bool null = false;
        check->GetTableFieldData(static_cast<int32_t>(k) + 2, image.data(), null, got.data());
        // A source null stays null, and a refused value reads back null, matching the nullopt in
        // the model.
        ASSERT_EQ(null, !expected[r][k].has_value());
        if (null) continue;
        const Value& want = *expected[r][k];
        if (target.type == kFldString) {
          // A string field stores its text without trailing blanks.
          std::string text(reinterpret_cast<const char*>(want.data()));
          while (!text.empty() && text.back() == ' ') text.pop_back();
          EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.data())), text);
        } else {
          EXPECT_EQ(std::memcmp(got.data(), want.data(), static_cast<size_t>(length)), 0);
        }
      }
    }
    // Exactly four records were copied: the fifth read reaches end of file.
    EXPECT_EQ(check->GetNextRecord(image.data()), kErrEndOfFile);
  }
}

// Field numbers of Base: ID is 1, NAME 2, CODE 3, MEMO 4.
enum : int16_t { kLName = 2, kLCode, kLMemo };

// Ten rows: names repeating every fifth, codes 0..9, a memo on even rows.
class RestructureLoss : public ::testing::Test {
 protected:
  // The four-field table of the loss tests, with a primary index on ID and a second index over
  // NAME.
  static TTableDefinition Base() {
    TTableDefinition d;
    d.BlobBlockSize = 512;
    d.Fields = {Field("ID", kFldInteger, 0, kSubTypeAutoInc), Field("NAME", kFldString, 16),
                Field("CODE", kFldInteger), Field("MEMO", kFldBlob)};
    for (size_t k = 0; k < d.Fields.size(); ++k) d.Fields[k].Number = static_cast<int16_t>(k + 1);
    d.Indexes = {Index("", {1}), Index("ByName", {kLName}, false)};
    return d;
  }

  // A fresh database each call, so every case and mode starts from identical files.
  void Make() {
    db = std::make_unique<CursorDatabase>();
    db->Create("L", Base());
    auto cursor = OpenExclusive(*db, "L");
    std::vector<uint8_t> image(static_cast<size_t>(cursor->GetRecordSize()));
    for (int32_t k = 0; k < 10; ++k) {
      cursor->InitRecord(image.data());
      // Names name0 to name4, each twice (k and k + 5), which a unique NAME index refuses five
      // times.
      const std::string name = "name" + std::to_string(k % 5);
      cursor->SetTableFieldData(kLName, image.data(), name.c_str());
      cursor->SetTableFieldData(kLCode, image.data(), &k);
      // Even rows get a memo of 700 + k copies of one letter: k = 0 gives 700 'a', k = 8 gives 708
      // 'i'; odd rows have none.
      if (k % 2 == 0) {
        const std::string memo(700 + k, static_cast<char>('a' + k));
        ASSERT_EQ(cursor->OpenBlob(kLMemo, image.data(), 1, true, 2), 0);
        ASSERT_EQ(cursor->WriteBlob(kLMemo, image.data(), true, static_cast<int32_t>(memo.size()),
                                    memo.data(), 0),
                  0);
      }
      cursor->InsertRecord(image.data(), false);
    }
  }

  // Restructures with the answers (nullptr: no handler).
  bool Run(const TTableDefinition& d, Answers* answers, bool no_backup = false) {
    auto cursor = std::make_unique<TDataCursor>(db->directory);
    cursor->SetTableName("L");
    cursor->SetExclusive(true);
    if (answers != nullptr) cursor->SetDataLossHandler(AnswerLoss, answers);
    TRestructureOptions options;
    options.NoBackup = no_backup;
    const bool done = cursor->RestructureTable(d, options);
    EXPECT_FALSE(cursor->IsOpen());
    return done;
  }

  // Total records as an exclusive open reads them; used to count survivors after a restructure.
  int32_t Count() {
    auto cursor = OpenExclusive(*db, "L");
    return cursor->GetTotalRecordCount();
  }

  std::unique_ptr<CursorDatabase> db;
};

// One kind of loss: the first question, the question count when each loss is asked about, and the
// record count left after going on.
struct LossCase {
  const char* name;
  TDataLossKind kind;
  const char* text;
  int32_t losses;     // asked when every loss is asked about
  int32_t survivors;  // records after going on
  EngineErrorCode raised;
  void (*change)(TTableDefinition&);
};

TEST_F(RestructureLoss, EveryKindOfLossIsAskedAndEveryAnswerHonoured) {
  // Losses: dropping CODE costs each of 10 records its value; MEMO into a string fails for the 5
  // rows with a memo; a unique NAME refuses 5 records; a minimum of 5 refuses codes 0 to 4.
  const LossCase cases[] = {
      {"dropped field", TDataLossKind::FieldDropped, "CODE", 10, 10, kErrInvalidFieldDefinition,
       [](TTableDefinition& d) { d.Fields.erase(d.Fields.begin() + 2); }},
      {"BLOB into a string", TDataLossKind::ValueNotConverted, "MEMO", 5, 10,
       kErrInvalidFieldDefinition,
       [](TTableDefinition& d) {
         // The comma operator sets both: the new field, then its number 4, which the Field call
         // does not set.
         d.Fields[3] = Field("MEMO", kFldString, 20), d.Fields[3].Number = 4;
       }},
      {"unique index over equal names", TDataLossKind::DuplicateKey, "UName", 5, 5,
       kErrDuplicateKey,
       [](TTableDefinition& d) {
         // The type change makes the restructure copy the table, so the duplicate names meet the
         // full copy and its .DBK and .BBK backups, not the index-only rebuild.
         d.Fields[2].Type = kFldFloat;
         d.Indexes.push_back(Index("UName", {kLName}, true));
       }},
      {"minimum", TDataLossKind::ValidityCheck, "CODE", 5, 5, kErrBelowMinimum,
       [](TTableDefinition& d) { d.Fields[2].Minimum = "5"; }},
  };
  for (const LossCase& c : cases) {
    TTableDefinition d = Base();
    c.change(d);
    // Mode 0 has no handler, 1 goes on and asks each time, 2 goes on for all, 3 stops at the first
    // question.
    for (const int mode : {0, 1, 2, 3}) {
      SCOPED_TRACE(std::string(c.name) + ", mode " + std::to_string(mode));
      Make();
      const auto before = FileBytes(*db);
      if (mode == 0) {
        // No handler: the first loss raises, naming its field or index.
        try {
          Run(d, nullptr);
          ADD_FAILURE() << "no loss was reported";
        } catch (const EQuireEngineError& e) {
          EXPECT_EQ(e.Code(), c.raised);
          EXPECT_NE(e.Message().find(c.text), std::string::npos) << e.Message();
        }
        EXPECT_EQ(FileBytes(*db), before);
        continue;
      }
      // go_on is false only in mode 3; for_all is true only in mode 2.
      Answers answers{mode != 3, mode == 2, {}};
      const bool done = Run(d, &answers);
      EXPECT_EQ(done, mode != 3);
      ASSERT_FALSE(answers.asked.empty());
      EXPECT_EQ(answers.asked[0], (Loss{c.kind, c.text}));
      if (mode == 3) {
        // Stopped: the table is byte for byte what it was, no file added.
        EXPECT_EQ(answers.asked.size(), 1u);
        EXPECT_EQ(FileBytes(*db), before);
        continue;
      }
      // Answering for all in mode 2 settles every later loss, so only the first question is asked.
      EXPECT_EQ(static_cast<int32_t>(answers.asked.size()), mode == 2 ? 1 : c.losses);
      EXPECT_EQ(Count(), c.survivors);
      EXPECT_EQ(VerifyTable(db->dir.Path("L.DAT")), std::vector<std::string>{});
      // The old files are the backups, byte for byte.
      EXPECT_EQ(FileBytes(*db).at("L.DBK"), before.at("L.DAT"));
      EXPECT_EQ(FileBytes(*db).at("L.BBK"), before.at("L.BLB"));
    }
  }
}

TEST_F(RestructureLoss, CopyKeepsValuesAndBlobsAndNoBackupLeavesNone) {
  Make();
  TTableDefinition d = Base();
  // Integer to float keeps every value, so no loss arises and no handler is needed.
  d.Fields[2] = Field("AMOUNT", kFldFloat);  // CODE renamed and widened
  d.Fields[2].Number = 3;
  // The swap moves MEMO to the second place and NAME to the last while each keeps its Number;
  // after the copy they read back as fields 2 and 4.
  std::swap(d.Fields[1], d.Fields[3]);  // MEMO first, NAME last: renumbered by position
  // The index keeps naming NAME by its number 2, and after the copy it still orders by name.
  d.Indexes[1].FieldNumbers[0] = kLName;
  const std::set<std::string> before = [&] {
    std::set<std::string> names;
    for (const auto& [name, bytes] : FileBytes(*db)) names.insert(name);
    return names;
  }();
  // NoBackup: the file names afterwards must be exactly those before, with no backup and no work
  // table left.
  ASSERT_TRUE(Run(d, nullptr, true));
  std::set<std::string> after;
  for (const auto& [name, bytes] : FileBytes(*db)) after.insert(name);
  EXPECT_EQ(after, before);
  EXPECT_EQ(VerifyTable(db->dir.Path("L.DAT")), std::vector<std::string>{});
  auto cursor = OpenExclusive(*db, "L");
  EXPECT_EQ(cursor->GetTableFieldDesc(2).Name, "MEMO");
  EXPECT_EQ(cursor->GetTableFieldDesc(4).Name, "NAME");
  cursor->SetIndexByName("ByName");
  std::vector<uint8_t> image(static_cast<size_t>(cursor->GetRecordSize()));
  std::vector<std::string> names;
  cursor->First();
  while (cursor->GetNextRecord(image.data()) == 0) {
    bool null = false;
    char name[17] = {};
    double amount = 0;
    cursor->GetTableFieldData(4, image.data(), null, name);
    cursor->GetTableFieldData(3, image.data(), null, &amount);
    // Records were inserted in k order, so the id less one is k, which predicts the amount, the
    // name and the memo.
    const int32_t k = TDataCursor::GetRecordId(image.data()) - 1;
    EXPECT_EQ(amount, k);
    EXPECT_EQ(std::string(name), "name" + std::to_string(k % 5));
    int32_t size = 0;
    ASSERT_EQ(cursor->OpenBlob(2, image.data(), 1, true, 1), 0);
    ASSERT_EQ(cursor->GetBlobSize(2, image.data(), true, size), 0);
    std::string memo(static_cast<size_t>(size), '\0');
    int32_t read = 0;
    // A row without memo has size 0 and is not read, and is expected as an empty string.
    if (size > 0) {
      ASSERT_EQ(cursor->ReadBlob(2, image.data(), true, read, size, memo.data(), 0), 0);
    }
    EXPECT_EQ(memo, k % 2 == 0 ? std::string(700 + k, static_cast<char>('a' + k)) : "");
    EXPECT_EQ(cursor->CloseBlob(2, image.data(), 1, true), 0);
    names.emplace_back(name);
  }
  EXPECT_EQ(names.size(), 10u);
  // All ten records come back through ByName, in name order.
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

// Records a rebuilt unique index refuses go with their BLOBs: the
// verifier's block census finds every block of theirs free again.
TEST_F(RestructureLoss, IndexOnlyPathRemovesRefusedRecordsWithTheirBlobs) {
  Make();
  TTableDefinition d = Base();
  // Only the index changes, so the rebuild takes the index-only path.
  d.Indexes[1] = Index("ByName", {kLName}, true);
  Answers answers{true, true, {}};
  ASSERT_TRUE(Run(d, &answers));
  // One question answered for all removes all five duplicates.
  EXPECT_EQ(answers.asked, (std::vector<Loss>{{TDataLossKind::DuplicateKey, "ByName"}}));
  EXPECT_EQ(Count(), 5);
  // The verifier would report BLOB blocks of the five removed records that were not freed.
  EXPECT_EQ(VerifyTable(db->dir.Path("L.DAT")), std::vector<std::string>{});
  const auto files = FileBytes(*db);
  // The index-only path keeps an .IBK backup and makes no .DBK.
  EXPECT_EQ(files.count("L.IBK"), 1u);
  EXPECT_EQ(files.count("L.DBK"), 0u);
}

TEST_F(RestructureLoss, EncryptingCopyNeedsOnlyTheNewPasswordAfterwards) {
  Make();
  TTableDefinition d = Base();
  d.Encrypted = true;
  // The blanks around the password do not count: afterwards "secret" alone opens the table.
  d.Password = " secret ";
  ASSERT_TRUE(Run(d, nullptr));
  // The restructure does not put the new password into the session, so the open that follows needs
  // it added.
  EXPECT_FALSE(db->session.HasPassword("secret"));
  EXPECT_EQ(ErrorCodeOf([&] { OpenExclusive(*db, "L"); }), kErrPasswordRequired);
  db->session.AddPassword("secret");
  EXPECT_EQ(Count(), 10);
  EXPECT_TRUE(OpenExclusive(*db, "L")->Table()->DataFile().Encrypted());
  EXPECT_EQ(VerifyTable(db->dir.Path("L.DAT")), std::vector<std::string>{});
}

// A disk that fails the k-th write, for every k until the copy runs
// through: each failure leaves the table's files byte for byte as they were
// and no work table behind.
TEST_F(RestructureLoss, FailedWriteAnywhereInTheCopyLeavesTheTableAsItWas) {
  TTableDefinition d = Base();
  // The type change forces the full copy, whose writes the loop fails one by one.
  d.Fields[2].Type = kFldFloat;
  bool done = false;
  int64_t k = 1;
  // Each round rebuilds the table and fails write k, until a round runs through; the bound ends
  // the loop should none do so.
  for (; !done && k < 500; ++k) {
    SCOPED_TRACE("write " + std::to_string(k));
    Make();
    const auto before = FileBytes(*db);
    OsFileFaults faults;
    faults.fail_write_at = k;
    try {
      const TScopedOsFileFaults scope(faults);
      done = Run(d, nullptr);
    } catch (const EQuireEngineError& e) {
      EXPECT_EQ(e.Code(), kErrWrite) << e.Message();
    }
    // Any failed round must leave every file, names and bytes, exactly as before.
    if (!done) {
      EXPECT_EQ(FileBytes(*db), before);
    }
  }
  ASSERT_TRUE(done);
  // The round that ran through had k of at least 3, so failing the first and the second write each
  // stopped the copy.
  EXPECT_GT(k, 3);
  EXPECT_EQ(Count(), 10);
  EXPECT_EQ(VerifyTable(db->dir.Path("L.DAT")), std::vector<std::string>{});
}

// The old table's files whole under another name than its own: that name.
std::string AsideWith(std::map<std::string, std::vector<uint8_t>>& files,
                      const std::map<std::string, std::vector<uint8_t>>& old_files) {
  // Looks for a data file with another name whose bytes equal the old L.DAT, then checks that its
  // index and BLOB files under that name equal the old ones too.
  std::string aside;
  for (const auto& [name, bytes] : files) {
    if (name.size() > 4 && name.substr(name.size() - 4) == ".DAT" &&
        bytes == old_files.at("L.DAT") && name != "L.DAT") {
      // More than one such name would mean the old files lie in two places.
      EXPECT_TRUE(aside.empty()) << name;
      aside = name.substr(0, name.size() - 4);
    }
  }
  for (const char* extension : {".IDX", ".BLB"}) {
    EXPECT_TRUE(files[aside + extension] == old_files.at(std::string("L") + extension))
        << aside << extension;
  }
  return aside;
}

// A rename that fails at each step of putting the copy in place: renames 1
// to 3 move the old files aside, 4 to 6 bring the copy in (the old files then
// move back), 7 to 9 move the old files to the backup names. The table never
// goes: under its name it holds the old rows or the new and verifies, and no
// work table stays behind. A failure once the copy is in place is still
// reported, naming the old files, which lie whole under a name of their own.
// Should the way back fail too, the error names where the old files lie.
TEST_F(RestructureLoss, FailedRenameAnywhereInPuttingTheCopyInPlaceNeverLosesTheTable) {
  TTableDefinition d = Base();
  d.Fields[2].Type = kFldFloat;
  bool done = false;
  int64_t k = 1;
  for (; !done && k < 50; ++k) {
    SCOPED_TRACE("rename " + std::to_string(k));
    Make();
    const auto before = FileBytes(*db);
    OsFileFaults faults;
    // Only the k-th rename fails; the copy's writes and other calls go through.
    faults.fail_rename_at = k;
    std::string error;
    try {
      const TScopedOsFileFaults scope(faults);
      done = Run(d, nullptr);
      // Inside the try, so that a throw after some renames still reaches the checks below.
      ASSERT_TRUE(done);
    } catch (const EQuireEngineError& e) {
      error = e.Message();
    }
    auto files = FileBytes(*db);
    // Whether CODE is now a float tells that the copy, not the old table, lies under the table's
    // name.
    const bool copied = OpenExclusive(*db, "L")->GetTableFieldDesc(kLCode).Type == kFldFloat;
    // Whatever rename failed, the table opens under its own name with all 10 rows and verifies.
    EXPECT_EQ(Count(), 10);
    EXPECT_EQ(VerifyTable(db->dir.Path("L.DAT")), std::vector<std::string>{});
    if (done) break;
    // Failed before the copy came in: everything was moved back, so every file matches the old
    // bytes.
    if (!copied) {
      EXPECT_EQ(files, before);
      continue;
    }
    // Failed once the copy was in: the old files are whole under some other name, and the error
    // names it.
    const std::string aside = AsideWith(files, before);
    ASSERT_FALSE(aside.empty());
    EXPECT_NE(error.find(aside), std::string::npos) << error;
    EXPECT_EQ(files.size(), before.size() + 3);
  }
  ASSERT_TRUE(done);
  // The run that went through had k = 10: nine renames, and failing any one of them reported an
  // error.
  EXPECT_EQ(k, 10);

  // The copy's first rename into place fails, then the first rename back.
  Make();
  const auto before = FileBytes(*db);
  OsFileFaults faults;
  // The fourth rename, the first that brings the copy in, fails, and then the fifth, the first of
  // the way back.
  faults.fail_rename_at = 4;
  faults.fail_rename_again_at = 5;
  std::string error;
  try {
    const TScopedOsFileFaults scope(faults);
    Run(d, nullptr);
    ADD_FAILURE() << "no rename failed";
  } catch (const EQuireEngineError& e) {
    error = e.Message();
  }
  auto files = FileBytes(*db);
  // None of the table's own names is left, yet nothing is lost.
  EXPECT_EQ(files.count("L.DAT") + files.count("L.IDX") + files.count("L.BLB"), 0u);
  const std::string aside = AsideWith(files, before);
  ASSERT_FALSE(aside.empty());
  EXPECT_NE(error.find(aside), std::string::npos) << error;
  // The work table stays whole beside them.
  ASSERT_EQ(files.size(), 6u);
  for (const auto& [name, bytes] : files) {
    // Skips the aside files and everything but data files, leaving only the work table's .DAT.
    if (name.substr(0, aside.size()) == aside || name.substr(name.size() - 4) != ".DAT") continue;
    EXPECT_EQ(VerifyTable(db->dir.Path(name)), std::vector<std::string>{});
    // The work table opens under its own name with all 10 rows already converted.
    auto work = OpenExclusive(*db, name.substr(0, name.size() - 4));
    EXPECT_EQ(work->GetTotalRecordCount(), 10);
    EXPECT_EQ(work->GetTableFieldDesc(kLCode).Type, kFldFloat);
  }
}

// The session's private directory on another file system plays no part:
// the work table lies beside the table, so nothing crosses file systems.
TEST_F(RestructureLoss, PrivateDirectoryOnAnotherFileSystemIsLeftAlone) {
  struct stat shm {};
  struct stat scratch {};
  Make();
  // Skips unless /dev/shm exists and lies on another device than the scratch directory.
  if (stat("/dev/shm", &shm) != 0 || stat(db->dir.Path("").c_str(), &scratch) != 0 ||
      shm.st_dev == scratch.st_dev) {
    GTEST_SKIP() << "no /dev/shm on a file system of its own here";
  }
  // The process id in the name keeps concurrent test runs apart.
  const std::string private_dir = "/dev/shm/jw-restructure-" + std::to_string(getpid());
  std::filesystem::create_directory(private_dir);
  db->session.SetPrivateDir(private_dir);
  TTableDefinition d = Base();
  d.Fields[2].Type = kFldFloat;
  const bool done = Run(d, nullptr);
  // Checked before removing the directory, so the result can be asserted once it is cleaned up.
  const bool private_empty = std::filesystem::is_empty(private_dir);
  std::filesystem::remove_all(private_dir);
  ASSERT_TRUE(done);
  // The copy made nothing in the private directory; its work files lay beside the table.
  EXPECT_TRUE(private_empty);
  EXPECT_EQ(Count(), 10);
  EXPECT_EQ(VerifyTable(db->dir.Path("L.DAT")), std::vector<std::string>{});
}

}  // namespace
}  // namespace jw::test
