// Table definition through a cursor: every refusal of a definition with its
// culprit named and nothing written; the checked definition against the
// table the files then hold (field layout and index keys worked out twice,
// by the check and by the data and index files); creating over an existing
// table; a failed write at every point of a create leaving no file;
// deleting, renaming and backing up against a second process; emptying
// seen by a second process; the physical sort of an index-less table
// against a sorted model, its status index verified, also after a failed
// write at every point; header values read alike open and closed; index
// descriptors through the cursor; and the check of a cursor's field list.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/support/language_settings.h"
#include "platform/os/os_file_faults.h"
#include "platform/rtl/strings.h"
#include "tests/engine/core/cursor_test_table.h"
#include "tests/engine/core/index_test_table.h"
#include "tests/engine/core/table_peer.h"
#include "tests/engine/core/table_verifier.h"

namespace jw::test {
namespace {

// Tests of table creation and upkeep through TDataCursor, each starting from a fresh
// CursorDatabase in a scratch folder and usually from Definition(), which DefiningCursor hands to
// an exclusive cursor. Outcomes are judged by error codes (through ErrorCodeOf or a caught
// EQuireEngineError), by the sorted file names from FilesIn, and by VerifyTable on the data file.
// Fault and kill tests loop over k, failing or killing at the k-th OS write, until a run makes
// fewer than k writes, which ends the loop. A Peer process opens the same files to show what a
// second process sees and blocks. The sort tests share FillIndexless, NaturalRows and
// ValueDownNameUp, comparing the table's natural order with a std::stable_sort model under the
// same key.
enum : int16_t { kId = 1, kName, kValue, kMemo };

// Fields numbered by position, a primary index on VALUE and a secondary
// index on NAME.
TTableDefinition Definition() {
  TTableDefinition d;
  d.Fields = {Field("ID", kFldInteger, 0, kSubTypeAutoInc), Field("NAME", kFldString, 20),
              Field("VALUE", kFldInteger), Field("MEMO", kFldBlob)};
  // Numbers follow position, so fields 1 to 4 match kId to kMemo, which the index segments and the
  // refusal cases name.
  for (size_t i = 0; i < d.Fields.size(); ++i) d.Fields[i].Number = static_cast<int16_t>(i + 1);
  d.Indexes = {Index("", {kValue}), Index("ByName", {kName}, false)};
  // 64 is accepted here, while the refusal case shows 63 is not.
  d.BlobBlockSize = 64;
  return d;
}

std::unique_ptr<TDataCursor> DefiningCursor(CursorDatabase& db, const std::string& name) {
  auto cursor = std::make_unique<TDataCursor>(db.directory);
  cursor->SetTableName(name);
  // CreateTable refuses a cursor that is not exclusive with kErrMustBeExclusive, as the guard test
  // shows; the caller owns the returned cursor.
  cursor->SetExclusive(true);
  return cursor;
}

// The names of the folder's files, sorted.
std::vector<std::string> FilesIn(const ScratchDir& dir) {
  std::vector<std::string> names;
  // Path("") is the folder itself; an empty result means nothing was written there.
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path(""))) {
    names.push_back(entry.path().filename().string());
  }
  // Sorted so the result compares directly with the sorted expected lists in the tests.
  std::sort(names.begin(), names.end());
  return names;
}

// One definition the engine must refuse: the change turns the valid Definition() into the bad one,
// and code and culprit are what the caught error must carry.
struct Refusal {
  const char* what;
  std::function<void(TTableDefinition&)> change;
  EngineErrorCode code;
  // The quoted name the message must carry besides the table's.
  std::string culprit;
  // Zero sends the case through CreateTable; any other value goes to CheckTableDefinition as the
  // last auto-increment value, which a plain definition cannot carry.
  int32_t last_auto_inc = 0;
};

