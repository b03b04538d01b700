// TQuireDataSet: the cursor, record buffers, navigation, editing, bookmarks
// and field values. Keys, ranges, filters, Locate and Lookup are in
// quire_dataset_keys.cpp.
#include "engine/dataset/quire_dataset.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "engine/core/data_cursor.h"
#include "engine/dataset/dataset_texts.h"
#include "engine/dataset/field_type_map.h"
#include "engine/dataset/quire_blob_stream.h"
#include "engine/support/engine_errors.h"
#include "engine/support/engine_heap.h"
#include "engine/support/value_conversions.h"
#include "platform/db/binary_fields.h"
#include "platform/db/db_errors.h"
#include "platform/db/field.h"

namespace jw {
namespace {

// Eight bytes follow the calculated fields in each buffer: the record number at 0 to 3, the
// bookmark flag at 4. The bookmark comes after them.
constexpr int kRecordInfoSize = 8;

}  // namespace

// Only an owned cursor is deleted; a lent one stays with its owner.
void TCursorRelease::operator()(TDataCursor* cursor) const {
  if (Owned) delete cursor;
}

TQuireDataSet::TQuireDataSet(TComponent* owner) : TDataSet(owner) {}

TQuireDataSet::~TQuireDataSet() = default;

void TQuireDataSet::SetAutoDisplayLabels(bool value) {
  if (value == auto_display_labels_) return;
  auto_display_labels_ = value;
  ApplyDisplayLabels();
}

void TQuireDataSet::CheckResult(int32_t code) const {
  if (code == 0) return;
  RaiseEngineError(static_cast<EngineErrorCode>(code), cursor_ ? cursor_->TableName() : "");
}

// Buffers.

int32_t TQuireDataSet::RecordNumberOf(const uint8_t* buffer) const {
  int32_t number = 0;
  // memcpy is used because the offset follows the calculated fields and need not be aligned for an
  // int32_t.
  std::memcpy(&number, buffer + record_info_offset_, sizeof(number));
  return number;
}

void TQuireDataSet::SetRecordNumberOf(TRecordBuffer buffer, int32_t number) const {
  std::memcpy(buffer + record_info_offset_, &number, sizeof(number));
}

uint8_t& TQuireDataSet::BookmarkFlagOf(TRecordBuffer buffer) const {
  return buffer[record_info_offset_ + 4];
}

void TQuireDataSet::ComputeBufferLayout() {
  // Layout: record bytes, calculated fields, record info, bookmark. Example: record 100, calc 20,
  // bookmark 8 gives info at 120, bookmark at 128, size 136. The sum is taken in 64 bits so an
  // oversize layout is caught, not wrapped.
  const int64_t info_offset = int64_t{record_size_} + CalcFieldsSize();
  const int64_t size = info_offset + kRecordInfoSize + BookmarkSize();
  if (size > std::numeric_limits<int32_t>::max())
    DatabaseError(quire_text::kRecordBufferTooLarge, this);
  record_info_offset_ = static_cast<int32_t>(info_offset);
  bookmark_offset_ = record_info_offset_ + kRecordInfoSize;
  buffer_size_ = static_cast<int32_t>(size);
}

TRecordBuffer TQuireDataSet::AllocRecordBuffer() {
  // Relies on ComputeBufferLayout having set buffer_size_, which InternalOpen does before any
  // buffer is needed.
  return static_cast<TRecordBuffer>(EngineAlloc(buffer_size_));
}

void TQuireDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
  EngineFree(buffer);
}

void TQuireDataSet::ClearCalcFields(TRecordBuffer buffer) {
  std::memset(buffer + record_size_, 0, static_cast<size_t>(CalcFieldsSize()));
}

void TQuireDataSet::InternalInitRecord(TRecordBuffer buffer) {
  cursor_->InitRecord(buffer);
}

void TQuireDataSet::InitRecord(TRecordBuffer buffer) {
  TDataSet::InitRecord(buffer);
  // A new buffer gets record number -1, which GetRecNo then reports. Its bfInserted flag makes
  // ReadOldValues clear the old values instead of reading them.
  SetRecordNumberOf(buffer, -1);
  BookmarkFlagOf(buffer) = bfInserted;
}

