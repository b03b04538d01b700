// TDataCursor's BLOB access: a BLOB field of a record image refers either
// to its block chain or, while open, to one of the cursor's in-memory
// buffers (a negative handle). Buffers are read, written and resized in
// memory and written back to their chains when the record is posted.
#include <algorithm>
#include <cstring>

#include "engine/core/blob_file_format.h"
#include "engine/core/cursor_read_scope.h"
#include "engine/expr/expression_tokens.h"

namespace jw {
namespace {

// The cursor keeps at most this many BLOBs open.
constexpr size_t kMaxOpenBlobs = 64;
// A BLOB never holds more than its file can: a value that would reach past
// this is refused before its buffer grows.
constexpr int64_t kMaxBlobBytes = kMaxBlobFileEnd - kFirstBlockPosition;

// The field's byte at Offset is its has-value flag; the reference is the int32 after it. A
// negative reference is an open buffer's handle, a positive one a chain's first block, and 0 means
// no chain.
int32_t BlobRef(const FieldDescriptor& desc, const uint8_t* image) {
  return GetInt32(image + desc.Offset + 1);
}

// Writes the flag and the reference together, so a caller can change one without disturbing the
// other.
void SetBlobRef(const FieldDescriptor& desc, uint8_t* image, int32_t ref, bool has_value) {
  image[desc.Offset] = has_value ? 1 : 0;
  PutInt32(image + desc.Offset + 1, ref);
}

}  // namespace

// With table_list the number indexes the table's fields, otherwise the cursor's fields.
const FieldDescriptor& TDataCursor::BlobFieldDesc(int32_t field, bool table_list) const {
  return table_list ? GetTableFieldDesc(field) : GetFieldDesc(field);
}

// Returns 0 with buffer set only when the field is a BLOB and its reference names a buffer that
// BlobBufferOf finds open. Every buffer operation below starts from this check.
int32_t TDataCursor::FindBlob(int32_t field, const uint8_t* image, bool table_list,
                              TBlobBuffer*& buffer) {
  const FieldDescriptor& desc = BlobFieldDesc(field, table_list);
  if (desc.Type != kFldBlob) return kErrInvalidBlobField;
  buffer = BlobBufferOf(BlobRef(desc, image));
  return buffer == nullptr ? kErrInvalidBlobHandle : 0;
}

// Reuses the single spare buffer that DropBlobBuffer keeps, renewed for this table's BLOB file,
// and allocates only when there is none.
std::unique_ptr<TBlobBuffer> TDataCursor::NewBlobBuffer() {
  if (!spare_blob_) return std::make_unique<TBlobBuffer>(table_->BlobFile(), this);
  spare_blob_->Renew(table_->BlobFile(), this);
  return std::move(spare_blob_);
}

// The moved-from pointer leaves its slot null, so OpenBlobBuffer reuses that slot. A spare that is
// already there is destroyed.
void TDataCursor::DropBlobBuffer(std::unique_ptr<TBlobBuffer>& buffer) {
  buffer->SetSize(0);
  spare_blob_ = std::move(buffer);
}

// The read scope covers a call from outside. CopyBlob calls OpenBlobBuffer directly, without a
// scope.
int32_t TDataCursor::OpenBlob(int32_t field, uint8_t* image, uint8_t owner, bool table_list,
                              uint8_t mode) {
  TCursorReadScope read(*this);
  return OpenBlobBuffer(field, image, owner, table_list, mode);
}

int32_t TDataCursor::OpenBlobBuffer(int32_t field, uint8_t* image, uint8_t owner, bool table_list,
                                    uint8_t mode) {
  const FieldDescriptor& desc = BlobFieldDesc(field, table_list);
  if (desc.Type != kFldBlob) return kErrInvalidBlobField;
  const int32_t ref = BlobRef(desc, image);
  // A field that is already open gets no second buffer. It takes the caller's owner only while it
  // has none, and that owner is then the one that can close it.
  if (ref < 0) {
    TBlobBuffer* open = BlobBufferOf(ref);
    if (open == nullptr) return kErrInvalidBlobOffset;
    if (open->OwnerByte() == 0) open->SetOwnerByte(owner);
    return 0;
  }
  const auto free_slot = std::find(blob_buffers_.begin(), blob_buffers_.end(), nullptr);
  const size_t open_count = static_cast<size_t>(std::count_if(
      blob_buffers_.begin(), blob_buffers_.end(), [](const auto& b) { return b != nullptr; }));
  // The limit counts open buffers, not slots, so null slots left by closes do not use it up.
  if (open_count >= kMaxOpenBlobs) return kErrTooManyBlobs;
  auto buffer = NewBlobBuffer();
  buffer->SetFieldNumber(field);
  buffer->SetOpenMode(mode);
  buffer->SetOwnerByte(owner);
  buffer->SetStamp(GetBlobStamp(field, image, table_list));
  buffer->SetRecordNumber(GetRecordNumber(image));
  // Reference 0 has no chain, so the buffer starts empty.
  if (ref != 0) buffer->LoadBlob(ref, GetBlobStamp(field, image, table_list));
  // When no slot is free, slot equals the vector's old size, which is the index push_back gives.
  // For example, with three buffers all open, slot is 3.
  size_t slot = static_cast<size_t>(free_slot - blob_buffers_.begin());
  if (free_slot == blob_buffers_.end()) {
    blob_buffers_.push_back(std::move(buffer));
  } else {
    *free_slot = std::move(buffer);
  }
  // The handle replaces the chain reference but keeps the field's has-value flag. CloseBlob turns
  // the handle back into the slot as -ref - 1.
  SetBlobRef(desc, image, BlobBufferHandle(static_cast<int32_t>(slot)), image[desc.Offset] != 0);
  return 0;
}

int32_t TDataCursor::CloseBlob(int32_t field, uint8_t* image, uint8_t owner, bool table_list) {
  TBlobBuffer* buffer = nullptr;
  if (const int32_t code = FindBlob(field, image, table_list, buffer)) return code;
  // A close by an owner other than the one recorded leaves the buffer open and still reports
  // success.
  if (buffer->OwnerByte() != owner) return 0;
  const FieldDescriptor& desc = BlobFieldDesc(field, table_list);
  // The image gets back the chain as this buffer knows it. Changes not yet written by
  // WriteBlobBuffers are lost with the dropped buffer.
  const int32_t first = buffer->FirstBlock();
  const int32_t slot = -BlobRef(desc, image) - 1;
  DropBlobBuffer(blob_buffers_[static_cast<size_t>(slot)]);
  SetBlobRef(desc, image, first, first != 0);
  return 0;
}

int32_t TDataCursor::ReadBlob(int32_t field, const uint8_t* image, bool table_list,
                              int32_t& bytes_read, int32_t count, void* dest, int32_t offset) {
  bytes_read = 0;
  TBlobBuffer* buffer = nullptr;
  if (const int32_t code = FindBlob(field, image, table_list, buffer)) return code;
  if (offset < 0 || count < 0) return kErrInvalidBlobOffset;
  // The end is computed in 64 bits so offset + count cannot overflow.
  const int64_t end = static_cast<int64_t>(offset) + count;
  const bool short_read = end > buffer->Size();
  // With size 10, offset 8 and count 5, the end is 13: 2 bytes are read and kErrEndOfBlob is
  // returned. With offset 12, max(-2, 0) gives 0 and nothing is copied.
  bytes_read = short_read ? std::max(buffer->Size() - offset, 0) : count;
  if (bytes_read > 0)
    std::memcpy(dest, buffer->GetData() + offset, static_cast<size_t>(bytes_read));
  return short_read ? kErrEndOfBlob : 0;
}

// A write inside the current size changes the value as much as one that
// grows it: either marks the buffer changed, so the post writes it back.
int32_t TDataCursor::WriteBlob(int32_t field, const uint8_t* image, bool table_list, int32_t count,
                               const void* source, int32_t offset) {
  TBlobBuffer* buffer = nullptr;
  if (const int32_t code = FindBlob(field, image, table_list, buffer)) return code;
  const int64_t end = static_cast<int64_t>(offset) + count;
  // The end is checked against the file limit before the buffer grows. A write past the current
  // size grows the buffer to end.
  if (offset < 0 || count < 0 || end > kMaxBlobBytes) return kErrInvalidBlobOffset;
  // An empty write, once checked, leaves the buffer unmarked.
  if (count == 0) return 0;
  if (end > buffer->Size()) buffer->SetSize(static_cast<int32_t>(end));
  std::memcpy(buffer->GetData() + offset, source, static_cast<size_t>(count));
  buffer->SetDirty(true);
  return 0;
}

int32_t TDataCursor::TruncateBlob(int32_t field, const uint8_t* image, bool table_list,
                                  int32_t size) {
  TBlobBuffer* buffer = nullptr;
  if (const int32_t code = FindBlob(field, image, table_list, buffer)) return code;
  if (size > kMaxBlobBytes) return kErrInvalidBlobOffset;
  buffer->SetSize(size);
  return 0;
}

int32_t TDataCursor::GetBlobSize(int32_t field, const uint8_t* image, bool table_list,
                                 int32_t& size) {
  size = 0;
  TBlobBuffer* buffer = nullptr;
  if (const int32_t code = FindBlob(field, image, table_list, buffer)) return code;
  size = buffer->Size();
  return 0;
}

// Without all, only buffers with a non-zero owner byte are dropped. Walking backwards leaves the
// first dropped slot's buffer as the spare.
void TDataCursor::FreeBlobs(bool all) {
  for (auto it = blob_buffers_.rbegin(); it != blob_buffers_.rend(); ++it) {
    if (*it && (all || (*it)->OwnerByte() != 0)) DropBlobBuffer(*it);
  }
  while (!blob_buffers_.empty() && !blob_buffers_.back()) blob_buffers_.pop_back();
}

// Each changed buffer takes a fresh stamp from the data file, and the image's stamp field is
// updated to match.
void TDataCursor::StoreBlobStamps(uint8_t* image, bool table_list) {
  for (const auto& buffer : blob_buffers_) {
    if (!buffer || !buffer->Dirty()) continue;
    buffer->SetStamp(table_->DataFile().NextBlobStamp());
    SetBlobStamp(buffer->FieldNumber(), image, table_list, buffer->Stamp());
  }
}

// The first pass checks that every changed buffer belongs to one record before anything is
// written. A mismatch raises with no chain touched.
bool TDataCursor::WriteBlobBuffers() {
  int32_t number = -1;
  for (const auto& buffer : blob_buffers_) {
    if (!buffer || !buffer->Dirty()) continue;
    if (number != -1 && buffer->RecordNumber() != number) Raise(kErrBlobBuffersCorrupt);
    number = buffer->RecordNumber();
  }
  bool written = false;
  for (const auto& buffer : blob_buffers_) {
    if (!buffer || !buffer->Dirty()) continue;
    // An emptied buffer frees its chain instead of storing an empty one.
    buffer->Size() == 0 ? buffer->FreeChain() : buffer->StoreBlob();
    buffer->SetDirty(false);
    written = true;
  }
  return written;
}

// Handles become chain references again, with the flag set only when a chain exists. FirstBlock is
// taken as it stands, so this shows the chains as of the last write-back.
void TDataCursor::StoreBlobRefs(uint8_t* image, bool table_list) {
  for (int32_t i = 1; i <= (table_list ? GetFieldCount() : GetCursorFieldCount()); ++i) {
    const FieldDescriptor& desc = BlobFieldDesc(i, table_list);
    if (desc.Type != kFldBlob) continue;
    const TBlobBuffer* buffer = BlobBufferOf(BlobRef(desc, image));
    if (buffer == nullptr) continue;
    SetBlobRef(desc, image, buffer->FirstBlock(), buffer->FirstBlock() != 0);
  }
}

// The image is first compared as it is. Open BLOBs hold handles where the current record holds
// chain references, so a second compare uses a copy with each handle replaced by its buffer's
// first block.
bool TDataCursor::SameAsCurrent(const uint8_t* image) const {
  const size_t size = static_cast<size_t>(table_->DataFile().RecordSize());
  if (image == nullptr) return false;
  if (std::memcmp(current_.data(), image, size) == 0) return true;
  if (GetBlobFieldCount() == 0) return false;
  std::vector<uint8_t> stored(image, image + size);
  for (int32_t i = 1; i <= GetFieldCount(); ++i) {
    const FieldDescriptor& desc = GetTableFieldDesc(i);
    if (desc.Type != kFldBlob) continue;
    // A buffer not yet written back still has its chain where it was opened.
    const TBlobBuffer* buffer = BlobBufferOf(BlobRef(desc, image));
    if (buffer != nullptr) PutInt32(stored.data() + desc.Offset + 1, buffer->FirstBlock());
  }
  return std::memcmp(current_.data(), stored.data(), size) == 0;
}

// The result may be loaded itself, so loaded must outlive the reference returned. The stamp passed
// is the int32 that follows the chain reference.
const TBlobBuffer& TDataCursor::BlobContents(const FieldDescriptor& desc, const uint8_t* image,
                                             TBlobBuffer& loaded) const {
  const int32_t ref = BlobRef(desc, image);
  if (const TBlobBuffer* open = BlobBufferOf(ref)) return *open;
  if (ref > 0) loaded.LoadBlob(ref, GetInt32(image + desc.Offset + 1 + sizeof(int32_t)));
  return loaded;
}

// The value gets one extra byte for a terminating zero. A null field gives an empty value with
// IsNull set.
void TDataCursor::BlobColumnValue(int32_t field, const uint8_t* image, TExpToken& node) {
  const FieldDescriptor& desc = GetTableFieldDesc(field);
  bool null = false;
  ReadField(desc, image, null, nullptr);
  TBlobBuffer loaded(table_->BlobFile(), this);
  const TBlobBuffer& contents = null ? loaded : BlobContents(desc, image, loaded);
  const auto size = static_cast<size_t>(contents.Size());
  node.SetValueSize(contents.Size() + 1);
  if (size > 0) std::memcpy(node.Value(), contents.GetData(), size);
  node.Value()[size] = 0;
  node.IsNull = null;
}

// Errors while opening or writing the target are raised on the target, with the target field's
// name.
void TDataCursor::CopyBlob(int32_t field, const uint8_t* image, bool table_list,
                           TDataCursor& target, int32_t target_field, uint8_t* target_image) {
  TBlobBuffer loaded(table_->BlobFile(), this);
  const TBlobBuffer& source = BlobContents(BlobFieldDesc(field, table_list), image, loaded);
  // The copy starts empty and without a chain: posting the target image
  // writes a chain of its own.
  int32_t code =
      target.OpenBlobBuffer(target_field, target_image, kEngineOwner, table_list, kBlobWriteMode);
  if (code == 0 && source.Size() > 0) {
    code = target.WriteBlob(target_field, target_image, table_list, source.Size(), source.GetData(),
                            0);
  }
  if (code != 0) {
    target.Raise(static_cast<EngineErrorCode>(code),
                 target.BlobFieldDesc(target_field, table_list).Name);
  }
}

// Each BLOB field is opened under the engine owner and cut to size 0. The first failure raises
// with that field's name, and later fields are left as they are.
void TDataCursor::ClearRecordBlobs(uint8_t* image) {
  for (int32_t i = 1; i <= GetFieldCount(); ++i) {
    if (GetTableFieldDesc(i).Type != kFldBlob) continue;
    int32_t code = OpenBlob(i, image, kEngineOwner, true, kBlobWriteMode);
    if (code == 0) code = TruncateBlob(i, image, true, 0);
    if (code != 0) Raise(static_cast<EngineErrorCode>(code), GetTableFieldDesc(i).Name);
  }
}

}  // namespace jw