TEST(TableDefinition, EveryRefusalNamesItsCulpritAndWritesNothing) {
  // Thirty-one characters, which the name check refuses.
  const std::string long_name(31, 'L');
  // An empty culprit means only the quoted data file name is looked for in the message.
  const std::vector<Refusal> refusals = {
      {"blank password", [](auto& d) { d.Encrypted = true, d.Password = "   "; },
       kErrInvalidPassword, ""},
      {"16-character password",
       [](auto& d) { d.Encrypted = true, d.Password = "0123456789abcdef"; }, kErrInvalidPassword,
       ""},
      {"unknown locale", [](auto& d) { d.LanguageId = 0x7FF1; }, kErrLanguageDriver, ""},
      {"1025 fields",
       [](auto& d) {
         // Numbers 5 to 1025 join the four existing fields, making 1025 fields.
         for (int16_t n = 5; n <= 1025; ++n) {
           d.Fields.push_back(Field("F" + std::to_string(n), kFldSmallInt));
           d.Fields.back().Number = n;
         }
       },
       kErrFieldLimits, ""},
      {"auto-increment below -1", [](auto&) {}, kErrFieldLimits, "", -2},
      {"31 secondary indexes",
       [](auto& d) {
         // i runs from 2 to 31, adding 30 indexes to ByName, so the table would have 31 secondary
         // indexes.
         for (int i = 2; i <= 31; ++i) d.Indexes.push_back(Index("I" + std::to_string(i), {kId}));
       },
       kErrIndexLimits, ""},
      {"BLOB block of 63", [](auto& d) { d.BlobBlockSize = 63; }, kErrBlobFieldsOrBlockSize, ""},
      {"name starting with a digit", [](auto& d) { d.Fields[1].Name = "1NAME"; },
       kErrInvalidFieldName, "'1NAME'"},
      {"31-character name", [&](auto& d) { d.Fields[1].Name = long_name; }, kErrInvalidFieldName,
       "'" + long_name + "'"},
      {"names differing in case", [](auto& d) { d.Fields[2].Name = " name "; },
       kErrInvalidFieldName, "'name'"},
      {"shared number", [](auto& d) { d.Fields[3].Number = kValue; }, kErrInvalidFieldDefinition,
       "'MEMO'"},
      {"type 0", [](auto& d) { d.Fields[2].Type = 0; }, kErrInvalidFieldDefinition, "'VALUE'"},
      {"type 16", [](auto& d) { d.Fields[2].Type = 16; }, kErrInvalidFieldDefinition, "'VALUE'"},
      {"string of 251", [](auto& d) { d.Fields[1].Size = 251; }, kErrInvalidFieldDefinition,
       "'NAME'"},
      {"bad default", [](auto& d) { d.Fields[2].Default = "12x"; }, kErrInvalidValidityCheck,
       "'VALUE'"},
      {"bad maximum", [](auto& d) { d.Fields[2].Maximum = "3000000000"; }, kErrInvalidValidityCheck,
       "'VALUE'"},
      {"index name with a digit first", [](auto& d) { d.Indexes[1].Name = "2ND"; },
       kErrInvalidIndexName, "'2ND'"},
      {"blank index name", [](auto& d) { d.Indexes[1].Name = "  "; }, kErrInvalidIndexName, ""},
      {"index names differing in case",
       [](auto& d) { d.Indexes.push_back(Index("BYNAME", {kValue})); }, kErrIndexExists,
       "'BYNAME'"},
      {"segment of no field", [](auto& d) { d.Indexes[1].FieldNumbers[1] = 9; },
       kErrInvalidIndexField, "'9' specified in index 'ByName'"},
      {"BLOB segment", [](auto& d) { d.Indexes[1].FieldNumbers[0] = kMemo; },
       kErrInvalidIndexFieldType, "'ByName'"},
      {"secondary without segments", [](auto& d) { d.Indexes[1] = Index("Empty", {}); },
       kErrInvalidKeySize, "'Empty'"},
      {"required primary without segments", [](auto& d) { d.Indexes[0] = Index("", {}); },
       kErrInvalidKeySize, ""},
      {"key of 525 bytes",
       [](auto& d) {
         // The Wide segments take 250 + 250 + 20 bytes of field size; the case's label puts the
         // resulting key at 525 bytes, which the check refuses.
         d.Fields[1].Size = 250;
         d.Fields.push_back(Field("WIDE", kFldString, 250));
         d.Fields.back().Number = 5;
         d.Fields.push_back(Field("TAIL", kFldBytes, 20));
         d.Fields.back().Number = 6;
         d.Indexes[1] = Index("Wide", {kName, 5, 6});
       },
       kErrInvalidKeySize, "'Wide'"},
  };
  // Each case gets its own database, so a file left by an earlier case cannot hide a write by this
  // one.
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    CursorDatabase db;
    TTableDefinition d = Definition();
    // Only this change separates the definition from one that is accepted, so it alone can cause
    // the refusal.
    r.change(d);
    auto cursor = DefiningCursor(db, "T");
    try {
      if (r.last_auto_inc != 0) {
        cursor->CheckTableDefinition(d, false, r.last_auto_inc);
      } else {
        // The second argument is the overwrite flag and the third allows a missing primary index;
        // both off here.
        cursor->CreateTable(d, false, false);
      }
      // Reached only if the call returned instead of throwing.
      ADD_FAILURE() << "accepted";
    } catch (const EQuireEngineError& e) {
      EXPECT_EQ(e.Code(), r.code) << e.Message();
      // Every message quotes the table's data file name, 'T.DAT' here.
      EXPECT_NE(e.Message().find("'T.DAT'"), std::string::npos) << e.Message();
      if (!r.culprit.empty()) {
        EXPECT_NE(e.Message().find(r.culprit), std::string::npos) << e.Message();
      }
    }
    // Whatever the refusal, the folder stays empty.
    EXPECT_EQ(FilesIn(db.dir), std::vector<std::string>());
  }
}

