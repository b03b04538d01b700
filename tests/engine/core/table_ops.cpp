/*
 * Builds, creates and opens the small test table and does a cursor's record work on it under the
 * table's locks. Each TableOps write takes the write lock (Edit and Delete first take the record
 * lock through LockUnchanged), changes the cached record and its primary key through ChangeKey,
 * then hands over to Finish, which writes back and releases the write lock. Finally guards release
 * a lock only when an exception leaves the scope, and each guard is disarmed once a later step
 * becomes responsible for that lock. Read takes no lock itself and relies on its caller holding
 * the table's read or write lock.
 */
#include "tests/engine/core/table_ops.h"

#include "engine/core/btree.h"
#include "engine/support/key_images.h"
#include "tests/engine/core/index_test_table.h"

namespace jw::test {

namespace {

// The field the primary index covers and that Read, Edit and ShiftValuesUnfinished treat as a
// 32-bit integer.
constexpr int32_t kValueField = 3;

// Runs release when the scope is left by an exception; the exception on
// its way is the one that counts.
template <class Release>
class Finally {
 public:
  explicit Finally(Release release) : release_(release) {}
  // Any Exception from release is swallowed, so the exception already unwinding is the one the
  // caller sees and no second throw escapes the destructor.
  ~Finally() {
    if (!armed_) return;
    try {
      release_();
    } catch (const Exception&) {
    }
  }
  void Disarm() { armed_ = false; }
  Finally(const Finally&) = delete;
  Finally& operator=(const Finally&) = delete;

