/*
 * Encodes and decodes a journal: a head holding a salt, one length per journaled file and a copy
 * of the data header, followed by sealed segments of regions, each region being a file number, an
 * offset and the bytes to write there. A writer appends segments to one byte vector by calling
 * OpenJournalSegment, then AddJournalRegion for each region, then SealJournalSegment with the
 * head's salt. DecodeJournal checks the head and then takes segments in order until the first one
 * that is short, carries another salt, fails its checksum or holds an unsound region. A shared
 * checksum seals both the head and each segment.
 */
#include "engine/core/journal_format.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace jw {
namespace {

constexpr uint8_t kHeadMagic[4] = {'Q', 'J', 'N', 'L'};
constexpr uint8_t kSegmentMagic[4] = {'Q', 'S', 'E', 'G'};
constexpr uint8_t kSegmentMark[4] = {'Q', 'E', 'N', 'D'};

// Head layout: magic at 0, the 8-byte salt at 4, the 8-byte lengths from 12, then the data header,
// then a 4-byte checksum over everything before it.
constexpr int32_t kHeadSalt = 4;
constexpr int32_t kHeadLengths = 12;
constexpr int32_t kHeadDataHeader = 36;
constexpr int32_t kHeadChecksum = kHeadDataHeader + kHeaderSize;
static_assert(kHeadChecksum + 4 == kJournalHeadSize);
// Segment head: magic, the salt at 4 and the 4-byte payload length at 12, with the regions
// following.
constexpr int32_t kSegmentSalt = 4;
constexpr int32_t kSegmentPayloadLength = 12;

// A checksum taken sixteen bytes at a time: a segment of index pages must
// cost a small part of writing it. The bytes are read as little-endian
// 64-bit words; each of eight lanes takes every eighth pair of words of
// each 128 bytes into one 64 x 64-bit multiply, its halves folded, so that
// the lanes' multiplies overlap. The words past the last 128 bytes go to
// the first lane one by one, the last word padded with zeros and marked
// with its length.
inline uint64_t LoadWord(const uint8_t* p) {
  // memcpy allows unaligned reads, and the swap makes the same bytes give the same word on any
  // host.
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

constexpr uint64_t kChecksumFactor = 0xFF51AFD7ED558CCDull;
constexpr int kLanes = 8;
constexpr uint64_t kLaneKeys[kLanes] = {
    0xA0761D6478BD642Full, 0xE7037ED1A0B428DBull, 0x8EBC6AF09C88C6E3ull, 0x589965CC75374CC3ull,
    0x1D8E4E27C47D124Full, 0x9E3779B97F4A7C15ull, 0x632BE59BD9B4E019ull, 0xC4CEB9FE1A85EC53ull};

inline uint64_t MixWord(uint64_t h, uint64_t word) {
  h = (h ^ word) * kChecksumFactor;
  return h ^ (h >> 29);
}

inline uint64_t MixPair(uint64_t h, uint64_t first, uint64_t second, uint64_t key) {
  const unsigned __int128 product =
      static_cast<unsigned __int128>(first ^ h) * static_cast<unsigned __int128>(second ^ key);
  return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

uint32_t Checksum(const uint8_t* bytes, size_t length) {
  uint64_t lanes[kLanes];
  // Each lane's seed mixes in the length, so inputs of different lengths start apart even when
  // their first bytes agree.
  for (int k = 0; k < kLanes; ++k) lanes[k] = kLaneKeys[k] ^ (length + static_cast<uint64_t>(k));
  size_t i = 0;
  // Example, length 300: two 128-byte blocks take bytes 0 to 255, five single words take 256 to
  // 295, and four bytes are left for the padded last word.
  for (; i + 16 * kLanes <= length; i += 16 * kLanes) {
    for (int k = 0; k < kLanes; ++k) {
      const uint8_t* p = bytes + i + 16 * k;
      lanes[k] = MixPair(lanes[k], LoadWord(p), LoadWord(p + 8), kLaneKeys[k]);
    }
  }
  for (; i + 8 <= length; i += 8) lanes[0] = MixWord(lanes[0], LoadWord(bytes + i));
  uint64_t h = lanes[0];
  for (int k = 1; k < kLanes; ++k) h = MixWord(h, lanes[k]);
  // At most seven bytes remain here; the count in the top byte tells a trailing zero byte apart
  // from no byte.
  uint8_t last[8] = {};
  std::memcpy(last, bytes + i, length - i);
  h = (h ^ LoadWord(last) ^ (static_cast<uint64_t>(length - i) << 56)) * 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 32;
  return static_cast<uint32_t>(h);
}

void PutUint64(uint8_t* p, uint64_t v) {
  PutInt64(p, static_cast<int64_t>(v));
}

uint64_t GetUint64(const uint8_t* p) {
  return static_cast<uint64_t>(GetInt64(p));
}

uint32_t GetUint32(const uint8_t* p) {
  return static_cast<uint32_t>(GetInt32(p));
}

}  // namespace

// bytes must hold kJournalHeadSize; the checksum is written last because it covers every field
// before it.
void TJournalHead::EncodeTo(uint8_t* bytes) const {
  std::memcpy(bytes, kHeadMagic, 4);
  PutUint64(bytes + kHeadSalt, Salt);
  for (int32_t f = 0; f < kJournalFileCount; ++f)
    PutInt64(bytes + kHeadLengths + 8 * f, Lengths[f]);
  std::memcpy(bytes + kHeadDataHeader, DataHeader.data(), kHeaderSize);
  PutInt32(bytes + kHeadChecksum, static_cast<int32_t>(Checksum(bytes, kHeadChecksum)));
}

// On false, Salt and some Lengths may already be overwritten.
bool TJournalHead::DecodeFrom(const uint8_t* bytes, size_t size) {
  if (size < static_cast<size_t>(kJournalHeadSize) || std::memcmp(bytes, kHeadMagic, 4) != 0 ||
      GetUint32(bytes + kHeadChecksum) != Checksum(bytes, kHeadChecksum)) {
    return false;
  }
  Salt = GetUint64(bytes + kHeadSalt);
  for (int32_t f = 0; f < kJournalFileCount; ++f) {
    Lengths[f] = GetInt64(bytes + kHeadLengths + 8 * f);
    // -1 is the least length accepted; DecodePayload refuses every region for such a file, since
    // offset > -1 - size holds for every offset of 0 or more.
    if (Lengths[f] < -1) return false;
  }
  // The data file always takes part: the unit is the data header's.
  if (Lengths[0] < kHeaderSize) return false;
  std::memcpy(DataHeader.data(), bytes + kHeadDataHeader, kHeaderSize);
  return true;
}

// The head is only reserved here and is filled by SealJournalSegment, once the payload length is
// known.
size_t OpenJournalSegment(std::vector<uint8_t>& bytes) {
  const size_t start = bytes.size();
  bytes.resize(start + kJournalSegmentHeadSize);
  return start;
}

// The returned pointer is where the caller copies length bytes; any later resize of the vector can
// invalidate it.
uint8_t* AddJournalRegion(std::vector<uint8_t>& bytes, int32_t file, int64_t offset,
                          int32_t length) {
  const size_t at = bytes.size();
  bytes.resize(at + kJournalRegionHeadSize + static_cast<size_t>(length));
  uint8_t* p = bytes.data() + at;
  p[0] = static_cast<uint8_t>(file);
  PutInt64(p + 1, offset);
  PutInt32(p + 9, length);
  return p + kJournalRegionHeadSize;
}

// A segment with no regions is cut away and gives false; otherwise the checksum over head and
// payload is appended, followed by the end mark.
bool SealJournalSegment(std::vector<uint8_t>& bytes, size_t start, uint64_t salt) {
  const size_t tail = bytes.size() - start;
  if (tail == static_cast<size_t>(kJournalSegmentHeadSize)) {
    bytes.resize(start);
    return false;
  }
  bytes.resize(bytes.size() + kJournalSegmentTailSize);
  uint8_t* p = bytes.data() + start;
  std::memcpy(p, kSegmentMagic, 4);
  PutUint64(p + kSegmentSalt, salt);
  PutInt32(p + kSegmentPayloadLength, static_cast<int32_t>(tail - kJournalSegmentHeadSize));
  PutInt32(p + tail, static_cast<int32_t>(Checksum(p, tail)));
  std::memcpy(p + tail + 4, kSegmentMark, 4);
  return true;
}

namespace {

// The regions of one payload; false when one is not sound.
bool DecodePayload(const uint8_t* p, size_t length, const TJournalHead& head,
                   std::vector<TJournalRegion>& regions) {
  size_t at = 0;
  while (at < length) {
    if (length - at < static_cast<size_t>(kJournalRegionHeadSize)) return false;
    const int32_t file = p[at];
    const int64_t offset = GetInt64(p + at + 1);
    const int32_t size = GetInt32(p + at + 9);
    at += kJournalRegionHeadSize;
    // Writing the check as offset > length - size avoids overflowing offset + size; the regions
    // must fill the payload exactly.
    if (file >= kJournalFileCount || size < 0 || static_cast<size_t>(size) > length - at ||
        offset < 0 || offset > head.Lengths[file] - size) {
      return false;
    }
    TJournalRegion region;
    region.File = file;
    region.Offset = offset;
    region.Bytes.assign(p + at, p + at + size);
    regions.push_back(std::move(region));
    at += static_cast<size_t>(size);
  }
  return true;
}

}  // namespace

bool DecodeJournal(const std::vector<uint8_t>& bytes, TJournalHead& head,
                   std::vector<TJournalRegion>& regions) {
  // False only when the head is unsound; a torn or foreign tail just ends the list of regions.
  regions.clear();
  if (!head.DecodeFrom(bytes.data(), bytes.size())) return false;
  size_t at = kJournalHeadSize;
  for (;;) {
    const size_t left = bytes.size() - at;
    // Fewer bytes than an empty segment needs means a torn end.
    if (left < static_cast<size_t>(kJournalSegmentHeadSize + kJournalSegmentTailSize)) break;
    const uint8_t* p = bytes.data() + at;
    if (std::memcmp(p, kSegmentMagic, 4) != 0 || GetUint64(p + kSegmentSalt) != head.Salt) break;
    const int32_t length = GetInt32(p + kSegmentPayloadLength);
    if (length < 0 ||
        static_cast<size_t>(length) > left - kJournalSegmentHeadSize - kJournalSegmentTailSize) {
      break;
    }
    const size_t tail = kJournalSegmentHeadSize + static_cast<size_t>(length);
    if (GetUint32(p + tail) != Checksum(p, tail) ||
        std::memcmp(p + tail + 4, kSegmentMark, 4) != 0) {
      break;
    }
    // Collecting into a vector of its own means a bad region adds none of the regions before it in
    // the same segment.
    std::vector<TJournalRegion> segment;
    // A segment whose checksum holds but whose regions do not was not
    // written by this engine: nothing of it, nor after it, is trusted.
    if (!DecodePayload(p + kJournalSegmentHeadSize, static_cast<size_t>(length), head, segment)) {
      break;
    }
    for (TJournalRegion& region : segment) regions.push_back(std::move(region));
    at += tail + kJournalSegmentTailSize;
  }
  return true;
}

}  // namespace jw
