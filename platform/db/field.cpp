/*
 * A field is a typed column bound to at most one dataset, and every read and write of its value
 * passes through that dataset. Changing its dataset, name, kind or size first calls CheckInactive
 * on each dataset involved, before any state changes. Reads go to the dataset's stored data,
 * except while Validate runs the OnValidate handler: then they return the pending value handed to
 * Validate. The typed accessors read through GetAsVariant and turn a null value into 0, false or a
 * default Currency.
 */
#include "platform/db/field.h"

#include <cstring>

#include "platform/db/data_set.h"
#include "platform/db/db_errors.h"

namespace jw {

TField::TField(TComponent* owner, TFieldType type) : TComponent(owner), data_type_(type) {}

TField::~TField() {
  if (dataset_ != nullptr) dataset_->RemoveField(this);
}

void TField::SetDataSet(TDataSet* dataset) {
  if (dataset == dataset_) return;
  // The old dataset is checked and the new one has added the field before the old one drops it, so
  // if a check or AddField throws, dataset_ still names the old dataset.
  if (dataset_ != nullptr) dataset_->CheckInactive();
  if (dataset != nullptr) {
    dataset->CheckInactive();
    dataset->AddField(this);
  }
  if (dataset_ != nullptr) dataset_->RemoveField(this);
  dataset_ = dataset;
}

void TField::SetFieldName(std::string name) {
  if (dataset_ != nullptr) dataset_->CheckInactive();
  field_name_ = std::move(name);
}

void TField::SetFieldKind(TFieldKind kind) {
  if (dataset_ != nullptr) dataset_->CheckInactive();
  field_kind_ = kind;
}

void TField::SetSize(int32_t size) {
  if (dataset_ != nullptr) dataset_->CheckInactive();
  size_ = size;
}

int32_t TField::DataSize() const {
  return 0;
}

int TField::Index() const {
  // The field's position is found by a linear scan of the dataset's field list, so it is -1 when
  // the field is unbound or not listed.
  if (dataset_ == nullptr) return -1;
  for (int i = 0; i < dataset_->FieldCount(); ++i) {
    if (dataset_->Fields(i) == this) return i;
  }
  return -1;
}

const std::string& TField::DisplayName() const {
  // The returned reference is to a member, so it stays valid only while the field lives and the
  // label or name is not reassigned.
  return display_label_.empty() ? field_name_ : display_label_;
}

bool TField::IsIndexField() const {
  return dataset_ != nullptr && dataset_->GetIsIndexField(this);
}

bool TField::CanModify() const {
  return !read_only_ && dataset_ != nullptr && dataset_->CanModify();
}

void TField::Bind(int32_t field_no, int32_t offset) {
  field_no_ = field_no;
  offset_ = offset;
}

bool TField::GetData(void* buffer, bool native) const {
  if (dataset_ == nullptr) DatabaseErrorFmt(db_text::kFieldNoDataSet, DisplayName());
  // Inside an OnValidate handler, a null pending buffer reads as a null value, so IsNull returns
  // true for a value about to be cleared.
  if (validating_) {
    // The value about to be written is in the native form; a read in the
    // field's own form (a BCD field's Currency) converts it as a stored
    // value is converted.
    if (validate_buffer_ == nullptr) return false;
    // A null buffer only asks whether a value is present; nothing is copied.
    if (buffer == nullptr) return true;
    if (native) {
      std::memcpy(buffer, validate_buffer_, DataSize());
    } else {
      dataset_->DataConvert(const_cast<TField*>(this), validate_buffer_, buffer, false);
    }
    return true;
  }
  // The native form, the one every scalar read asks for, goes straight to
  // the dataset.
  if (native || buffer == nullptr) return dataset_->GetFieldData(const_cast<TField*>(this), buffer);
  return dataset_->GetConvertedFieldData(const_cast<TField*>(this), buffer);
}

void TField::SetData(const void* buffer, bool native) {
  if (dataset_ == nullptr) DatabaseErrorFmt(db_text::kFieldNoDataSet, DisplayName());
  dataset_->SetFieldBytes(this, buffer, native);
}

void TField::Validate(const void* buffer) {
  if (!OnValidate) return;
  validating_ = true;
  validate_buffer_ = buffer;
  // Both flags are reset on the normal and the throwing path, so reads after a failed validation
  // go to the dataset again.
  try {
    OnValidate(this);
  } catch (...) {
    validating_ = false;
    validate_buffer_ = nullptr;
    throw;
  }
  validating_ = false;
  validate_buffer_ = nullptr;
}

void TField::Change() {
  if (OnChange) OnChange(this);
}

bool TField::IsNull() const {
  return !GetData(nullptr);
}

void TField::SetValue(const Variant& value) {
  // Both null and empty variants clear the field instead of being stored as a value.
  if (VarIsNull(value) || VarIsEmpty(value)) {
    Clear();
  } else {
    SetAsVariant(value);
  }
}

Variant TField::OldValue() const {
  return dataset_->GetStateFieldValue(dsOldValue, const_cast<TField*>(this));
}

Variant TField::NewValue() const {
  return dataset_->GetStateFieldValue(dsNewValue, const_cast<TField*>(this));
}

Variant TField::CurValue() const {
  return dataset_->GetStateFieldValue(dsCurValue, const_cast<TField*>(this));
}

std::string TField::GetAsString() const {
  return VarToStr(GetAsVariant());
}

void TField::SetAsStringValue(const std::string& value) {
  // An empty string is written as null, so assigning "" clears the field.
  SetValue(value.empty() ? Null() : Variant(value));
}

int32_t TField::GetAsInteger() const {
  const Variant value = GetAsVariant();
  return VarIsNull(value) ? 0 : value.AsInteger();
}

double TField::AsFloat() const {
  const Variant value = GetAsVariant();
  return VarIsNull(value) ? 0 : value.AsDouble();
}

bool TField::AsBoolean() const {
  const Variant value = GetAsVariant();
  return VarIsNull(value) ? false : value.AsBoolean();
}

TDateTime TField::AsDateTime() const {
  const Variant value = GetAsVariant();
  return VarIsNull(value) ? 0 : value.AsDateTime();
}

Currency TField::AsCurrency() const {
  const Variant value = GetAsVariant();
  return VarIsNull(value) ? Currency() : value.AsCurrency();
}

void TField::Assign(TPersistent* source) {
  // A null source clears the value; another field passes on only its value, not its other
  // properties.
  if (source == nullptr) {
    Clear();
    return;
  }
  if (auto* field = dynamic_cast<TField*>(source)) {
    SetValue(field->Value());
    return;
  }
  TComponent::Assign(source);
}

}  // namespace jw