 private:
  Release release_;
  bool armed_ = true;
};

}  // namespace

TTableDefinition SmallTableDefinition(bool with_blobs) {
  TTableDefinition d;
  d.Fields = SmallDefinition();
  if (with_blobs) d.Fields.push_back(Field("MEMO", kFldBlob));
  d.Indexes = {Index("", {kValueField})};
  d.BlobBlockSize = 64;
  return d;
}

void CreateSmallTable(TTableDirectory& directory, const std::string& name, bool with_blobs) {
  TDataTable table(&directory);
  table.SetName(name);
  table.CreateFiles(SmallTableDefinition(with_blobs));
  table.Close(false);
}

std::unique_ptr<TDataTable> OpenSmallTable(TTableDirectory& directory, const std::string& name,
                                           bool exclusive) {
  auto table = std::make_unique<TDataTable>(&directory);
  table->SetName(name);
  table->SetExclusive(exclusive);
  table->Open();
  return table;
}

int32_t AddSmallRecord(TDataTable& table, int32_t value) {
  const int32_t number = AppendSmallRecord(table.DataFile(), "r", value);
  KeyCursor cursor;
  cursor.order = table.IndexFile().KeyOrder(0);
  // The leading byte keeps its initial value and EncodeIntKey fills the four bytes after it;
  // ChangeKey builds its keys the same way, so the deletes it makes can find these keys.
  uint8_t key[5] = {1};
  EncodeIntKey(value, key + 1);
  TBTree(table.IndexFile(), cursor).Insert(key, number);
  // The index's live count moves with every key added here or removed in Delete, so it stays equal
  // to the number of live records.
  table.IndexFile().IncLiveCount();
  return number;
}

std::optional<int32_t> TableOps::Read(int32_t number) {
  TDataFile& data = table_.DataFile();
  // Numbers run from 1 to RecordCount, so 0 or RecordCount + 1 gives nothing without fetching.
  if (number < 1 || number > data.RecordCount()) return std::nullopt;
  TRecord* record = nullptr;
  data.FetchRecord(nullptr, number, 1, false, false, record);
  std::optional<int32_t> value;
  // A free record yields nothing, but it is still released below.
  if (record->Status() != kRecordFree) {
    value = GetInt32(record->Bytes() + data.FieldDesc(kValueField).Offset + 1);
  }
  data.ReleaseRecord(record);
  return value;
}

void TableOps::ChangeKey(int32_t number, int32_t old_value, std::optional<int32_t> new_value) {
  KeyCursor cursor;
  cursor.order = table_.IndexFile().KeyOrder(0);
  uint8_t key[5] = {1};
  EncodeIntKey(old_value, key + 1);
  TBTree tree(table_.IndexFile(), cursor);
  // The old key goes first and the same buffer is then reused for the new one; with no new value
  // the record only leaves the index.
  tree.Delete(key, number);
  if (!new_value) return;
  EncodeIntKey(*new_value, key + 1);
  tree.Insert(key, number);
}

void TableOps::Finish() {
  try {
    table_.WriteBack(false, true, false, false, true);
  } catch (...) {
    // The unlock runs inside the handler so that the write-back's exception, not an unlock
    // failure, reaches the caller.
    Finally unlock([this] { table_.UnlockForWrite(); });
    throw;
  }
  table_.UnlockForWrite();
}

int32_t TableOps::Insert(int32_t value) {
  table_.LockForWrite();
  Finally unlock([this] { table_.UnlockForWrite(); });
  const int32_t number = AddSmallRecord(table_, value);
  // Finish releases the write lock itself, whether it succeeds or fails; an armed guard would
  // release it a second time.
  unlock.Disarm();
  Finish();
  return number;
}

void TableOps::LockUnchanged(int32_t number, int32_t expected) {
  // The record lock comes before the write lock; on success both stay held, and the caller guards
  // them again.
  table_.LockRecord(number);
  Finally unlock_record([this, number] { table_.UnlockRecord(number); });
  table_.LockForWrite();
  Finally unlock([this] { table_.UnlockForWrite(); });
  const std::optional<int32_t> now = Read(number);
  if (!now) RaiseEngineError(kErrRecordNotFound, table_.Name());
  if (*now != expected) RaiseEngineError(kErrRecordChanged, table_.Name());
  unlock.Disarm();
  unlock_record.Disarm();
}

void TableOps::Edit(int32_t number, int32_t expected, int32_t value) {
  LockUnchanged(number, expected);
  Finally unlock_record([this, number] { table_.UnlockRecord(number); });
  Finally unlock([this] { table_.UnlockForWrite(); });
  TDataFile& data = table_.DataFile();
  TRecord* record = nullptr;
  data.FetchRecord(nullptr, number, 1, false, false, record);
  PutInt32(record->Bytes() + data.FieldDesc(kValueField).Offset + 1, value);
  record->SetModified(true);
  data.ReleaseRecord(record);
  ChangeKey(number, expected, value);
  unlock.Disarm();
  Finish();
  // The record lock is kept until the write-back has succeeded; if Finish throws, this guard still
  // releases it.
  unlock_record.Disarm();
  table_.UnlockRecord(number);
}

void TableOps::Delete(int32_t number, int32_t expected) {
  LockUnchanged(number, expected);
  Finally unlock_record([this, number] { table_.UnlockRecord(number); });
  Finally unlock([this] { table_.UnlockForWrite(); });
  ChangeKey(number, expected, std::nullopt);
  TDataFile& data = table_.DataFile();
  TRecord* record = nullptr;
  data.FetchRecord(nullptr, number, 1, false, false, record);
  data.FreeRecord(record);
  data.ReleaseRecord(record);
  table_.IndexFile().DecLiveCount();
  unlock.Disarm();
  Finish();
  unlock_record.Disarm();
  table_.UnlockRecord(number);
}

std::optional<int32_t> TableOps::Value(int32_t number) {
  table_.LockForRead();
  Finally unlock([this] { table_.UnlockForRead(); });
  const std::optional<int32_t> value = Read(number);
  // The unlock is made directly rather than by the guard, so an unlock failure reaches the caller
  // instead of being swallowed.
  unlock.Disarm();
  table_.UnlockForRead();
  return value;
}

std::map<int32_t, int32_t> TableOps::Live() {
  table_.LockForRead();
  Finally unlock([this] { table_.UnlockForRead(); });
  std::map<int32_t, int32_t> live;
  for (int32_t n = 1; n <= table_.DataFile().RecordCount(); ++n) {
    if (const std::optional<int32_t> value = Read(n)) live[n] = *value;
  }
  unlock.Disarm();
  table_.UnlockForRead();
  return live;
}

void TableOps::ShiftValuesUnfinished(int32_t add) {
  table_.LockForWrite();
  Finally unlock([this] { table_.UnlockForWrite(); });
  TDataFile& data = table_.DataFile();
  for (int32_t n = 1; n <= data.RecordCount(); ++n) {
    const std::optional<int32_t> value = Read(n);
    if (!value) continue;
    TRecord* record = nullptr;
    data.FetchRecord(nullptr, n, 1, false, false, record);
    PutInt32(record->Bytes() + data.FieldDesc(kValueField).Offset + 1, *value + add);
    record->SetModified(true);
    data.ReleaseRecord(record);
    ChangeKey(n, *value, *value + add);
  }
  // Records and index pages reach the files, but headers are not written back and the write lock
  // stays held until Finish.
  data.FlushRecords(false);
  table_.IndexFile().FlushPages(false);
  unlock.Disarm();
}

}  // namespace jw::test
