// The data definition statements run against real tables in a scratch
// folder: the descriptors each statement makes, the table options, the
// indexes it adds and drops, and that a refused change leaves the table as
// it was. The engine's verify routine checks the files after every change.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/data_cursor.h"
#include "engine/core/data_file.h"
#include "engine/core/data_table.h"
#include "engine/core/index_file_format.h"
#include "engine/core/table_verify.h"
#include "engine/sql/query_statement.h"
#include "engine/support/engine_errors.h"
#include "engine/support/field_types.h"
#include "tests/engine/sql/sql_test_util.h"
#include "tests/support/temp_folder.h"

namespace jw {
namespace {

// Language id given to the session database; the keyed table, whose statement names 'English
// (UK)', is expected to carry this same id, while plain, which names none, carries 0.
constexpr uint16_t kEnglishUk = 0x0809;

// Each test gets a fresh scratch folder and a statement database over it. The helpers run one
// statement at a time, open cursors by table name, and write or read rows as (integer, string)
// pairs.
class SqlDefinition : public ::testing::Test {
 protected:
  // Prepares and runs one statement.
  void Run(const std::string& text) {
    // A new statement for each call, so no prepared state carries from one statement to the next.
    TQueryStatement statement(database_.session, *database_.directory);
    int32_t consumed = 0;
    statement.Prepare(text.c_str(), consumed);
    // Data definition statements go through ExecuteDefinition; SELECT INTO in its own test uses
    // Execute instead.
    statement.MainQuery()->ExecuteDefinition();
    // After every statement the directory must hold no open table, so the test's own exclusive
    // cursors start from a closed table.
    EXPECT_EQ(database_.directory->TableCount(), 0) << text;
  }
  // The code and text the statement raises, or "" when it runs.
  std::string Refused(const std::string& text) {
    // Only engine errors are caught; any other exception passes through and fails the test.
    try {
      Run(text);
    } catch (const EQuireEngineError& e) {
      // Even a refused statement must leave no table open in the directory.
      EXPECT_EQ(database_.directory->TableCount(), 0) << text;
      // The message already begins with "Quire Engine Error # <code>", so a refusal reads as, for
      // example, "9729 Quire Engine Error # 9729 Duplicate key ...", with the code twice.
      return std::to_string(e.Code()) + " " + e.Message();
    }
    return std::string();
  }
  std::string DataPath(const std::string& table) const { return folder_.File(table + ".DAT"); }
  // The default argument takes the caller's line, since __builtin_LINE() is evaluated at the call
  // site, so each problem the verify routine reports is tagged with the line of the ExpectSound
  // call.
  void ExpectSound(const std::string& table, int line = __builtin_LINE()) const {
    // Each problem found becomes its own non-fatal failure; a sound table yields none.
    for (const TVerifyProblem& problem : VerifyTableFiles(DataPath(table))) {
      ADD_FAILURE() << "line " << line << ", " << table << ": " << problem.Text;
    }
  }
  std::unique_ptr<TDataCursor> Open(const std::string& table) {
    auto cursor = std::make_unique<TDataCursor>(database_.directory);
    cursor->SetTableName(table);
    // The cursor takes the table exclusively.
    cursor->SetExclusive(true);
    cursor->Open();
    return cursor;
  }
  // Appends rows of (integer, string) to the first two fields.
  void Insert(const std::string& table, const std::vector<std::pair<int32_t, std::string>>& rows) {
    auto cursor = Open(table);
    // One record image sized from the table, reused for every row.
    std::vector<uint8_t> image(static_cast<size_t>(cursor->GetRecordSize()));
    for (const auto& [number, text] : rows) {
      // InitRecord resets the image for each row, so no value carries over from the previous row.
      cursor->InitRecord(image.data());
      cursor->SetFieldData(1, image.data(), false, &number);
      // The text is copied into a zeroed 256-byte buffer and cut to 255 characters, so the buffer
      // handed to SetFieldData always ends in a zero.
      char value[256] = {};
      std::strncpy(value, text.c_str(), sizeof value - 1);
      cursor->SetFieldData(2, image.data(), false, value);
      cursor->InsertRecord(image.data(), false);
    }
    cursor->Close(false);
  }
  // An integer and a string field of every record in the order of the
  // index.
  std::vector<std::pair<int32_t, std::string>> Rows(const std::string& table,
                                                    const std::string& index,
                                                    int32_t number_field = 1,
                                                    int32_t text_field = 2) {
    auto cursor = Open(table);
    // With an empty name no index is chosen and the cursor keeps its default order; the keyed
    // tests below show that order following the primary key.
    if (!index.empty()) cursor->SetIndexByName(index);
    cursor->First();
    std::vector<uint8_t> image(static_cast<size_t>(cursor->GetRecordSize()));
    std::vector<std::pair<int32_t, std::string>> rows;
    // GetNextRecord returns 0 while it reads a record, so the loop ends at the first nonzero
    // result.
    while (cursor->GetNextRecord(image.data()) == 0) {
      // The null flag is ignored here; a null field reads as 0 or as an empty string.
      bool null = false;
      int32_t number = 0;
      char text[256] = {};
      // The field numbers default to 1 and 2; the ALTER tests pass others once columns have moved.
      cursor->GetFieldData(number_field, image.data(), null, &number);
      cursor->GetFieldData(text_field, image.data(), null, text);
      rows.emplace_back(number, text);
    }
    return rows;
  }

