/*
 * Writes a record's key image for an index and tells whether two record images would give the same
 * key. BuildRecordKey zeroes the key, then for each segment writes a null byte and BuildFieldKey's
 * image, stepping PhysicalLength + 1. A non-unique index then gets the record id appended.
 * SameKeySources compares exactly the record bytes that loop reads.
 */
#include "engine/core/record_keys.h"

#include <cstring>

#include "engine/support/field_keys.h"
#include "engine/support/key_images.h"

namespace jw {

void BuildStatusKey(const uint8_t* image, uint8_t* key) {
  key[0] = image[kRecStatus];
  // The status byte comes first, and the record id in its sortable form follows at byte 1.
  EncodeIntKey(GetInt32(image + kRecId), key + 1);
}

void BuildRecordKey(const TDataFile& data, const IndexDescriptor& index, int32_t slot,
                    const uint8_t* image, uint8_t* key) {
  // Zeroed first, so bytes that no segment writes, such as past the last segment of a unique
  // index, hold zero.
  std::memset(key, 0, static_cast<size_t>(index.KeyLength));
  if (slot == kStatusSlot) {
    BuildStatusKey(image, key);
    return;
  }
  const auto language_id = static_cast<uint16_t>(data.LanguageId());
  const auto sort_id = static_cast<uint16_t>(data.SortId());
  int32_t offset = 0;
  for (int32_t s = 0; s < index.SegmentCount; ++s) {
    const FieldDescriptor* field = data.FieldDescByNumber(index.FieldNumbers[s]);
    if (field == nullptr) {
      RaiseEngineError(kErrInvalidIndexField, data.Name(), std::to_string(index.FieldNumbers[s]),
                       index.Name);
    }
    // An auto-increment field is the record id, never null.
    const bool auto_inc = field->IsAutoInc();
    // A field other than auto-increment keeps a null flag at Offset and its value from Offset + 1.
    // The key's null byte is 1 when the value is present.
    const uint8_t* value = auto_inc ? image + kRecId : image + field->Offset + 1;
    key[offset] = auto_inc || image[field->Offset] != 0 ? 1 : 0;
    // A descending index reverses its whole order instead.
    const bool descending = index.Descending == 0 && index.SegmentDescending[s] != 0;
    BuildFieldKey(field->Type, field->PhysicalLength, value, key + offset, sort_id, language_id,
                  descending, index.CaseInsensitive != 0);
    offset += field->PhysicalLength + 1;
  }
  // The id follows the last segment; segments of physical lengths 10 and 4 put it at offset 16.
  if (index.Unique == 0) EncodeIntKey(GetInt32(image + kRecId), key + offset);
}

bool SameKeySources(const TDataFile& data, const IndexDescriptor& index, const uint8_t* a,
                    const uint8_t* b) {
  const auto same = [&](int32_t offset, int32_t length) {
    return std::memcmp(a + offset, b + offset, static_cast<size_t>(length)) == 0;
  };
  // A non-unique key holds the record id, so a changed id changes the key.
  if (index.Unique == 0 && !same(kRecId, 4)) return false;
  for (int32_t s = 0; s < index.SegmentCount; ++s) {
    const FieldDescriptor* field = data.FieldDescByNumber(index.FieldNumbers[s]);
    // A segment naming no field is BuildRecordKey's to refuse.
    if (field == nullptr) return false;
    const bool unchanged =
        field->IsAutoInc() ? same(kRecId, 4) : same(field->Offset, field->PhysicalLength + 1);
    if (!unchanged) return false;
  }
  return true;
}

}  // namespace jw