TRecordBuffer TQuireDataSet::GetActiveRecordBuffer() {
  switch (State()) {
    case dsBrowse:
      return IsEmpty() ? nullptr : ActiveBuffer();
    case dsEdit:
    case dsInsert:
    case dsNewValue:
      return ActiveBuffer();
    case dsSetKey:
      // In key state the field values start after the key buffer's header.
      return current_key_ + sizeof(TKeyBufferHead);
    case dsCalcFields:
      return CalcBuffer();
    case dsFilter:
      return filter_record_;
    case dsOldValue:
      return ReadOldValues();
    default:
      return nullptr;
  }
}

TRecordBuffer TQuireDataSet::ReadOldValues() {
  // A new record has no stored values: its buffer is not on a record.
  if (IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != bfCurrent) {
    cursor_->ClearRecord(old_values_);
  } else {
    // The cursor is moved onto the active record first, so the stored values read are that
    // record's.
    UpdateCursorPos();
    cursor_->GetCurrentRecord(old_values_);
  }
  return old_values_;
}

// Opening and closing.

void TQuireDataSet::OpenCursor(bool info_query) {
  if (!info_query) {
    cursor_ = CreateCursorHandle();
    if (cursor_ == nullptr) DatabaseError(quire_text::kNoTableHandle, this);
  }
  TDataSet::OpenCursor(info_query);
}

void TQuireDataSet::CloseCursor() {
  try {
    TDataSet::CloseCursor();
  } catch (...) {
    // The handle is destroyed even when the base close throws, and the error still goes on.
    if (cursor_ != nullptr) DestroyCursorHandle();
    throw;
  }
  if (cursor_ != nullptr) DestroyCursorHandle();
}

TCursorHandle TQuireDataSet::CreateCursorHandle() {
  // Returns no cursor here, which OpenCursor turns into the kNoTableHandle error.
  return nullptr;
}

void TQuireDataSet::DestroyCursorHandle() {
  // An owned cursor is closed before the reset deletes it; a lent cursor is neither closed nor
  // deleted.
  if (cursor_.get_deleter().Owned) cursor_->Close(true);
  cursor_.reset();
}

TDataCursor* TQuireDataSet::GetLookupCursor(const std::string& field_names, bool case_insensitive) {
  (void)field_names;
  (void)case_insensitive;
  return nullptr;
}

void TQuireDataSet::InternalOpen() {
  // Record and bookmark sizes must be known, and the fields created and bound, before
  // ComputeBufferLayout, since the layout needs the calculated fields' size.
  record_size_ = cursor_->GetRecordSize();
  SetBookmarkSize(static_cast<uint16_t>(cursor_->GetBookmarkSize()));
  can_modify_ = !cursor_->ReadOnly();
  FieldDefs().SetUpdated(false);
  FieldDefs().Update();
  ReadIndexInfo();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  ApplyDisplayLabels();
  ReadValueSizes();
  ComputeBufferLayout();
  // Sized to the record bytes only, since ReadOldValues fills just those.
  old_values_ = static_cast<TRecordBuffer>(EngineAlloc(record_size_));
  AllocKeyBuffers();
  cursor_->First();
  AfterCursorOpened();
  CreateFilters();
}

void TQuireDataSet::InternalClose() {
  // Closing an owned cursor drops its filters; a lent cursor stays open
  // with its statement, which must not keep filtering by this dataset's
  // filters (nor call back into it) on its next run.
  if (!cursor_.get_deleter().Owned) {
    if (callback_filter_ != nullptr) cursor_->DropFilter(callback_filter_);
    if (expression_filter_ != nullptr) cursor_->DropFilter(expression_filter_);
  }
  expression_filter_ = nullptr;
  callback_filter_ = nullptr;
  FreeKeyBuffers();
  EngineFree(old_values_);
  value_sizes_.clear();
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  index_fields_.clear();
  index_field_count_ = 0;
  key_length_ = 0;
  can_modify_ = false;
  index_case_insensitive_ = false;
}

void TQuireDataSet::InternalInitFieldDefs() {
  if (cursor_ != nullptr) LoadFieldDefs(*cursor_);
}

void TQuireDataSet::LoadFieldDefs(TDataCursor& cursor) {
  TFieldDefs& defs = FieldDefs();
  defs.Clear();
  for (int32_t number = 1; number <= cursor.GetCursorFieldCount(); ++number) {
    const FieldDescriptor& desc = cursor.GetFieldDesc(number);
    // Hidden fields and engine types with no dataset field type are skipped. Field numbers stay
    // the engine's, so they may have gaps.
    if (desc.Hidden != 0) continue;
    TFieldType type = ftUnknown;
    int32_t size = 0;
    if (!FieldTypeOfEngine(desc, type, size)) continue;
    std::string name = desc.Name;
    // Repeated names get a counter: a second "Name" becomes "Name_1", a third "Name_2".
    for (int counter = 1; defs.IndexOf(name) >= 0; ++counter) {
      name = Format("%s_%d", desc.Name, counter);
    }
    TFieldDef& def = defs.Add(name, type, size, desc.Required != 0);
    def.SetFieldNo(number);
    if (type == ftBCD) def.SetPrecision(kEngineBcdPrecision);
  }
}

