/*
 * Test helpers for building and reading tables. CursorDatabase opens one directory for its
 * lifetime, creates tables and opens cursors on them. TableLoader writes records and their index
 * keys straight into an open table's data and index files, without going through a cursor, and
 * only stores them on Flush or when destroyed. The Put functions fill a record image field by
 * field, where each field starts with a flag byte before its value, and WalkTextAndInt reads one
 * text and one integer field back in index order.
 */
#include "tests/engine/core/cursor_test_table.h"

#include <cstring>

#include "engine/core/btree.h"
#include "engine/core/record_keys.h"
#include "tests/engine/core/index_test_table.h"

namespace jw::test {

CursorDatabase::CursorDatabase() : directory(session.OpenDirectory("DB", dir.Path(""))) {}

CursorDatabase::~CursorDatabase() {
  session.CloseDirectory(directory);
}

void CursorDatabase::Create(const std::string& name, const TTableDefinition& definition) {
  TDataTable* table = nullptr;
  // A nonzero result is a negated engine error code, so it is negated back before raising.
  if (const int32_t result = directory->CreateTable(name, definition, false, false, table)) {
    RaiseEngineError(static_cast<EngineErrorCode>(-result), name);
  }
  table->WriteBack(false, true, false, true, true);
  directory->CloseTable(table, false);
}

std::unique_ptr<TDataCursor> CursorDatabase::Open(const std::string& name, bool natural_order) {
  auto cursor = std::make_unique<TDataCursor>(directory);
  cursor->SetTableName(name);
  cursor->SetNaturalOrder(natural_order);
  cursor->Open();
  return cursor;
}

TableLoader::TableLoader(TDataDirectory* directory, const std::string& name)
    : directory_(directory) {
  if (const int32_t result = directory->OpenTable(name, table_, false, false, false, true)) {
    RaiseEngineError(static_cast<EngineErrorCode>(-result), name);
  }
}

TableLoader::~TableLoader() {
  // Flush is done here so a loader that goes out of scope still stores its records; a destructor
  // must not throw, so the failure is swallowed.
  try {
    Flush();
  } catch (const Exception&) {
    // The test that used the loader reports what went wrong.
  }
  directory_->CloseTable(table_, false);
}

std::vector<uint8_t> TableLoader::Image() const {
  return std::vector<uint8_t>(static_cast<size_t>(table_->DataFile().RecordSize()), 0);
}

void TableLoader::SetKey(int32_t slot, const uint8_t* key, int32_t number, bool insert) {
  KeyCursor cursor;
  cursor.slot = slot;
  cursor.order = table_->IndexFile().KeyOrder(slot);
  TBTree tree(table_->IndexFile(), cursor);
  if (insert) {
    tree.Insert(key, number);
  } else {
    tree.Delete(key, number);
  }
}

void TableLoader::SetKeys(const uint8_t* image, int32_t number, bool insert) {
  TIndexFile& index = table_->IndexFile();
  // Slot 0 is visited only when the table has a primary index; every secondary slot up to and
  // including SecondaryCount gets a key.
  for (int32_t slot = table_->HasPrimaryIndex() ? 0 : 1; slot <= index.SecondaryCount(); ++slot) {
    std::vector<uint8_t> key(static_cast<size_t>(index.IndexDesc(slot).KeyLength));
    BuildRecordKey(table_->DataFile(), index.IndexDesc(slot), slot, image, key.data());
    SetKey(slot, key.data(), number, insert);
  }
}

int32_t TableLoader::Insert(std::vector<uint8_t> image) {
  TDataFile& data = table_->DataFile();
  TRecord* record = data.AllocRecord();
  const int32_t number = record->RecordNumber();
  // The status key the slot held before is built before the image overwrites its bytes, so a
  // reused free slot's old entry can still be found and removed below.
  const bool reused = record->Status() == kRecordFree;
  uint8_t old_status[kStatusKeyLength] = {};
  BuildStatusKey(record->Bytes(), old_status);
  // An id of zero means none was given, so the next auto-increment value is used instead.
  if (GetInt32(image.data() + kRecId) == 0) PutInt32(image.data() + kRecId, data.NextAutoInc());
  image[kRecStatus] = kRecordLive;
  PutInt32(image.data() + kRecNumber, number);
  std::memcpy(record->Bytes(), image.data(), image.size());
  record->SetModified(true);
  data.ReleaseRecord(record);
  SetKeys(image.data(), number, true);
  uint8_t status[kStatusKeyLength] = {};
  BuildStatusKey(image.data(), status);
  if (reused) SetKey(kStatusSlot, old_status, number, false);
  SetKey(kStatusSlot, status, number, true);
  table_->IndexFile().IncLiveCount();
  return number;
}

void TableLoader::Delete(int32_t number) {
  TDataFile& data = table_->DataFile();
  TRecord* record = nullptr;
  data.FetchRecord(nullptr, number, 1, false, false, record);
  // The bytes are copied before FreeRecord so the keys to remove are built from the record's live
  // contents.
  const std::vector<uint8_t> image(record->Bytes(), record->Bytes() + record->Size());
  data.FreeRecord(record);
  record->SetModified(true);
  data.ReleaseRecord(record);
  SetKeys(image.data(), number, false);
  uint8_t status[kStatusKeyLength] = {};
  BuildStatusKey(image.data(), status);
  SetKey(kStatusSlot, status, number, false);
  // Like Insert on a reused slot, the status index moves the number from its live key to a free
  // key, so that Insert can later find and remove the free key again.
  status[0] = kRecordFree;
  SetKey(kStatusSlot, status, number, true);
  table_->IndexFile().DecLiveCount();
}

void TableLoader::Flush() {
  // The write lock is released on both the normal and the throwing path.
  table_->LockForWrite();
  try {
    table_->WriteBack(false, true, false, false, true);
  } catch (...) {
    table_->UnlockForWrite();
    throw;
  }
  table_->UnlockForWrite();
}

void PutString(const TDataFile& data, std::vector<uint8_t>& image, int32_t field,
               const std::string& text) {
  const FieldDescriptor& f = data.FieldDesc(field);
  uint8_t* slot = image.data() + f.Offset;
  // A text slot is a flag byte followed by PhysicalLength bytes. At most PhysicalLength-1
  // characters are copied, so the text always ends in a zero: with a PhysicalLength of 5,
  // "abcdefg" is stored as "abcd" followed by a zero. Empty text is stored with flag 0.
  std::memset(slot, 0, static_cast<size_t>(f.PhysicalLength) + 1);
  slot[0] = text.empty() ? 0 : 1;
  std::memcpy(slot + 1, text.data(), std::min<size_t>(text.size(), f.PhysicalLength - 1));
}

void PutInt(const TDataFile& data, std::vector<uint8_t>& image, int32_t field, int32_t value) {
  const FieldDescriptor& f = data.FieldDesc(field);
  image[f.Offset] = 1;
  PutInt32(image.data() + f.Offset + 1, value);
}

void PutSmallInt(const TDataFile& data, std::vector<uint8_t>& image, int32_t field, int16_t value) {
  const FieldDescriptor& f = data.FieldDesc(field);
  image[f.Offset] = 1;
  PutInt16(image.data() + f.Offset + 1, value);
}

std::vector<std::pair<std::string, int32_t>> WalkTextAndInt(TDataCursor& cursor,
                                                            const std::string& index,
                                                            int32_t text_field, int32_t int_field) {
  cursor.SetIndexByName(index);
  std::vector<std::pair<std::string, int32_t>> out;
  ForEachRecord(cursor, [&](const uint8_t* image) {
    bool null = false;
    // One byte more than the field's length, so the longest stored text still ends in a zero.
    std::vector<char> text(static_cast<size_t>(cursor.GetFieldDesc(text_field).PhysicalLength) + 1);
    int32_t value = 0;
    cursor.GetFieldData(text_field, image, null, text.data());
    cursor.GetFieldData(int_field, image, null, &value);
    out.emplace_back(text.data(), value);
  });
  return out;
}

}  // namespace jw::test
