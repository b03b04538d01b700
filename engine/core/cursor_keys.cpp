// TDataCursor's keys: key images of the current index, their order and
// their partial forms, the key search under seek and bookmarks, and ranges.
#include <array>
#include <cstring>

#include "engine/core/btree.h"
#include "engine/core/cursor_read_scope.h"
#include "engine/core/record_keys.h"

namespace jw {
const IndexDescriptor& TDataCursor::CurrentIndexDesc() const {
  return table_->IndexFile().IndexDesc(slot_);
}

const FieldDescriptor& TDataCursor::SegmentField(int32_t segment) const {
  const int16_t number = CurrentIndexDesc().FieldNumbers[static_cast<size_t>(segment)];
  const FieldDescriptor* field = table_->DataFile().FieldDescByNumber(number);
  if (field == nullptr) Raise(kErrInvalidIndexField, std::to_string(number), index_name_);
  return *field;
}

void TDataCursor::BuildKey(const uint8_t* image, uint8_t* key) const {
  BuildRecordKey(table_->DataFile(), CurrentIndexDesc(), slot_, image, key);
}

int TDataCursor::CompareKeys(const uint8_t* a, const uint8_t* b, int32_t length) const {
  return order_.Compare(a, b, length);
}

// Each segment takes PhysicalLength + 1 key bytes. With segment lengths 4 and 10, segment 0 covers
// bytes 0 to 4 and segment 1 covers bytes 5 to 15, so position 7 gives segment 1 with start 5. A
// position past the last segment gives -1, and start is then the total length of all segments.
int32_t TDataCursor::SegmentAt(int32_t position, int32_t& start) const {
  const IndexDescriptor& index = CurrentIndexDesc();
  start = 0;
  for (int32_t s = 0; s < index.SegmentCount; ++s) {
    const int32_t length = SegmentField(s).PhysicalLength + 1;
    if (position < start + length) return s;
    start += length;
  }
  return -1;
}

// Whether the key byte at position holds a character of a string segment
// that the locale orders (not its null byte).
bool TDataCursor::InStringSegment(int32_t position) const {
  if (language_id_ == 0 || slot_ == kStatusSlot) return false;
  int32_t start = 0;
  const int32_t segment = SegmentAt(position, start);
  return segment >= 0 && SegmentField(segment).Type == kFldString && position > start;
}

// Under a language a descending segment of an ascending index compares its
// bytes reversed (language 0 stores them inverted instead, and a descending
// index reverses every segment alike).
bool TDataCursor::AgainstIndexOrder(int32_t position) const {
  if (language_id_ == 0 || slot_ == kStatusSlot || CurrentIndexDesc().Descending != 0) {
    return false;
  }
  int32_t start = 0;
  const int32_t segment = SegmentAt(position, start);
  return segment >= 0 && CurrentIndexDesc().SegmentDescending[static_cast<size_t>(segment)] != 0;
}

// Fills bytes from position (a negative position counts as 0) to the key's end with the lowest or
// highest value. String bytes that the locale orders take order_map_'s first or last entry; all
// other bytes take 0x00 or 0xFF.
void TDataCursor::FillKey(uint8_t* key, int32_t position, bool high) const {
  for (int32_t i = std::max(position, 0); i < key_length_; ++i) {
    // A segment compared against index order swaps low and high, so the fill still sorts at the
    // requested extreme.
    const bool top = high != AgainstIndexOrder(i);
    key[i] = InStringSegment(i) ? order_map_[top ? 255 : 0] : (top ? 0xFF : 0x00);
  }
}

void TDataCursor::FillKeyLow(uint8_t* key, int32_t position) const {
  FillKey(key, position, false);
}

void TDataCursor::FillKeyHigh(uint8_t* key, int32_t position) const {
  FillKey(key, position, true);
}

void TDataCursor::KeyLowest(uint8_t* key) const {
  FillKeyLow(key, 0);
}

// After the high fill, each segment's leading byte is set to 1, or to 0 where that segment
// compares reversed. The status slot keeps the plain high fill.
void TDataCursor::KeyHighest(uint8_t* key) const {
  FillKeyHigh(key, 0);
  if (slot_ == kStatusSlot) return;
  const IndexDescriptor& index = CurrentIndexDesc();
  int32_t offset = 0;
  for (int32_t s = 0; s < index.SegmentCount; ++s) {
    key[offset] = AgainstIndexOrder(offset) ? 0 : 1;
    offset += SegmentField(s).PhysicalLength + 1;
  }
}

// Adds one to the first min(length, key_length_) bytes, starting from the last byte. A string byte
// steps to the next entry of order_map_; any other byte adds 1. A byte already at its top wraps to
// the bottom and carries to the byte before it, so non-string bytes {0x01, 0xFF} become {0x02,
// 0x00}.
void TDataCursor::IncrementKey(uint8_t* key, int32_t length) const {
  for (int32_t i = std::min(length, key_length_) - 1; i >= 0; --i) {
    if (InStringSegment(i)) {
      // A byte missing from order_map_ finds end(), fails the test below, wraps, and carries.
      const auto* at = std::find(std::begin(order_map_), std::end(order_map_), key[i]);
      if (at < std::end(order_map_) - 1) {
        key[i] = *(at + 1);
        return;
      }
      key[i] = order_map_[0];
    } else if (key[i] != 0xFF) {
      ++key[i];
      return;
    } else {
      key[i] = 0x00;
    }
  }
  // Every byte carried, so the key stays at 0xFF throughout.
  std::memset(key, 0xFF, static_cast<size_t>(std::min(length, key_length_)));
}

// Mirrors IncrementKey: a string byte steps back in order_map_, and a missing or first entry wraps
// to order_map_[255] and borrows. Any other byte at 0x00 wraps to 0xFF.
void TDataCursor::DecrementKey(uint8_t* key, int32_t length) const {
  for (int32_t i = std::min(length, key_length_) - 1; i >= 0; --i) {
    if (InStringSegment(i)) {
      const auto* at = std::find(std::begin(order_map_), std::end(order_map_), key[i]);
      if (at > std::begin(order_map_) && at < std::end(order_map_)) {
        key[i] = *(at - 1);
        return;
      }
      key[i] = order_map_[255];
    } else if (key[i] != 0x00) {
      --key[i];
      return;
    } else {
      key[i] = 0xFF;
    }
  }
  // Every byte borrowed, so the key stays at 0x00 throughout.
  std::memset(key, 0x00, static_cast<size_t>(std::min(length, key_length_)));
}

// Byte count of the leading field_count segments, plus partial_length bytes of the next segment
// and that segment's leading byte. Fields of lengths 4 and 10 with partial_length 3 give 5 + 11 +
// 4 = 20, capped at key_length_.
int32_t TDataCursor::PrefixLength(int32_t field_count, int32_t partial_length) const {
  int32_t length = 0;
  for (int32_t s = 0; s < field_count; ++s) length += SegmentField(s).PhysicalLength + 1;
  if (partial_length > 0) length += partial_length + 1;
  return std::min(length, key_length_);
}

// With key_is_image, source is already a key and key_length_ bytes are copied from it. Otherwise
// source is a record image and the key is built from it.
void TDataCursor::MakeKey(bool key_is_image, const uint8_t* source, uint8_t* key) const {
  if (key_is_image) {
    std::memcpy(key, source, static_cast<size_t>(key_length_));
  } else {
    BuildKey(source, key);
  }
}

// Puts back the end flags held before a search. When both were set, SetOff also clears the
// position and the record.
void TDataCursor::KeepEndFlags(bool was_bof, bool was_eof) {
  if (was_bof && was_eof) {
    SetOff();
  } else if (was_bof) {
    SetBof();
  } else if (was_eof) {
    SetEof();
  }
}

// Returns true only when a visible key equal to key is found. A key below the range start lands on
// the range's first record, and a key above the range end lands on its last record.
bool TDataCursor::SearchKey(const uint8_t* key, bool nearest, bool keep_end_flags) {
  const bool was_bof = bof_;
  const bool was_eof = eof_;
  const auto done = [&](bool exact) {
    if (keep_end_flags) KeepEndFlags(was_bof, was_eof);
    return exact;
  };
  if (RangeEmpty()) {
    SetOff();
    return done(false);
  }
  const uint8_t* start = RangeStartKey();
  const uint8_t* end = RangeEndKey();
  if (start != nullptr && CompareKeys(key, start, key_length_) < 0) {
    if (!PositionEdge(1)) SetOff();
    return done(false);
  }
  if (end != nullptr && CompareKeys(key, end, key_length_) > 0) {
    if (!PositionEdge(-1)) SetOff();
    return done(false);
  }
  TBTree tree(table_->IndexFile(), *this);
  // One walk finds the key and where it stands, from the leaf the cursor
  // stands on when the searches keep landing there.
  TLeafSpot spot = search_from_spot_ ? spot_ : TLeafSpot();
  std::array<uint8_t, kMaxKeyLength> spot_key;
  // Searches moving up the leaf by even steps (keys sought in ascending
  // order) ready the records of the searches to come.
  std::array<int32_t, 3> ahead{};
  const TKeyPosition at =
      tree.Navigate(key, true, &spot, spot_key.data(), ahead, kRecordPrefetchDistance);
  PrefetchRecords(ahead);
  // Compared before StandOnSpot replaces spot_. The next search starts from the spot only when it
  // stayed on the same page of the same file and slot.
  search_from_spot_ = spot.Ordinal != 0 && spot.File == spot_.File && spot.Slot == spot_.Slot &&
                      spot.Page == spot_.Page;
  // The first equal key; in the bitmap view it counts only when visible.
  if (at.Found && (!bitmap_view_ || visible_->IsSet(spot.RecordNumber))) {
    StandOnSpot(spot, spot_key.data());
    return done(true);
  }
  if (!nearest) return done(false);
  if (bitmap_view_) {
    // Looks forward from the position before the insertion point first, then backward from the
    // insertion point.
    if (!StandOnVisible(at.Ordinal - 1, 1) && !StandOnVisible(at.Ordinal, -1)) SetOff();
  } else if (spot.Ordinal != 0 && at.Ordinal <= range_end_) {
    StandOnSpot(spot, spot_key.data());
  } else if (PositionEdge(-1)) {
    // Every key of the range sorts below the one searched for.
    SetEof();
  }
  return done(false);
}

bool TDataCursor::SeekKey(bool key_is_image, const uint8_t* key, uint8_t* record,
                          int32_t partial_length, bool nearest, int32_t field_count) {
  // Natural order has no key to seek on.
  if (NaturalOrderInForce()) return false;
  TCursorReadScope read(*this);
  std::array<uint8_t, kMaxKeyLength> search;
  MakeKey(key_is_image, key, search.data());
  const IndexDescriptor& index = CurrentIndexDesc();
  const bool unique = index.Unique != 0;
  // A seek is partial with fewer fields than segments, with a partial length, or on any non-unique
  // index. Keys of a non-unique index end with the record id, so no full key given by the caller
  // can match one exactly.
  const bool partial = (field_count >= 1 && field_count < index.SegmentCount) || !unique ||
                       (field_count == 0 && partial_length > 0);
  bool matched;
  if (partial) {
    // A non-unique index sought with no field count and no partial length matches on all its value
    // segments.
    const int32_t segments =
        !unique && field_count == 0 && partial_length == 0 ? index.SegmentCount : field_count;
    const int32_t prefix = PrefixLength(segments, partial_length);
    // Filling past the prefix with the lowest value in index order makes the search land on the
    // first key that starts with the prefix.
    if (index.Descending != 0) {
      FillKeyHigh(search.data(), prefix);
    } else {
      FillKeyLow(search.data(), prefix);
    }
    SearchKey(search.data(), true, false);
    // The match is judged on the prefix bytes of the key the search landed on.
    matched = !RangeEmpty() && OnRecord() && CompareKeys(key_.data(), search.data(), prefix) == 0;
  } else {
    matched = SearchKey(search.data(), nearest, false);
  }
  // SearchKey sets EOF alone when every key sorts below the one sought, and the cursor already
  // stands on the last record there.
  if (eof_ && !bof_ && PositionEdge(-1)) {
    // A seek beyond the last key lands on the range's last record.
    bof_ = eof_ = false;
  }
  // The image gets the current record, or zeros when there is none.
  if (record != nullptr) CopyOut(OnRecord() ? 0 : kErrNoCurrentRecord, record);
  return matched;
}

const uint8_t* TDataCursor::RangeStartKey() const {
  return range_active_ && range_has_start_ ? range_start_key_.data() : nullptr;
}

const uint8_t* TDataCursor::RangeEndKey() const {
  return range_active_ && range_has_end_ ? range_end_key_.data() : nullptr;
}

// A bound left null leaves that side of the range open. Resynchronise recomputes the view and
// returns to the bookmarked record.
void TDataCursor::SetRange(bool key_is_image, const uint8_t* start, int32_t start_fields,
                           const uint8_t* end, int32_t end_fields) {
  if (NaturalOrderInForce()) return;
  TCursorReadScope read(*this);
  const IndexDescriptor& index = CurrentIndexDesc();
  const bool descending = index.Descending != 0;
  // A bound of fewer fields (every bound of a non-unique index) covers
  // every key that starts with it.
  const auto make_bound = [&](const uint8_t* source, int32_t fields, bool low,
                              std::vector<uint8_t>& bound) {
    bound.assign(static_cast<size_t>(key_length_), 0);
    MakeKey(key_is_image, source, bound.data());
    if ((fields >= 1 && fields < index.SegmentCount) || index.Unique == 0) {
      const int32_t prefix = PrefixLength(fields == 0 ? index.SegmentCount : fields, 0);
      // In a descending index the start bound fills high and the end bound fills low, so the
      // covered keys still lie between the two bounds.
      if (low != descending) {
        FillKeyLow(bound.data(), prefix);
      } else {
        FillKeyHigh(bound.data(), prefix);
      }
    }
  };
  range_has_start_ = start != nullptr;
  range_has_end_ = end != nullptr;
  if (range_has_start_) make_bound(start, start_fields, true, range_start_key_);
  if (range_has_end_) make_bound(end, end_fields, false, range_end_key_);
  range_active_ = true;
  Resynchronise();
}

// Start and end keys go back to all 0x00 and all 0xFF, the extremes that cover every key.
void TDataCursor::CancelRange() {
  if (NaturalOrderInForce()) return;
  TCursorReadScope read(*this);
  std::fill(range_start_key_.begin(), range_start_key_.end(), 0x00);
  std::fill(range_end_key_.begin(), range_end_key_.end(), 0xFF);
  range_active_ = range_has_start_ = range_has_end_ = false;
  Resynchronise();
}

}  // namespace jw