// The check works out the layout and the keys; the data and index files
// work them out again from the stored definition. Fields are numbered out
// of order, as a restructure numbers them, and every index must still
// cover the fields it named.
TEST(TableDefinition, CheckedDefinitionIsTheTableTheFilesHold) {
  CursorDatabase db;
  TTableDefinition d;
  // The padded name must come back trimmed as "Code"; the integer's size 9 and decimals 3 must
  // come back as 0.
  d.Fields = {Field("  Code ", kFldString, 12),     Field("AMOUNT", kFldBcd, 0, 0, 2),
              Field("Count", kFldInteger, 9, 0, 3), Field("ID", kFldInteger, 0, kSubTypeAutoInc),
              Field("RAW", kFldBytes, 7),           Field("NOTE", kFldBlob),
              Field("WHEN", kFldTimeStamp),         Field("SHORT", kFldSmallInt)};
  // Numbers out of order, as a restructure leaves them; the files renumber the fields 1 to 8 by
  // position.
  const std::vector<int16_t> numbers = {40, 7, 12, 3, 99, 5, 61, 8};
  for (size_t i = 0; i < d.Fields.size(); ++i) d.Fields[i].Number = numbers[i];
  d.Fields[6].Default = "NOW";
  d.Fields[2].Minimum = "-5";
  // Derived on an integer field is cleared by the check, as the expectations below show.
  d.Fields[2].Derived = 1;
  d.BlobBlockSize = 128;
  // The primary index covers the fields numbered 40 and 12, "Code" and "Count".
  d.Indexes = {Index("", {40, 12})};
  for (int i = 1; i <= kMaxSecondaryIndexes; ++i) {
    // The cover is chosen by i % 4: i = 1 gives {99, 3}, i = 2 gives {61, 8, 40}, i = 3 gives {12}
    // and a true third argument, i = 4 gives {7}.
    const std::vector<std::vector<int16_t>> covers = {{7}, {99, 3}, {61, 8, 40}, {12}};
    // Padded names check that index names are trimmed too, as "Ix1" shows.
    IndexDescriptor index =
        Index(" Ix" + std::to_string(i) + " ", covers[i % covers.size()], i % 3 == 0);
    // Alternates so that both case settings are stored.
    index.CaseInsensitive = i % 2;
    d.Indexes.push_back(index);
  }
  // A copy with the caller's numbering, since CreateTable rewrites d in place.
  const TTableDefinition given = d;
  auto cursor = DefiningCursor(db, "T");
  cursor->CreateTable(d, false, false);

  ASSERT_EQ(d.Fields.size(), given.Fields.size());
  EXPECT_EQ(d.Fields[0].Name, "Code");
  EXPECT_EQ(d.Fields[2].Size, 0);
  EXPECT_EQ(d.Fields[2].Decimals, 0);
  EXPECT_EQ(d.Fields[2].Derived, 0);
  EXPECT_EQ(d.Fields[1].Decimals, 2);
  EXPECT_EQ(d.Fields[3].Offset, kRecId);
  EXPECT_EQ(d.Indexes[1].Name, "Ix1");
  EXPECT_EQ(VerifyTable(db.dir.Path("T.DAT")), std::vector<std::string>());

  cursor->Open();
  const TDataFile& data = cursor->Table()->DataFile();
  const TIndexFile& index = cursor->Table()->IndexFile();
  // Stored field i against checked field i: the check and the data file must agree on numbers,
  // sizes, lengths and offsets.
  for (int32_t i = 1; i <= data.FieldCount(); ++i) {
    SCOPED_TRACE(i);
    const FieldDescriptor& stored = data.FieldDesc(i);
    const FieldDescriptor& checked = d.Fields[static_cast<size_t>(i - 1)];
    EXPECT_EQ(stored.Number, i);
    EXPECT_EQ(stored.Name, checked.Name);
    EXPECT_EQ(stored.Size, checked.Size);
    EXPECT_EQ(stored.Decimals, checked.Decimals);
    EXPECT_EQ(stored.PhysicalLength, checked.PhysicalLength);
    EXPECT_EQ(stored.Offset, checked.Offset);
  }
  ASSERT_EQ(index.SecondaryCount(), kMaxSecondaryIndexes);
  // Slot 0 is the primary index and slots 1 to kMaxSecondaryIndexes the secondaries, the same
  // positions they take in d.Indexes.
  for (int32_t slot = 0; slot <= kMaxSecondaryIndexes; ++slot) {
    SCOPED_TRACE(slot);
    const IndexDescriptor& stored = index.IndexDesc(slot);
    const IndexDescriptor& checked = d.Indexes[static_cast<size_t>(slot)];
    EXPECT_EQ(stored.Name, checked.Name);
    EXPECT_EQ(stored.KeyLength, checked.KeyLength);
    EXPECT_EQ(stored.Unique, checked.Unique);
    ASSERT_EQ(stored.SegmentCount, checked.SegmentCount);
    for (int32_t s = 0; s < stored.SegmentCount; ++s) {
      const FieldDescriptor* named = nullptr;
      // Looks up the field a segment named by its original number in the copy made before the
      // create.
      for (const FieldDescriptor& f : given.Fields) {
        if (f.Number == checked.FieldNumbers[s]) named = &f;
      }
      ASSERT_NE(named, nullptr);
      // The stored segment's new number must lead to the same field, compared by trimmed name, so
      // renumbering remapped every segment.
      EXPECT_EQ(data.FieldDesc(stored.FieldNumbers[s]).Name, Trim(named->Name));
    }
  }
  cursor->Close(false);

  // A primary index is optional only where the caller says so: its first
  // segment naming no field then ends it, and the table has none.
  TTableDefinition optional = Definition();
  // Number 77 names no field, so the first segment ends the primary index before it reaches
  // kValue.
  optional.Indexes[0] = Index("", {77, kValue});
  auto other = DefiningCursor(db, "U");
  EXPECT_EQ(ErrorCodeOf([&] { other->CreateTable(optional, false, false); }),
            kErrInvalidIndexField);
  // With the third argument true, the same definition is accepted and the primary index is
  // dropped.
  other->CreateTable(optional, false, true);
  EXPECT_EQ(optional.Indexes[0].SegmentCount, 0);
  other->Open();
  EXPECT_FALSE(other->Table()->HasPrimaryIndex());
  // ByName keeps slot 1 and its full key even though the table has no primary index.
  EXPECT_EQ(other->Table()->IndexFile().IndexDesc(1).KeyLength, 21 + 1 + kRecordIdLength);
}

