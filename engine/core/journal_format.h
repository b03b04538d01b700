// The layout of a table's rollback journal (the ".JNL" file beside its data,
// index and BLOB files): the head a unit of body writes starts with, and the
// segments of old bytes that follow it. Numbers are little-endian.
//
//   head, at 0 (kJournalHeadSize bytes)
//     0    magic "QJNL"                                  4
//     4    salt: names the unit's segments               8
//     12   data, index, BLOB file lengths at unit start  3 x 8  (-1: no such file)
//     36   the data header as the disk held it           127
//     163  checksum of bytes 0..162                      4
//   segments, one after another from kJournalHeadSize
//     0    magic "QSEG"                                  4
//     4    salt, as in the head                          8
//     12   payload length p                              4
//     16   regions: file (0 data, 1 index, 2 BLOB) 1, offset 8, length 4, old bytes
//     16+p checksum of bytes 0..16+p-1                   4
//     20+p completion mark "QEND"                        4
//
// A segment counts only whole: checksum and mark right and its salt the
// head's, so that a segment cut off by a crash, or one of an earlier unit
// the file still holds further on, is never played back.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/core/data_file_format.h"

namespace jw {

constexpr int32_t kJournalFileCount = 3;
constexpr int32_t kJournalHeadSize = 167;
constexpr int32_t kJournalSegmentHeadSize = 16;
// Checksum and completion mark.
constexpr int32_t kJournalSegmentTailSize = 8;
// File, offset and length before each region's bytes.
constexpr int32_t kJournalRegionHeadSize = 13;

struct TJournalHead {
  uint64_t Salt = 0;
  // Each file's length when the unit started; -1 for a file the table does not use.
  std::array<int64_t, kJournalFileCount> Lengths{-1, -1, -1};
  std::array<uint8_t, kHeaderSize> DataHeader{};

  void EncodeTo(uint8_t* bytes) const;
  // False unless the bytes hold a whole, sound head.
  bool DecodeFrom(const uint8_t* bytes, size_t size);
};

// The old bytes of one region of one file.
struct TJournalRegion {
  int32_t File = 0;
  int64_t Offset = 0;
  std::vector<uint8_t> Bytes;
};

// A segment is built in place at the end of bytes: opened (room for its
// head), its regions added, and sealed, so that its old bytes are read
// straight into the buffer that goes to the file.

// Opens a segment at the end of bytes and returns where it starts.
size_t OpenJournalSegment(std::vector<uint8_t>& bytes);
// Adds a region of length old bytes to the open segment and returns where
// they go, valid until bytes grows again.
uint8_t* AddJournalRegion(std::vector<uint8_t>& bytes, int32_t file, int64_t offset,
                          int32_t length);
// Seals the segment opened at start: its head, checksum and mark. A
// segment without regions is taken out again; false then.
bool SealJournalSegment(std::vector<uint8_t>& bytes, size_t start, uint64_t salt);

// A journal file's contents: the head, and the regions of every whole
// segment up to the first that is not. False when the head is not sound
// (an invalidated or foreign file). Every region lies within its file's
// length at the unit's start.
bool DecodeJournal(const std::vector<uint8_t>& bytes, TJournalHead& head,
                   std::vector<TJournalRegion>& regions);

}  // namespace jw