  test_support::TempFolder folder_;
  test_support::StatementDatabase database_{folder_.Path(), kEnglishUk};
};

// One CREATE TABLE declares a column for each type word, plus a long-named column that carries
// every attribute. Each descriptor is then read back.
TEST_F(SqlDefinition, EveryTypeWordAndAttributeMakesItsDescriptor) {
  // The descriptor values expected for one type word: type, subtype, size and decimals.
  struct TypeRow {
    const char* word;
    uint8_t type;
    uint8_t subtype;
    uint8_t size;
    uint8_t decimals;
  };
  // The same base type can differ only in subtype, as AUTOINC against INTEGER or the BLOB(0,n)
  // forms. NUMERIC(8,3) gives a float with 0 decimals, while DECIMAL(10,2) gives a BCD field with
  // 2.
  const TypeRow rows[] = {
      {"SMALLINT", kFldSmallInt, 0, 0, 0},
      {"WORD", kFldWord, 0, 0, 0},
      {"INTEGER", kFldInteger, 0, 0, 0},
      {"INT", kFldInteger, 0, 0, 0},
      {"AUTOINC", kFldInteger, 29, 0, 0},
      {"DECIMAL(10,2)", kFldBcd, 0, 0, 2},
      {"DECIMAL", kFldBcd, 0, 0, 0},
      {"NUMERIC(8,3)", kFldFloat, 0, 0, 0},
      {"FLOAT(10,2)", kFldFloat, 0, 0, 0},
      {"MONEY", kFldFloat, 21, 0, 0},
      {"CHARACTER(5)", kFldString, 0, 5, 0},
      {"CHAR(1)", kFldString, 0, 1, 0},
      {"VARCHAR(250)", kFldString, 0, 250, 0},
      {"DATE", kFldDate, 0, 0, 0},
      {"TIME", kFldTime, 0, 0, 0},
      {"TIMESTAMP", kFldTimeStamp, 0, 0, 0},
      {"BOOLEAN", kFldBoolean, 0, 0, 0},
      {"BYTES(20)", kFldBytes, 0, 20, 0},
      {"BLOB(0,1)", kFldBlob, 22, 0, 0},
      {"BLOB(0,2)", kFldBlob, 23, 0, 0},
      {"BLOB(0,3)", kFldBlob, 24, 0, 0},
      {"BLOB(0,5)", kFldBlob, 26, 0, 0},
      {"BLOB(0,7)", kFldBlob, 28, 0, 0},
  };
  std::string text = "CREATE TABLE types (";
  for (size_t i = 0; i < std::size(rows); ++i) {
    // The column for row i is named c<i>, so the text reads "CREATE TABLE types (c0 SMALLINT, c1
    // WORD, ..., c22 BLOB(0,7)".
    text += (i == 0 ? "c" : ", c") + std::to_string(i) + " " + rows[i].word;
  }
  // A 40-character name and a 60-character description; they are expected back cut to 30 and to 50
  // characters.
  const std::string long_name(40, 'n');
  const std::string long_text(60, 'd');
  text += ", " + long_name + " CHAR(9) DESCRIPTION '" + long_text +
          "' NOT NULL DEFAULT 'b' MIN 'a' MAX 'y' CHARCASE UPPER)";
  Run(text);
  ExpectSound("types");
  auto cursor = Open("types");
  // 23 typed columns plus the long-named one make 24 fields.
  ASSERT_EQ(cursor->GetFieldCount(), static_cast<int32_t>(std::size(rows)) + 1);
  for (size_t i = 0; i < std::size(rows); ++i) {
    // Field numbers start at 1, so row i is field i + 1.
    const FieldDescriptor& field = cursor->GetTableFieldDesc(static_cast<int32_t>(i + 1));
    SCOPED_TRACE(rows[i].word);
    EXPECT_EQ(field.Number, static_cast<int16_t>(i + 1));
    EXPECT_EQ(field.Name, "c" + std::to_string(i));
    EXPECT_EQ(field.Type, rows[i].type);
    EXPECT_EQ(field.SubType, rows[i].subtype);
    EXPECT_EQ(field.Size, rows[i].size);
    EXPECT_EQ(field.Decimals, rows[i].decimals);
    // None of the typed columns says NOT NULL, so none is required.
    EXPECT_EQ(field.Required, 0);
  }
  const FieldDescriptor& last = cursor->GetTableFieldDesc(cursor->GetFieldCount());
  EXPECT_EQ(last.Name, long_name.substr(0, 30));
  EXPECT_EQ(last.Description, long_text.substr(0, 50));
  EXPECT_EQ(last.Required, 1);
  EXPECT_EQ(last.Default, "b");
  EXPECT_EQ(last.Minimum, "a");
  EXPECT_EQ(last.Maximum, "y");
  EXPECT_EQ(last.CharCase, kCaseUpper);
  // No key clause: no primary index.
  EXPECT_TRUE(cursor->HasNoPrimaryIndex());
}

TEST_F(SqlDefinition, PrimaryKeyAndTableOptionsReachTheFiles) {
  // The key names b before a, so the primary index's segments are expected as field 2, then field
  // 1: the clause's order, not the columns'. DEFAULT x is given without quotes.
  Run("CREATE TABLE keyed (a INTEGER, b CHAR(10) NOT NULL DEFAULT x "
      "UNIQUE DESC NOCASE PRIMARY KEY (b, a) COMPRESS FULL DESCRIPTION 'the notes' "
      "BLOB BLOCK SIZE 1024 LANGUAGE 'English (UK)' ENCRYPTED WITH pw "
      "USER MAJOR VERSION 4 USER MINOR VERSION 7)");
  // The session language does not pass to a table whose statement names none.
  Run("CREATE TABLE plain (a INTEGER, PRIMARY KEY (a) COMPRESS DUPBYTE)");
  // The password reaches the session only after both tables exist; the verify and the cursor below
  // then read the encrypted table with it.
  database_.session.AddPassword("pw");
  for (const char* table : {"keyed", "plain"}) ExpectSound(table);
  {
    auto cursor = Open("keyed");
    EXPECT_EQ(cursor->GetDescription(), "the notes");
    EXPECT_EQ(cursor->GetBlobBlockSize(), 1024);
    EXPECT_EQ(cursor->GetLanguageID(), kEnglishUk);
    EXPECT_TRUE(cursor->GetEncrypted());
    EXPECT_EQ(cursor->GetPassword(), "pw");
    EXPECT_EQ(cursor->GetUserMajorVersion(), 4);
    EXPECT_EQ(cursor->GetUserMinorVersion(), 7);
    ASSERT_FALSE(cursor->HasNoPrimaryIndex());
    // Index 0 is the primary index.
    const IndexDescriptor primary = cursor->GetIndexDesc(0);
    EXPECT_EQ(primary.SegmentCount, 2);
    EXPECT_EQ(primary.FieldNumbers[0], 2);
    EXPECT_EQ(primary.FieldNumbers[1], 1);
    EXPECT_EQ(primary.Compression, kCompressFull);
    EXPECT_EQ(primary.Descending, 1);
    EXPECT_EQ(primary.CaseInsensitive, 1);
    EXPECT_EQ(primary.Unique, 1);
  }
  auto cursor = Open("plain");
  // With no table options the expected values are language 0, blob block size 512 and user version
  // 1.0.
  EXPECT_EQ(cursor->GetLanguageID(), 0);
  EXPECT_EQ(cursor->GetBlobBlockSize(), 512);
  EXPECT_FALSE(cursor->GetEncrypted());
  EXPECT_EQ(cursor->GetUserMajorVersion(), 1);
  EXPECT_EQ(cursor->GetUserMinorVersion(), 0);
  EXPECT_EQ(cursor->GetIndexDesc(0).Compression, kCompressDupByte);
}

TEST_F(SqlDefinition, IndexesAreBuiltOverTheRowsAndDroppedByName) {
  Run("CREATE TABLE notes (id INTEGER, title CHAR(20), PRIMARY KEY (id))");
  // Inserted out of id order, with "Fig" and "fig" equal but for case.
  Insert("notes", {{3, "pear"}, {1, "Fig"}, {2, "apple"}, {4, "fig"}});
  // Under NOCASE, "Fig" and "fig" tie on title, so id breaks the tie: Fig (1) comes before fig
  // (4), giving apple, Fig, fig, pear.
  Run("CREATE NOCASE INDEX bytitle ON notes (title, id)");
  ExpectSound("notes");
  const std::vector<std::pair<int32_t, std::string>> by_title = {
      {2, "apple"}, {1, "Fig"}, {4, "fig"}, {3, "pear"}};
  EXPECT_EQ(Rows("notes", "bytitle"), by_title);

  Run("DROP INDEX notes.bytitle");
  ExpectSound("notes");
  // The primary key is still present here (it is dropped further down), so the count of 0 shows
  // that GetIndexCount leaves the primary index out.
  EXPECT_EQ(Open("notes")->GetIndexCount(), 0);
  // A unique index over keys equal but for case is refused whole: no index,
  // no row lost.
  EXPECT_EQ(Refused("CREATE UNIQUE NOCASE INDEX onetitle ON notes (title)"),
            "9729 Quire Engine Error # 9729 Duplicate key found in index 'onetitle' of table "
            "'notes.DAT'");
  ExpectSound("notes");
  EXPECT_EQ(Open("notes")->GetIndexCount(), 0);
  EXPECT_EQ(Rows("notes", "").size(), 4u);

  // The dropped primary key's pages join those of the dropped index; the
  // table opens again and the next index takes them, the file not growing.
  const auto index_size = [this] { return std::filesystem::file_size(folder_.File("notes.IDX")); };
  const auto size_with_both = index_size();
  Run("DROP INDEX notes.PRIMARY");
  ExpectSound("notes");
  EXPECT_TRUE(Open("notes")->HasNoPrimaryIndex());
  Run("CREATE NOCASE INDEX bytitle ON notes (title, id)");
  ExpectSound("notes");
  // The file size is taken with the primary key in place and bytitle already dropped.
  EXPECT_EQ(index_size(), size_with_both);
  EXPECT_EQ(Rows("notes", "bytitle"), by_title);
}

TEST_F(SqlDefinition, AlterTableAddsRedefinesAndDropsColumnsKeepingTheRows) {
  Run("CREATE TABLE notes (id INTEGER, title CHAR(20), body CHAR(40), PRIMARY KEY (id))");
  const std::vector<std::pair<int32_t, std::string>> rows = {{1, "fig"}, {2, "pear"}, {3, "fig"}};
  Insert("notes", rows);
  // Two columns added in one statement each take a field number of their
  // own: neither is filled from the other's old field.
  Run("ALTER TABLE notes ADD stamp INTEGER AT 2, ADD COLUMN flag BOOLEAN, "
      "REDEFINE title heading CHAR(30) DESCRIPTION 'shown' NOT NULL, DROP body "
      "DESCRIPTION 'altered' USER MAJOR VERSION 3");
  ExpectSound("notes");
  {
    auto cursor = Open("notes");
    const std::vector<std::string> names = {"id", "stamp", "heading", "flag"};
    ASSERT_EQ(cursor->GetFieldCount(), 4);
    for (int32_t i = 1; i <= 4; ++i) {
      EXPECT_EQ(cursor->GetTableFieldDesc(i).Name, names[static_cast<size_t>(i - 1)]);
      EXPECT_EQ(cursor->GetTableFieldDesc(i).Number, i);
    }
    const FieldDescriptor& heading = cursor->GetTableFieldDesc(3);
    EXPECT_EQ(heading.Size, 30);
    EXPECT_EQ(heading.Required, 1);
    EXPECT_EQ(heading.Description, "shown");
    EXPECT_EQ(cursor->GetDescription(), "altered");
    EXPECT_EQ(cursor->GetUserMajorVersion(), 3);
    // The primary key stays on id, which is still field 1 after the moves.
    EXPECT_EQ(cursor->GetIndexDesc(0).FieldNumbers[0], 1);
    std::vector<uint8_t> image(static_cast<size_t>(cursor->GetRecordSize()));
    cursor->First();
    while (cursor->GetNextRecord(image.data()) == 0) {
      bool null = false;
      int32_t stamp = 0;
      cursor->GetFieldData(2, image.data(), null, &stamp);
      EXPECT_TRUE(null) << "an added column starts empty";
    }
  }
  // Field 3 is now heading; the old title values are read back there unchanged after the widening.
  EXPECT_EQ(Rows("notes", "", 1, 3), rows);
  // No backup data or index file is left behind after the change.
  EXPECT_FALSE(std::filesystem::exists(folder_.File("notes.DBK")));
  EXPECT_FALSE(std::filesystem::exists(folder_.File("notes.IBK")));

  // Moving heading to position 1 puts id at field 2, which is why the reads further down use
  // fields 2 and 1.
  Run("ALTER TABLE notes REDEFINE heading AT 1, DROP PRIMARY KEY");
  ExpectSound("notes");
  {
    auto cursor = Open("notes");
    EXPECT_EQ(cursor->GetTableFieldDesc(1).Name, "heading");
    EXPECT_TRUE(cursor->HasNoPrimaryIndex());
  }
  Run("ALTER TABLE notes ADD PRIMARY KEY (heading, id)");
  ExpectSound("notes");
  // The default order now follows the new key (heading, id): fig 1, fig 3, pear 2. Insertion order
  // was 1, 2, 3.
  EXPECT_EQ(Rows("notes", "", 2, 1),
            (std::vector<std::pair<int32_t, std::string>>{{1, "fig"}, {3, "fig"}, {2, "pear"}}));
  // A primary key already exists, so ADD is refused; only REDEFINE can change it.
  EXPECT_EQ(Refused("ALTER TABLE notes ADD PRIMARY KEY (stamp)"),
            "11949 Quire Engine Error # 11949 SQL error - Cannot REDEFINE the primary key "
            "using the ADD keyword");
}

TEST_F(SqlDefinition, ChangesThatWouldLoseRowsAreRefusedAndLeaveTheTableAsItWas) {
  Run("CREATE TABLE notes (id INTEGER, title CHAR(20), PRIMARY KEY (id))");
  const std::vector<std::pair<int32_t, std::string>> rows = {{1, "fig"}, {2, "pear"}, {3, "fig"}};
  Insert("notes", rows);
  // What the change must not touch: the records and the index pages (the
  // headers carry change counters).
  auto stored = [this] {
    const int64_t records_at = Open("notes")->Table()->DataFile().DataStart();
    return test_support::ReadFileBytes(DataPath("notes")).substr(static_cast<size_t>(records_at)) +
           test_support::ReadFileBytes(folder_.File("notes.IDX")).substr(kIndexHeaderSize);
  };
  const std::string before = stored();
  const std::string duplicate =
      "9729 Quire Engine Error # 9729 Duplicate key found in index 'PRIMARY' of table 'notes.DAT'";
  const std::string not_converted =
      "10000 Quire Engine Error # 10000 Invalid field definition specified for the field "
      "'title' in table 'notes.DAT'";
  // Title holds "fig" twice, so a primary key on title duplicates. "fig" cannot become an INTEGER
  // or a DATE. CHAR(3) is shorter than "pear", which has 4 characters. In the fourth case the ADD
  // of extra is refused along with the rest, as the field count of 2 shows.
  const std::pair<const char*, std::string> cases[] = {
      {"ALTER TABLE notes REDEFINE PRIMARY KEY (title)", duplicate},
      {"ALTER TABLE notes DROP PRIMARY KEY, ADD UNIQUE PRIMARY KEY (title)", duplicate},
      {"ALTER TABLE notes REDEFINE title INTEGER", not_converted},
      {"ALTER TABLE notes ADD extra CHAR(5), REDEFINE title DATE NOBACKUP", not_converted},
      {"ALTER TABLE notes REDEFINE title CHAR(3)", not_converted},
  };
  for (const auto& [statement, message] : cases) {
    SCOPED_TRACE(statement);
    EXPECT_EQ(Refused(statement), message);
    ExpectSound("notes");
    // The records and index pages must be byte for byte as before the refused statement.
    EXPECT_TRUE(stored() == before);
    auto cursor = Open("notes");
    EXPECT_EQ(cursor->GetFieldCount(), 2);
    EXPECT_EQ(cursor->GetTableFieldDesc(2).Type, kFldString);
    EXPECT_EQ(cursor->GetTableFieldDesc(2).Size, 20);
    // After every refusal the primary key still covers id.
    EXPECT_EQ(cursor->GetIndexDesc(0).FieldNumbers[0], 1);
  }
  EXPECT_EQ(Rows("notes", ""), rows);
  // No backup data, index or blob file is left behind by any refused change.
  for (const char* extension : {".DBK", ".IBK", ".BBK"}) {
    EXPECT_FALSE(std::filesystem::exists(folder_.File(std::string("notes") + extension)));
  }
}

// SELECT INTO makes a new table: one that exists under the name is refused
// with its files byte for byte as they were, while a new name is filled.
TEST_F(SqlDefinition, SelectIntoAnExistingTableIsRefusedAndLeavesItUntouched) {
  Run("CREATE TABLE notes (id INTEGER, title CHAR(20), PRIMARY KEY (id))");
  Insert("notes", {{1, "fig"}, {2, "pear"}});
  // kept has no key clause, yet it still has an index file, which the comparison below reads.
  Run("CREATE TABLE kept (id INTEGER, title CHAR(20))");
  Insert("kept", {{7, "plum"}});
  // Unlike the ALTER test, the whole files, headers included, must stay unchanged.
  const auto stored = [this] {
    return test_support::ReadFileBytes(DataPath("kept")) +
           test_support::ReadFileBytes(folder_.File("kept.IDX"));
  };
  const std::string before = stored();
  const auto select_into = [this](const std::string& table) {
    TQueryStatement statement(database_.session, *database_.directory);
    int32_t consumed = 0;
    // The target is the table's path without an extension, in double quotes; the error names it
    // 'kept.DAT', with the extension added.
    const std::string text = "SELECT id, title INTO \"" + folder_.File(table) + "\" FROM notes";
    statement.Prepare(text.c_str(), consumed);
    statement.Execute();
  };
  try {
    select_into("kept");
    // Reached only when the statement returns without raising.
    ADD_FAILURE() << "the existing table was replaced";
  } catch (const EQuireEngineError& e) {
    EXPECT_EQ(e.Code(), kErrTableExists);
    EXPECT_EQ(e.Message(), "Quire Engine Error # 13060 The table 'kept.DAT' already exists");
  }
  EXPECT_EQ(database_.directory->TableCount(), 0);
  EXPECT_TRUE(stored() == before);
  ExpectSound("kept");
  EXPECT_EQ(Rows("kept", ""), (std::vector<std::pair<int32_t, std::string>>{{7, "plum"}}));
  select_into("made");
  ExpectSound("made");
  EXPECT_EQ(Rows("made", ""),
            (std::vector<std::pair<int32_t, std::string>>{{1, "fig"}, {2, "pear"}}));
}

TEST_F(SqlDefinition, DropTableRemovesItsFiles) {
  // The BLOB column gives the table a third file, .BLB.
  Run("CREATE TABLE gone (a INTEGER, m BLOB(0,1), PRIMARY KEY (a))");
  for (const char* extension : {".DAT", ".IDX", ".BLB"}) {
    EXPECT_TRUE(std::filesystem::exists(folder_.File(std::string("gone") + extension)));
  }
  // A trailing semicolon is accepted.
  Run("DROP TABLE gone;");
  for (const char* extension : {".DAT", ".IDX", ".BLB"}) {
    EXPECT_FALSE(std::filesystem::exists(folder_.File(std::string("gone") + extension)));
  }
  // Only the code is compared: once its files are gone, the table cannot be found.
  EXPECT_EQ(Refused("CREATE INDEX i ON gone (a)").substr(0, 6), "11010 ");
}

}  // namespace
}  // namespace jw