TEST(TableDefinition, CreateGuardsTheCursorAndExistingTablesAndLendsThePassword) {
  CursorDatabase db;
  auto cursor = std::make_unique<TDataCursor>(db.directory);
  cursor->SetTableName("T");
  TTableDefinition d = Definition();
  // The cursor is not yet exclusive.
  EXPECT_EQ(ErrorCodeOf([&] { cursor->CreateTable(d, false, false); }), kErrMustBeExclusive);
  cursor->SetExclusive(true);
  cursor->SetReadOnly(true);
  // Exclusive but read-only is refused as well.
  EXPECT_EQ(ErrorCodeOf([&] { cursor->CreateTable(d, false, false); }), kErrAccessDenied);
  cursor->SetReadOnly(false);
  cursor->CreateTable(d, false, false);
  cursor->Open();
  std::vector<uint8_t> image(static_cast<size_t>(cursor->GetRecordSize()));
  cursor->InitRecord(image.data());
  const int32_t value = 5;
  // One row is stored, so the later refusals can be seen to leave it in place.
  cursor->SetFieldData(kValue, image.data(), false, &value);
  cursor->InsertRecord(image.data(), false);
  // Overwriting is refused while this very cursor holds the table open.
  EXPECT_EQ(ErrorCodeOf([&] { cursor->CreateTable(d, true, false); }), kErrTableInUse);
  cursor->Close(false);

  // Without the overwrite flag an existing table is refused, and its row survives.
  EXPECT_EQ(ErrorCodeOf([&] { cursor->CreateTable(d, false, false); }), kErrTableExists);
  cursor->Open();
  EXPECT_EQ(cursor->GetTotalRecordCount(), 1);
  cursor->Close(false);
  // MEMO is a BLOB field, so the first table has a BLOB file.
  ASSERT_TRUE(std::filesystem::exists(db.dir.Path("T.BLB")));

  // Overwritten by an encrypted table without BLOBs: the old BLOB file
  // goes too, and the password is the session's only for the call.
  TTableDefinition encrypted = Definition();
  // Dropping MEMO leaves the table with no BLOB field.
  encrypted.Fields.pop_back();
  encrypted.Encrypted = true;
  // The padding is trimmed: the table opens with "Secret".
  encrypted.Password = "  Secret ";
  cursor->CreateTable(encrypted, true, false);
  EXPECT_FALSE(std::filesystem::exists(db.dir.Path("T.BLB")));
  // The password was added to the session only while the create ran.
  EXPECT_TRUE(db.session.Passwords().empty());
  EXPECT_EQ(ErrorCodeOf([&] { cursor->Open(); }), kErrPasswordRequired);
  db.session.AddPassword("Secret");
  cursor->Open();
  EXPECT_EQ(cursor->GetTotalRecordCount(), 0);
  EXPECT_EQ(cursor->Table()->DataFile().Password(), "Secret");
  cursor->Close(false);
  EXPECT_EQ(VerifyTable(db.dir.Path("T.DAT")), std::vector<std::string>());
}

TEST(TableDefinition, FailedWriteAtAnyPointOfCreateLeavesNoFile) {
  // No upper bound: the loop ends at the first k past the create's last write.
  for (int64_t k = 1;; ++k) {
    SCOPED_TRACE(k);
    CursorDatabase db;
    TTableDefinition d = Definition();
    auto cursor = DefiningCursor(db, "T");
    OsFileFaults faults;
    // The k-th OS write fails; earlier writes go through.
    faults.fail_write_at = k;
    int code = 0;
    {
      // The faults are active only inside this block, so the checks after it run without them.
      TScopedOsFileFaults scope(faults);
      code = ErrorCodeOf([&] { cursor->CreateTable(d, false, false); });
    }
    // Fewer writes than k means the fault never fired and the create must have succeeded.
    if (faults.writes < k) {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(VerifyTable(db.dir.Path("T.DAT")), std::vector<std::string>());
      // The first three ks failed a write, so a create makes at least three writes.
      EXPECT_GT(k, 3);
      break;
    }
    EXPECT_EQ(code, kErrWrite);
    EXPECT_EQ(FilesIn(db.dir), std::vector<std::string>());
    // The failed create leaves no table registered in the directory either.
    EXPECT_EQ(db.directory->TableCount(), 0);
    // Stops at the first failing k instead of repeating the same failure for every later one.
    if (HasFailure()) return;
  }
}

TEST(TableDefinition, FilesMoveOnlyWithTheCursorClosedAndNoOtherOpener) {
  CursorDatabase db;
  TTableDefinition d = Definition();
  DefiningCursor(db, "T")->CreateTable(d, false, false);
  // CreateTable rewrote d, so a fresh definition is made for the second table.
  d = Definition();
  DefiningCursor(db, "U")->CreateTable(d, false, false);
  // While this cursor has T open, delete, rename and backup are all refused.
  auto cursor = db.Open("T");
  EXPECT_EQ(ErrorCodeOf([&] { cursor->DeleteTable(); }), kErrTableInUse);
  EXPECT_EQ(ErrorCodeOf([&] { cursor->RenameTable("V"); }), kErrTableInUse);
  EXPECT_EQ(ErrorCodeOf([&] { cursor->BackupTable(); }), kErrTableInUse);
  cursor->Close(false);
  // Renaming onto an existing table is refused even with the cursor closed.
  EXPECT_EQ(ErrorCodeOf([&] { cursor->RenameTable("U"); }), kErrTableExists);

  const std::vector<std::string> table_files = {"T.BLB", "T.DAT", "T.IDX",
                                                "U.BLB", "U.DAT", "U.IDX"};
  EXPECT_EQ(FilesIn(db.dir), table_files);

  Peer peer;
  ASSERT_TRUE(peer.Ready());
  // With the peer holding T open, the closed cursor's requests fail with kErrAccessDenied instead.
  ASSERT_EQ(peer.Ask("open " + db.dir.Path("") + " T"), "ok");
  EXPECT_EQ(ErrorCodeOf([&] { cursor->RenameTable("V"); }), kErrAccessDenied);
  EXPECT_EQ(ErrorCodeOf([&] { cursor->BackupTable(); }), kErrAccessDenied);
  EXPECT_EQ(ErrorCodeOf([&] { cursor->DeleteTable(); }), kErrAccessDenied);
  EXPECT_EQ(FilesIn(db.dir), table_files);
  EXPECT_EQ(peer.Ask("close"), "ok");

  // Bytes read before the rename, to compare with the backup files.
  const std::vector<uint8_t> data = ReadWholeFile(db.dir.Path("T.DAT"));
  const std::vector<uint8_t> index = ReadWholeFile(db.dir.Path("T.IDX"));
  const std::vector<uint8_t> blob = ReadWholeFile(db.dir.Path("T.BLB"));
  cursor->RenameTable("V");
  // The cursor follows the new name only once it is set.
  cursor->SetTableName("V");
  EXPECT_EQ(VerifyTable(db.dir.Path("V.DAT")), std::vector<std::string>());
  cursor->BackupTable();
  EXPECT_EQ(ReadWholeFile(db.dir.Path("V.DBK")), data);
  EXPECT_EQ(ReadWholeFile(db.dir.Path("V.IBK")), index);
  EXPECT_EQ(ReadWholeFile(db.dir.Path("V.BBK")), blob);
  cursor->SetTableName("U");
  cursor->DeleteTable();
  // Backup leaves the files only under the backup extensions, so V.DAT, V.IDX and V.BLB are gone
  // along with U's files.
  EXPECT_EQ(FilesIn(db.dir), (std::vector<std::string>{"V.BBK", "V.DBK", "V.IBK"}));
}