void TQuireDataSet::ReadValueSizes() {
  const int32_t count = cursor_->GetCursorFieldCount();
  // Indexed by field number, so slot 0 is unused. The maximum left for BLOBs is larger than any
  // DataSize, which sends them through the bounded copy in GetFieldData.
  value_sizes_.assign(static_cast<size_t>(count) + 1, std::numeric_limits<int32_t>::max());
  for (int32_t number = 1; number <= count; ++number) {
    const FieldDescriptor& desc = cursor_->GetFieldDesc(number);
    // A BLOB field's value is its engine reference, read through the
    // bounded copy whatever the field's size.
    if (desc.Type == kFldBlob) continue;
    value_sizes_[static_cast<size_t>(number)] =
        desc.IsAutoInc() ? static_cast<int32_t>(sizeof(int32_t)) : desc.PhysicalLength;
  }
}

void TQuireDataSet::ApplyDisplayLabels() {
  if (cursor_ == nullptr || !auto_display_labels_) return;
  for (int i = 0; i < FieldCount(); ++i) {
    TField* field = Fields(i);
    const TFieldKind kind = field->FieldKind();
    // Only fields with an engine field number and of kinds data, internal calculated or aggregate
    // take a label. An empty description keeps the current one.
    if (kind != fkData && kind != fkInternalCalc && kind != fkAggregate) continue;
    if (field->FieldNo() < 1) continue;
    const std::string& description = cursor_->GetFieldDesc(field->FieldNo()).Description;
    if (!description.empty()) field->SetDisplayLabel(description);
  }
}

// Fetching and moving.

TGetResult TQuireDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool check) {
  int32_t result = 0;
  switch (mode) {
    case gmCurrent:
      result = cursor_->GetCurrentRecord(buffer);
      break;
    case gmNext:
      result = cursor_->GetNextRecord(buffer);
      break;
    case gmPrior:
      result = cursor_->GetPriorRecord(buffer);
      break;
  }
  // Start and end of file are results, not errors; any other code raises only when check is set.
  if (result == kErrBeginningOfFile) return grBOF;
  if (result == kErrEndOfFile) return grEOF;
  if (result != 0) {
    if (check) CheckResult(result);
    return grError;
  }
  BookmarkFlagOf(buffer) = bfCurrent;
  // The number of the record just read, in the same read as its bytes.
  SetRecordNumberOf(buffer, cursor_->RecNoOfLastMove());
  GetCalcFields(buffer);
  // The bookmark is kept in the buffer, where InternalSetToRecord and GetBookmarkData find it.
  cursor_->GetBookmark(buffer + bookmark_offset_);
  return grOK;
}

void TQuireDataSet::InternalFirst() {
  cursor_->First();
}

void TQuireDataSet::InternalLast() {
  cursor_->Last();
}

void TQuireDataSet::InternalGotoBookmark(const TBookmark& bookmark) {
  // A bookmark of another size was not made by this cursor's index.
  if (bookmark.size() != BookmarkSize()) DatabaseError(db_text::kRecordNotFound, this);
  cursor_->GotoBookmark(bookmark.data(), false, false);
}

void TQuireDataSet::InternalSetToRecord(TRecordBuffer buffer) {
  cursor_->GotoBookmark(buffer + bookmark_offset_, false, false);
}

void TQuireDataSet::InternalRefresh() {
  cursor_->Refresh();
}

void TQuireDataSet::GetBookmarkData(TRecordBuffer buffer, void* data) {
  std::memcpy(data, buffer + bookmark_offset_, BookmarkSize());
}

void TQuireDataSet::SetBookmarkData(TRecordBuffer buffer, const void* data) {
  std::memcpy(buffer + bookmark_offset_, data, BookmarkSize());
}

TBookmarkFlag TQuireDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
  return static_cast<TBookmarkFlag>(BookmarkFlagOf(buffer));
}

void TQuireDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
  BookmarkFlagOf(buffer) = flag;
}

