/*
 * Reads and writes one BLOB field of a TQuireDataSet's active record as a stream, passing each
 * call to the dataset's cursor with the field number and the record buffer found at construction.
 * The constructor checks the mode against the field and the dataset state, opens the BLOB and, for
 * bmWrite, empties it. Read, Write and Seek share one position, kept between 0 and the largest
 * 32-bit value. The destructor marks the field modified if anything was written and the cursor
 * still holds the BLOB. It closes only BLOBs of unmodified fields.
 */
#include "engine/dataset/quire_blob_stream.h"

#include <limits>

#include "engine/core/data_cursor.h"
#include "engine/dataset/quire_dataset.h"
#include "engine/support/engine_errors.h"
#include "platform/db/binary_fields.h"
#include "platform/db/db_errors.h"

namespace jw {
namespace {

// The cursor takes BLOB offsets and lengths as 32-bit values, so no position or size may pass
// this.
constexpr int64_t kMaxBlobPosition = std::numeric_limits<int32_t>::max();

}  // namespace

TQuireBlobStream::TQuireBlobStream(TBlobField* field, TBlobStreamMode mode)
    : field_(field),
      dataset_(dynamic_cast<TQuireDataSet*>(field->DataSet())),
      field_no_(field->FieldNo()) {
  if (dataset_ == nullptr) DatabaseErrorFmt(db_text::kFieldNoDataSet, field->DisplayName());
  record_ = dataset_->GetActiveRecordBuffer();
  // With no active record, for example an empty dataset in browse state, the stream stays
  // unopened. Read, Write and Size then give 0, and the destructor does nothing.
  if (record_ == nullptr) return;
  // A modified field's BLOB is still open: the destructor closes only unmodified ones, so it is
  // not opened a second time here.
  if (!field->Modified()) {
    uint8_t open_mode = kBlobReadMode;
    if (mode != bmRead) {
      if (field->ReadOnly()) DatabaseErrorFmt(db_text::kFieldReadOnly, field->DisplayName());
      if (dataset_->State() != dsEdit && dataset_->State() != dsInsert) {
        DatabaseError(db_text::kNotEditing, dataset_);
      }
      open_mode = kBlobWriteMode;
    }
    // The owner passed here matches the one the destructor and TQuireDataSet::CloseBlob pass when
    // closing.
    Check(dataset_->Cursor()->OpenBlob(field_no_, record_, kDataSetBlobOwner, false, open_mode));
  }
  opened_ = true;
  // Emptying counts as a write, so a bmWrite stream that is never written to still leaves the
  // field modified and empty.
  if (mode == bmWrite) {
    Check(dataset_->Cursor()->TruncateBlob(field_no_, record_, false, 0));
    written_ = true;
  }
}

TQuireBlobStream::~TQuireBlobStream() {
  // A dataset closed meanwhile let go of its cursor and the BLOBs with it.
  if (!opened_ || dataset_->Cursor() == nullptr) return;
  try {
    // A post or cancel before the stream's end took the BLOB out of the
    // cursor: marked modified then, the field would stand for a BLOB that
    // no longer exists and could not be read at all.
    int32_t size = 0;
    // A result of 0 means the cursor still holds this BLOB for the record.
    const bool held = dataset_->Cursor()->GetBlobSize(field_no_, record_, false, size) == 0;
    const bool changed = written_ && held;
    if (changed) field_->SetModified(true);
    if (!field_->Modified()) {
      dataset_->Cursor()->CloseBlob(field_no_, record_, kDataSetBlobOwner, false);
    }
    if (changed) dataset_->DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field_));
  } catch (...) {
    // Errors are passed to the application handler instead of leaving the destructor.
    ApplicationHandleException(dataset_);
  }
}

void TQuireBlobStream::Check(int32_t code) const {
  if (code != 0)
    RaiseEngineError(static_cast<EngineErrorCode>(code), dataset_->Cursor()->TableName());
}

void TQuireBlobStream::CheckRange(int64_t position) const {
  if (position < 0 || position > kMaxBlobPosition) throw EStreamError("Invalid stream position");
}

int64_t TQuireBlobStream::Read(void* buffer, int64_t count) {
  if (!opened_ || count <= 0) return 0;
  // A read ends at the last position a BLOB can have.
  const auto length = static_cast<int32_t>(std::min(count, kMaxBlobPosition - position_));
  int32_t bytes_read = 0;
  const int32_t code = dataset_->Cursor()->ReadBlob(field_no_, record_, false, bytes_read, length,
                                                    buffer, position_);
  // A short read that reaches the BLOB's end still counts and moves the position.
  if (code == 0 || code == kErrEndOfBlob) {
    position_ += bytes_read;
    return bytes_read;
  }
  // An offset past the BLOB's end, which a Seek can set, returns without moving the position.
  if (code == kErrInvalidBlobOffset) return bytes_read;
  Check(code);
  return 0;
}

int64_t TQuireBlobStream::Write(const void* buffer, int64_t count) {
  if (!opened_ || count <= 0) return 0;
  // Writing past the limit raises before any byte reaches the cursor.
  if (position_ + count > kMaxBlobPosition) Check(kErrInvalidBlobLength);
  Check(dataset_->Cursor()->WriteBlob(field_no_, record_, false, static_cast<int32_t>(count),
                                      buffer, position_));
  position_ += static_cast<int32_t>(count);
  written_ = true;
  return count;
}

int64_t TQuireBlobStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t target = offset;
  if (origin == soFromCurrent) target = position_ + offset;
  // soFromEnd counts back from the current size; Size is 0 when unopened. Example: with size 100,
  // Seek(-10, soFromEnd) gives 90.
  if (origin == soFromEnd) target = Size() + offset;
  CheckRange(target);
  position_ = static_cast<int32_t>(target);
  return position_;
}

void TQuireBlobStream::SetSize(int64_t size) {
  // The range is checked even on an unopened stream, which then changes nothing.
  CheckRange(size);
  if (!opened_) return;
  Check(dataset_->Cursor()->TruncateBlob(field_no_, record_, false, static_cast<int32_t>(size)));
  written_ = true;
  // Shrinking pulls the position back to the new end; growing leaves it where it is.
  if (position_ > size) position_ = static_cast<int32_t>(size);
}

void TQuireBlobStream::Truncate() {
  SetSize(position_);
}

int64_t TQuireBlobStream::Size() {
  if (!opened_) return 0;
  int32_t size = 0;
  Check(dataset_->Cursor()->GetBlobSize(field_no_, record_, false, size));
  return size;
}

}  // namespace jw