int32_t InsertValue(TDataCursor& cursor, int32_t value, const std::string& name) {
  std::vector<uint8_t> image(static_cast<size_t>(cursor.GetRecordSize()));
  cursor.InitRecord(image.data());
  cursor.SetFieldData(kValue, image.data(), false, &value);
  cursor.SetFieldData(kName, image.data(), false, name.c_str());
  cursor.InsertRecord(image.data(), true);
  // The inserted row's record number, read back as the cursor's current record; tests use it to
  // see numbering start again after emptying or sorting.
  return cursor.CurrentRecordNumber();
}

TEST(TableDefinition, EmptiedTableIsWhatAnotherProcessFindsAndFillsAgain) {
  CursorDatabase db;
  TTableDefinition d = Definition();
  // The helper keeps the primary index only.
  d.Indexes.pop_back();
  DefiningCursor(db, "T")->CreateTable(d, false, false);
  Peer peer;
  ASSERT_TRUE(peer.Ready());
  const std::string open = "open " + db.dir.Path("") + " T";
  ASSERT_EQ(peer.Ask(open), "ok");
  // The peer replies with each new row's record number, 1 to 40.
  for (int value = 1; value <= 40; ++value) {
    ASSERT_EQ(peer.Ask("insert " + std::to_string(value)), "ok " + std::to_string(value));
  }
  // Leaves 39 live rows, as the count below expects.
  ASSERT_EQ(peer.Ask("delete 7 7"), "ok");
  auto cursor = DefiningCursor(db, "T");
  // An exclusive open is refused while the peer holds the table.
  EXPECT_EQ(ErrorCodeOf([&] { cursor->Open(); }), kErrAccessDenied);
  ASSERT_EQ(peer.Ask("close"), "ok");

  auto shared = db.Open("T");
  // Emptying needs an exclusive cursor, then a writable one.
  EXPECT_EQ(ErrorCodeOf([&] { shared->EmptyTable(); }), kErrMustBeExclusive);
  shared->Close(false);
  cursor->SetReadOnly(true);
  cursor->Open();
  EXPECT_EQ(ErrorCodeOf([&] { cursor->EmptyTable(); }), kErrAccessDenied);
  cursor->Close(false);
  cursor->SetReadOnly(false);
  cursor->Open();
  ASSERT_EQ(cursor->GetTotalRecordCount(), 39);
  cursor->EmptyTable();
  EXPECT_EQ(cursor->GetTotalRecordCount(), 0);
  EXPECT_EQ(cursor->GetRecordCount(), 0);
  EXPECT_EQ(cursor->GetNextRecord(nullptr), kErrEndOfFile);
  // After emptying, record numbers start again from 1.
  EXPECT_EQ(InsertValue(*cursor, 500, "after"), 1);
  // The peer's open is refused while the exclusive cursor holds the table.
  EXPECT_EQ(peer.Ask(open), "err 11013");
  cursor->Close(false);
  EXPECT_EQ(VerifyTable(db.dir.Path("T.DAT")), std::vector<std::string>());

  ASSERT_EQ(peer.Ask(open), "ok");
  // The peer finds only the row inserted after emptying, and numbers its own insert 2.
  EXPECT_EQ(peer.Ask("live"), "ok 1 1=500");
  EXPECT_EQ(peer.Ask("insert 501"), "ok 2");
  EXPECT_EQ(peer.Ask("close"), "ok");
  EXPECT_EQ(VerifyTable(db.dir.Path("T.DAT")), std::vector<std::string>());
}

struct SortRow {
  int32_t id;
  std::string name;
  int32_t value;
  // Defaulted equality lets the model and the table's rows be compared as whole vectors.
  bool operator==(const SortRow&) const = default;
};

// A table without indexes of random rows, some deleted; the live rows.
std::vector<SortRow> FillIndexless(CursorDatabase& db, uint32_t seed, int32_t count) {
  TTableDefinition d = Definition();
  d.Fields.pop_back();
  // A primary index with no segments, accepted because the create's third argument is true; the
  // table ends up with no index and, without MEMO, no BLOB file.
  d.Indexes = {Index("", {})};
  DefiningCursor(db, "S")->CreateTable(d, false, true);
  auto cursor = db.Open("S", true);
  std::mt19937 random(seed);
  std::vector<SortRow> rows;
  for (int32_t i = 0; i < count; ++i) {
    // A name of one to three copies of one letter from 'a' to 'd' and a value from 0 to 11, so
    // equal keys are common and ties are tested.
    SortRow row{0, std::string(1 + random() % 3, static_cast<char>('a' + random() % 4)),
                static_cast<int32_t>(random() % 12)};
    InsertValue(*cursor, row.value, row.name);
    std::vector<uint8_t> image(static_cast<size_t>(cursor->GetRecordSize()));
    cursor->GetCurrentRecord(image.data());
    // The id is read back from the stored image, since the row was built with 0.
    row.id = TDataCursor::GetRecordId(image.data());
    // About one row in five is deleted, and only the rows kept enter the result.
    if (random() % 5 == 0) {
      cursor->DeleteRecord(image.data(), false);
    } else {
      rows.push_back(row);
    }
  }
  return rows;
}

// The live rows in natural order, and their record numbers.
std::vector<SortRow> NaturalRows(TDataCursor& cursor, std::vector<int32_t>* numbers = nullptr) {
  std::vector<SortRow> rows;
  ForEachRecord(cursor, [&](const uint8_t* image) {
    SortRow row{TDataCursor::GetRecordId(image), "", 0};
    // NAME holds 20 characters, so 32 zeroed bytes leave room for the terminator.
    char name[32] = {};
    bool null = false;
    cursor.GetFieldData(kName, image, null, name);
    cursor.GetFieldData(kValue, image, null, &row.value);
    row.name = name;
    rows.push_back(row);
    // Record numbers are collected only when the caller asks for them.
    if (numbers != nullptr) numbers->push_back(cursor.CurrentRecordNumber());
  });
  return rows;
}