bool TQuireDataSet::BookmarkValid(const TBookmark& bookmark) {
  if (cursor_ == nullptr || bookmark.size() != BookmarkSize()) return false;
  // GotoBookmark moves the cursor, so the dataset is told its position changed before the check.
  CursorPosChanged();
  return cursor_->GotoBookmark(bookmark.data(), false, false);
}

int TQuireDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  const bool has_a = !a.empty();
  const bool has_b = !b.empty();
  // An empty bookmark sorts after a non-empty one: (empty, set) gives 1, (set, empty) gives -1,
  // both empty give 0. Bookmarks of the wrong size compare equal.
  if (!has_a || !has_b) return has_a == has_b ? 0 : (has_a ? -1 : 1);
  if (cursor_ == nullptr || a.size() != BookmarkSize() || b.size() != BookmarkSize()) return 0;
  return cursor_->CompareBookmarks(a.data(), b.data());
}

int TQuireDataSet::GetRecNo() const {
  CheckActive();
  const TRecordBuffer buffer = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
  // While calculated fields are computed, the number comes from the calc buffer. With no records
  // in the buffers the result is -1.
  if (buffer == nullptr || RecordCountInBuffers() == 0) return -1;
  return RecordNumberOf(buffer);
}

int TQuireDataSet::GetRecordCount() const {
  CheckActive();
  return cursor_->GetRecordCount();
}

void TQuireDataSet::SetRecNo(int value) {
  CheckBrowseMode();
  if (value == RecNo()) return;
  DoBeforeScroll();
  cursor_->SetRecNo(value);
  // Resync with rmCenter rebuilds the buffers with the new record at their centre.
  Resync({rmCenter});
  DoAfterScroll();
}

// Editing.

void TQuireDataSet::InternalEdit() {
  CheckResult(cursor_->GetCurrentRecord(ActiveBuffer(), true));
}

// The post stores the BLOBs the record's streams wrote and puts their chains
// into the record; the buffers the streams left open are then done with, as
// after a cancel. Left open, each post would keep one until the cursor's
// limit of open BLOBs refused the next write.
void TQuireDataSet::InternalPost() {
  // An edited record is modified in place; any other state posts an insert.
  if (State() == dsEdit) {
    cursor_->ModifyRecord(ActiveBuffer(), true, true);
  } else {
    cursor_->InsertRecord(ActiveBuffer(), true);
  }
  cursor_->FreeBlobs(true);
}

void TQuireDataSet::InternalCancel() {
  // Only an edit calls UnlockRecord; open BLOBs are freed in both cases.
  if (State() == dsEdit) cursor_->UnlockRecord(0);
  cursor_->FreeBlobs(true);
}

void TQuireDataSet::InternalDelete() {
  cursor_->DeleteRecord(ActiveBuffer(), true);
}

void TQuireDataSet::DoOnNewRecord() {
  if (copy_on_append_) {
    UpdateCursorPos();
    // The current record's values are copied into the new buffer before the base handler runs, so
    // OnNewRecord handlers see them.
    cursor_->CopyCurrentRecord(ActiveBuffer());
  }
  TDataSet::DoOnNewRecord();
}

void TQuireDataSet::Post() {
  TDataSet::Post();
  // A post or cancel made in key state also ends the key edit, keeping or dropping the key.
  if (State() == dsSetKey) EndKeyEdit(true);
}

void TQuireDataSet::Cancel() {
  TDataSet::Cancel();
  if (State() == dsSetKey) EndKeyEdit(false);
}

// Field values.

bool TQuireDataSet::GetFieldData(TField* field, void* buffer) {
  const TRecordBuffer record = GetActiveRecordBuffer();
  if (record == nullptr) return false;
  if (field->FieldNo() > 0) {
    const auto number = static_cast<size_t>(field->FieldNo());
    // Direct read when the engine's value size fits the field. Example: a string with physical
    // length 21 and DataSize 21 is written straight into the caller's buffer.
    if (buffer != nullptr && number < value_sizes_.size() &&
        value_sizes_[number] <= field->DataSize()) {
      bool null = false;
      cursor_->GetFieldData(field->FieldNo(), record, null, buffer);
      return !null;
    }
    // The engine writes its own value size, which may exceed the field's
    // (a BLOB reference behind a field of data size 0).
    std::array<uint8_t, 264> value;
    // Only the bytes handed on need a defined start; clearing the whole
    // array cost more than the rest of a field read.
    const auto size = static_cast<size_t>(
        std::clamp<int32_t>(field->DataSize(), 0, static_cast<int32_t>(value.size())));
    std::memset(value.data(), 0, size);
    bool null = false;
    cursor_->GetFieldData(field->FieldNo(), record, null,
                          buffer != nullptr ? value.data() : nullptr);
    // Only DataSize bytes, at most 264, are handed on. Example: DataSize 300 copies 264.
    if (buffer != nullptr && !null) std::memcpy(buffer, value.data(), size);
    return !null;
  }
  const TDataSetState state = State();
  if (state != dsBrowse && state != dsEdit && state != dsInsert && state != dsCalcFields) {
    return false;
  }
  // A calculated field's slot holds one null-flag byte followed by DataSize bytes of value, at the
  // field's offset past the record bytes.
  const uint8_t* slot = record + record_size_ + field->Offset();
  if (slot[0] == 0) return false;
  if (buffer != nullptr) std::memcpy(buffer, slot + 1, static_cast<size_t>(field->DataSize()));
  return true;
}