TSortRequest ValueDownNameUp() {
  TSortRequest request;
  FieldDescriptor value;
  value.Number = kValue;
  value.Descending = 1;
  FieldDescriptor name;
  name.Number = kName;
  // VALUE descending then NAME ascending, the same order as the model's comparator.
  request.Fields = {value, name};
  return request;
}

TEST(TableDefinition, SortRewritesAnIndexlessTableInOrderWithItsStatusIndexRebuilt) {
  const uint32_t seed = TestSeed();
  // The seed is in every failure's trace, so a failing run can be repeated.
  SCOPED_TRACE(seed);
  // The long count passes a batch of the status index rebuild.
  const int32_t count = LongTests() ? 70000 : 600;
  for (const bool external : {false, true}) {
    SCOPED_TRACE(external ? "runs on disk" : "in memory");
    CursorDatabase db;
    ScratchDir runs;
    // Run files are written to the session's private folder, which must be empty once the sort
    // ends.
    db.session.SetPrivateDir(runs.Path(""));
    std::vector<SortRow> model = FillIndexless(db, seed, count);
    // A stable sort, because FillIndexless appends rows in record-id order and ties must keep it.
    std::stable_sort(model.begin(), model.end(), [](const SortRow& a, const SortRow& b) {
      return a.value != b.value ? a.value > b.value : a.name < b.name;
    });
    // Rows that tie keep their record-id order.
    auto cursor = DefiningCursor(db, "S");
    cursor->SetNaturalOrder(true);
    cursor->Open();
    TScopedSortRunLimit limit(external ? 37 : 0);
    // Every record in the cache sorts in memory; none there, through run files.
    if (external) {
      cursor->Table()->DataFile().DropRecordCache();
    } else {
      // Reading every record fills the record cache, so the sort stays in memory.
      while (cursor->GetNextRecord(nullptr) == 0) {
      }
    }
    cursor->SortRecords(ValueDownNameUp());
    EXPECT_EQ(cursor->GetRecordCount(), static_cast<int32_t>(model.size()));
    std::vector<int32_t> numbers;
    EXPECT_EQ(NaturalRows(*cursor, &numbers), model);
    // The sort renumbers the live rows 1 to n, with the deleted rows gone.
    for (size_t i = 0; i < numbers.size(); ++i) ASSERT_EQ(numbers[i], static_cast<int32_t>(i + 1));
    // The next insert takes number n + 1.
    EXPECT_EQ(InsertValue(*cursor, 99, "new"), static_cast<int32_t>(model.size()) + 1);
    cursor->Close(false);
    EXPECT_EQ(VerifyTable(db.dir.Path("S.DAT")), std::vector<std::string>());
    EXPECT_EQ(FilesIn(runs), std::vector<std::string>());
    cursor->Open();
    // The count after reopening includes the row inserted after the sort.
    EXPECT_EQ(cursor->GetRecordCount(), static_cast<int32_t>(model.size()) + 1);
  }

  // A table with indexes is never renumbered, and only an exclusive cursor sorts.
  CursorDatabase db;
  TTableDefinition d = Definition();
  DefiningCursor(db, "T")->CreateTable(d, false, false);
  auto cursor = DefiningCursor(db, "T");
  cursor->Open();
  for (int32_t v : {3, 1, 2}) InsertValue(*cursor, v, "x");
  cursor->Close(false);
  // The file's bytes before the sort; the sort must leave them unchanged, since this table has
  // indexes.
  const std::vector<uint8_t> before = ReadWholeFile(db.dir.Path("T.DAT"));
  cursor->Open();
  cursor->SortRecords(ValueDownNameUp());
  cursor->Close(false);
  EXPECT_EQ(ReadWholeFile(db.dir.Path("T.DAT")), before);
  cursor->SetReadOnly(true);
  cursor->Open();
  // A read-only cursor is refused, and so is a shared one.
  EXPECT_EQ(ErrorCodeOf([&] { cursor->SortRecords(ValueDownNameUp()); }), kErrAccessDenied);
  cursor->Close(false);
  auto shared = db.Open("T");
  EXPECT_EQ(ErrorCodeOf([&] { shared->SortRecords(ValueDownNameUp()); }), kErrMustBeExclusive);
}

// A sort that fails at any write gives the table back as it was (sorted
// only when the write that fails comes after the data header that ends
// it); one killed before any write (in a child process) leaves it as it
// was or sorted whole, for the next open to play back. Nothing but the
// table's files (and its journal) stays in the folder.
TEST(TableDefinition, ASortFailingOrKilledAtAnyWriteLeavesTheTableAsItWasOrSorted) {
  for (int64_t k = 1;; ++k) {
    SCOPED_TRACE(k);
    CursorDatabase db;
    ScratchDir runs;
    db.session.SetPrivateDir(runs.Path(""));
    // Seed 5 and 300 rows each time, so every k sees the same table.
    FillIndexless(db, 5, 300);
    auto cursor = DefiningCursor(db, "S");
    cursor->Open();
    const std::vector<SortRow> before = NaturalRows(*cursor);
    std::vector<SortRow> sorted = before;
    std::stable_sort(sorted.begin(), sorted.end(), [](const SortRow& a, const SortRow& b) {
      return a.value != b.value ? a.value > b.value : a.name < b.name;
    });
    // A run limit of 40 and an empty record cache send this sort through run files on disk.
    TScopedSortRunLimit limit(40);
    cursor->Table()->DataFile().DropRecordCache();
    OsFileFaults faults;
    faults.fail_write_at = k;
    int code = 0;
    {
      TScopedOsFileFaults scope(faults);
      code = ErrorCodeOf([&] { cursor->SortRecords(ValueDownNameUp()); });
    }
    EXPECT_EQ(FilesIn(runs), std::vector<std::string>());
    const bool ran_through = faults.writes < k;
    if (ran_through) {
      EXPECT_EQ(code, 0);
      // The sort makes more than five writes, so several failure points were covered.
      EXPECT_GT(k, 5);
    } else {
      EXPECT_EQ(code, kErrWrite);
      // Closed by the failure unless it came before the sort began.
      cursor->Close(false);
      cursor->Open();
      const std::vector<SortRow> found = NaturalRows(*cursor);
      // The sorted order is accepted only when the failing write is the last one attempted.
      EXPECT_TRUE(found == before || (found == sorted && faults.writes == k));
    }
    cursor->Close(false);
    EXPECT_EQ(VerifyTable(db.dir.Path("S.DAT")), std::vector<std::string>());
    const auto table_files = [&] {
      std::vector<std::string> left = FilesIn(db.dir);
      // A journal may or may not remain, so it is left out of the comparison.
      std::erase(left, "S.JNL");
      return left;
    };
    EXPECT_EQ(table_files(), (std::vector<std::string>{"S.DAT", "S.IDX"}));

    // The same write is where a kill now cuts the sort off.
    cursor->DeleteTable();
    // The same seed rebuilds the same rows, so before and sorted still apply.
    FillIndexless(db, 5, 300);
    // Runs the sort in a child process that is killed at its k-th write.
    const ChildEnd end = KillAtWrite(k, [&] {
      cursor->Open();
      cursor->Table()->DataFile().DropRecordCache();
      cursor->SortRecords(ValueDownNameUp());
      cursor->Close(false);
    });
    // The child finishes exactly when the fault run finished without reaching write k.
    EXPECT_EQ(end, ran_through ? ChildEnd::Finished : ChildEnd::Killed);
    cursor->Open();
    const std::vector<SortRow> found = NaturalRows(*cursor);
    EXPECT_TRUE(found == before || found == sorted) << found.size() << " rows, neither order";
    cursor->Close(false);
    EXPECT_EQ(VerifyTable(db.dir.Path("S.DAT")), std::vector<std::string>());
    EXPECT_EQ(table_files(), (std::vector<std::string>{"S.DAT", "S.IDX"}));
    // The run that finished is the last k worth trying.
    if (ran_through || HasFailure()) return;
  }
}

struct HeaderValues {
  int32_t block_size, data_size;
  uint16_t language_id, sort_id;
  int16_t major, minor;
  std::string description;
  bool encrypted;
  std::string password;
  int32_t last_auto_inc;
  // The fields follow the order ValuesOf fills them in, so one comparison covers every header
  // value.
  bool operator==(const HeaderValues&) const = default;
};

HeaderValues ValuesOf(TDataCursor& cursor) {
  return {cursor.GetBlobBlockSize(), cursor.GetBlobDataSize(),     cursor.GetLanguageID(),
          cursor.GetSortID(),        cursor.GetUserMajorVersion(), cursor.GetUserMinorVersion(),
          cursor.GetDescription(),   cursor.GetEncrypted(),        cursor.GetPassword(),
          cursor.GetLastAutoInc()};
}

// Adds the password its user data names, once.
bool GivePassword(void* user_data, TDataCursor& cursor) {
  auto* password = static_cast<std::string*>(user_data);
  // Returns false once the password has been given, so a second request goes unanswered.
  if (password->empty()) return false;
  cursor.Directory()->Session()->AddPassword(*password);
  // Cleared so the test can tell whether the handler was asked.
  password->clear();
  return true;
}

TEST(TableDefinition, HeaderValuesReadAlikeOpenAndClosedAndSettersWriteThem) {
  struct Case {
    const char* what;
    bool encrypted;
    uint16_t language_id;
    int32_t block_size;
  };
  // German is used only if the platform knows it; otherwise the language id is 0.
  const uint16_t german = IsKnownLanguage(0x0407, 0) ? 0x0407 : 0;
  for (const Case& c : {Case{"plain", false, 0, 64}, Case{"encrypted", true, german, 1024}}) {
    SCOPED_TRACE(c.what);
    CursorDatabase db;
    TTableDefinition d = Definition();
    d.Encrypted = c.encrypted;
    d.Password = "First";
    d.LanguageId = static_cast<int16_t>(c.language_id);
    d.BlobBlockSize = c.block_size;
    d.Description = "Notes of the week";
    d.UserMajor = 3;
    d.UserMinor = 4;
    DefiningCursor(db, "T")->CreateTable(d, false, false);
    // The password is read back only from an encrypted table.
    const std::string password = c.encrypted ? "First" : "";
    HeaderValues expected{c.block_size,        c.block_size - 18, c.language_id, 0, 3, 4,
                          "Notes of the week", c.encrypted,       password,      0};

    // A reader that is never opened reads its values from the closed table's files.
    auto reader = std::make_unique<TDataCursor>(db.directory);
    reader->SetTableName("T");
    if (c.encrypted) {
      // Even a closed encrypted table needs the password before its header can be read.
      EXPECT_EQ(ErrorCodeOf([&] { reader->GetDescription(); }), kErrPasswordRequired);
    }
    db.session.AddPassword("First");
    EXPECT_EQ(ValuesOf(*reader), expected);
    auto writer = db.Open("T");
    EXPECT_EQ(ValuesOf(*writer), expected);

    // A shared table's header is on disk as soon as a setter returns.
    writer->SetLastAutoInc(77);
    expected.last_auto_inc = 77;
    EXPECT_EQ(ValuesOf(*reader), expected);
    // Arguments: password, description, major and minor versions, and last auto-increment value,
    // as the expected values show.
    writer->SetHeaderValues("Second", "Renamed notes", 9, 8, 100);
    expected = {c.block_size,
                c.block_size - 18,
                c.language_id,
                0,
                9,
                8,
                "Renamed notes",
                c.encrypted,
                c.encrypted ? "Second" : "",
                100};
    EXPECT_EQ(ValuesOf(*writer), expected);
    std::string given = "Second";
    // The handler supplies "Second" once, for the changed password.
    reader->SetPasswordHandler(GivePassword, &given);
    EXPECT_EQ(ValuesOf(*reader), expected);
    EXPECT_EQ(given.empty(), c.encrypted) << "asked for the new password only when encrypted";
    writer->Close(false);
    EXPECT_EQ(ValuesOf(*reader), expected);
    // The first insert into the table takes record number 1.
    EXPECT_EQ(InsertValue(*db.Open("T"), 1, "x"), 1);
    EXPECT_EQ(VerifyTable(db.dir.Path("T.DAT")), std::vector<std::string>());

    auto read_only = db.Open("T");
    read_only->Close(false);
    read_only->SetReadOnly(true);
    read_only->Open();
    // Both setters are refused through a read-only cursor.
    EXPECT_EQ(ErrorCodeOf([&] { read_only->SetLastAutoInc(5); }), kErrAccessDenied);
    EXPECT_EQ(ErrorCodeOf([&] { read_only->SetHeaderValues("", "", 0, 0, 0); }), kErrAccessDenied);
  }
}