void TQuireDataSet::SetFieldData(TField* field, const void* buffer) {
  const TDataSetState state = State();
  if (!IsWriteState(state)) DatabaseError(db_text::kNotEditing, this);
  if (state == dsSetKey &&
      (field->FieldNo() < 0 || (index_field_count_ > 0 && !GetIsIndexField(field)))) {
    DatabaseErrorFmt(quire_text::kFieldNotIndexed, field->DisplayName());
  }
  const TRecordBuffer record = GetActiveRecordBuffer();
  if (field->FieldNo() < 1) {
    uint8_t* slot = record + record_size_ + field->Offset();
    // A null buffer clears the flag, making the calculated value null.
    slot[0] = buffer != nullptr ? 1 : 0;
    if (buffer != nullptr) std::memcpy(slot + 1, buffer, static_cast<size_t>(field->DataSize()));
  } else {
    if (state == dsCalcFields) DatabaseError(db_text::kNotEditing, this);
    if (field->ReadOnly() && state != dsSetKey && state != dsFilter) {
      DatabaseErrorFmt(db_text::kFieldReadOnly, field->DisplayName());
    }
    field->Validate(buffer);
    // Internal calculated fields are validated but never written to the cursor.
    if (field->FieldKind() != fkInternalCalc) {
      cursor_->SetFieldData(field->FieldNo(), record, false, buffer);
    }
  }
  // No field-change event is sent while calculating, filtering or setting new values.
  if (state != dsCalcFields && state != dsFilter && state != dsNewValue) {
    DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
  }
}

void TQuireDataSet::DataConvert(TField* field, const void* source, void* dest, bool to_native) {
  if (field->DataType() != ftBCD) {
    TDataSet::DataConvert(field, source, dest, to_native);
    return;
  }
  // BCD fields hold the engine's 64-bit BCD value; the field sees a Currency. Conversion to native
  // passes the field's Size to CurrencyToBcd.
  if (to_native) {
    Currency value;
    std::memcpy(&value, source, sizeof(value));
    const int64_t bcd = CurrencyToBcd(field->Size(), value);
    std::memcpy(dest, &bcd, sizeof(bcd));
  } else {
    int64_t bcd = 0;
    std::memcpy(&bcd, source, sizeof(bcd));
    const Currency value = BcdToCurrency(bcd);
    std::memcpy(dest, &value, sizeof(value));
  }
}

void TQuireDataSet::SetStateFieldValue(TDataSetState state, TField* field, const Variant& value) {
  // Old values are read-only; every other state goes to the base class.
  if (state == dsOldValue) DatabaseErrorFmt(db_text::kFieldReadOnly, field->DisplayName());
  TDataSet::SetStateFieldValue(state, field, value);
}

// BLOBs.

std::unique_ptr<TStream> TQuireDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  auto* blob = dynamic_cast<TBlobField*>(field);
  // Only BLOB fields have streams; any other field raises the unsupported-type error.
  if (blob == nullptr) DatabaseErrorFmt(db_text::kUnsupportedFieldType, field->DisplayName());
  return std::make_unique<TQuireBlobStream>(blob, mode);
}

void TQuireDataSet::CloseBlob(TField* field) {
  const TRecordBuffer record = ActiveBuffer();
  // Nothing is closed without a cursor, an active buffer, or an engine field number.
  if (cursor_ == nullptr || record == nullptr || field->FieldNo() < 1) return;
  cursor_->CloseBlob(field->FieldNo(), record, kDataSetBlobOwner, false);
}

}  // namespace jw