TEST(TableDefinition, IndexDescriptorsThroughTheCursor) {
  CursorDatabase db;
  TTableDefinition d = Definition();
  DefiningCursor(db, "T")->CreateTable(d, false, false);
  auto cursor = db.Open("T");
  // A cursor that was never opened has no table to describe.
  EXPECT_EQ(ErrorCodeOf([&] { TDataCursor(db.directory).GetIndexDesc(0); }), kErrInvalidHandle);
  // Values 10 down to 1 with names 'k' down to 'b', so in name order value 1 comes first.
  for (int32_t v = 10; v > 0; --v)
    InsertValue(*cursor, v, std::string(1, static_cast<char>('a' + v)));

  uint8_t bytes[kIndexDescriptorSize];
  // Filled with 0xEE so bytes the encoder leaves untouched cannot pass as zeros.
  std::fill(std::begin(bytes), std::end(bytes), 0xEE);
  cursor->GetIndexDesc(kNaturalOrder).EncodeTo(bytes);
  // The natural-order descriptor encodes to zeros in every byte.
  EXPECT_EQ(std::count(std::begin(bytes), std::end(bytes), 0), kIndexDescriptorSize);
  EXPECT_FALSE(cursor->HasNoPrimaryIndex());
  // A count of 31 is over the limit on secondary indexes.
  EXPECT_EQ(ErrorCodeOf([&] { cursor->SetIndexCount(31); }), kErrIndexLimits);

  // Renamed while it is the current index: the cursor follows, and the
  // keys stay reachable through the root the descriptor kept.
  cursor->SetIndexByName("ByName");
  IndexDescriptor by_name = cursor->GetIndexDesc(1);
  by_name.Name = "Letters";
  cursor->SetIndexDesc(1, by_name);
  // The cursor takes on the new name, and the key length is unchanged.
  EXPECT_EQ(cursor->IndexName(), "Letters");
  EXPECT_EQ(cursor->KeyLength(), by_name.KeyLength);
  cursor->WriteIndexDesc();
  cursor->Close(false);
  cursor->Open();
  // The lowercase lookup still finds "Letters", so index names are matched without regard to case.
  cursor->SetIndexByName("letters");
  EXPECT_EQ(cursor->GetRecordCount(), 10);
  std::vector<uint8_t> image(static_cast<size_t>(cursor->GetRecordSize()));
  ASSERT_EQ(cursor->GetNextRecord(image.data()), 0);
  int32_t value = 0;
  bool null = false;
  cursor->GetFieldData(kValue, image.data(), null, &value);
  // Name 'b' sorts first, and its value is 1.
  EXPECT_EQ(value, 1);
  cursor->Close(false);
  EXPECT_EQ(VerifyTable(db.dir.Path("T.DAT")), std::vector<std::string>());

  cursor->SetReadOnly(true);
  cursor->Open();
  EXPECT_EQ(ErrorCodeOf([&] { cursor->SetIndexDesc(1, by_name); }), kErrAccessDenied);
  EXPECT_EQ(ErrorCodeOf([&] { cursor->WriteIndexDesc(); }), kErrAccessDenied);
}

TEST(TableDefinition, CursorFieldListIsCheckedAsANewTablesFields) {
  CursorDatabase db;
  TTableDefinition d = Definition();
  DefiningCursor(db, "T")->CreateTable(d, false, false);
  auto cursor = db.Open("T");
  std::vector<FieldDescriptor> fields;
  // A copy of the cursor's field list, each case starting from it unchanged.
  for (int32_t i = 1; i <= cursor->GetFieldCount(); ++i) fields.push_back(cursor->GetFieldDesc(i));
  const std::vector<std::pair<std::function<void(std::vector<FieldDescriptor>&)>, int>> cases = {
      {[](auto& f) { f[2].Name = "Name"; }, kErrInvalidFieldName},
      {[](auto& f) { f[2].Name = "_"; }, 0},
      {[](auto& f) { f[1].Type = 16; }, kErrInvalidFieldDefinition},
      {[](auto& f) { f[2].Number = kName; }, kErrInvalidFieldDefinition},
      {[](auto& f) { f[2].Default = "ten"; }, kErrInvalidValidityCheck},
  };
  for (const auto& [change, code] : cases) {
    std::vector<FieldDescriptor> list = fields;
    change(list);
    EXPECT_EQ(ErrorCodeOf([&] { cursor->SetFieldDescs(list); }), code);
  }
  // The refusals after the accepted change left the cursor's list as that change made it.
  EXPECT_EQ(cursor->GetCursorFieldDesc(3).Name, "_");
}

}  // namespace
}  // namespace jw::test
