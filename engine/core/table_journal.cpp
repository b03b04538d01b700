#include "engine/core/table_journal.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <iterator>
#include <random>

#include "engine/core/prefetch.h"
#include "engine/core/table_file.h"
#include "engine/core/table_files.h"
#include "engine/support/engine_errors.h"
#include "engine/support/file_objects.h"

namespace jw {
namespace {

// A unit's old bytes are read and written in pieces of at most this many bytes.
constexpr int64_t kCopyPieceBytes = 8 << 20;
// The old bytes of the region this many ahead are prefetched, when it
// holds no more than kPrefetchedRegionBytes (a record rather than a page).
constexpr size_t kOldBytesAhead = 8;
constexpr int64_t kPrefetchedRegionBytes = 512;
// A journal that grew past this is cut back when its unit ends, so that a
// large unit does not keep its disk space; a smaller one stays as it is, for
// the next unit to write over: a statement that changes thousands of rows
// commits every few thousand, each with a journal of megabytes, and a
// journal cut and grown again every time costs the file system a release
// and an allocation of every block.
constexpr int64_t kKeptJournalBytes = 32 << 20;

uint64_t NewSalt() {
  static const uint64_t base = [] {
    std::random_device device;
    return (static_cast<uint64_t>(device()) << 32) ^ device();
  }();
  static std::atomic<uint64_t> count{0};
  const auto now =
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  return base ^ now ^ (count.fetch_add(1) << 48);
}

bool FileTakesPart(const TTableFile* file) {
  return file != nullptr && file->IsOpen();
}

// The later of two change counters, which go round past 2^31 - 1, and one more.
int32_t CounterPast(int32_t a, int32_t b) {
  const auto ua = static_cast<uint32_t>(a);
  const auto ub = static_cast<uint32_t>(b);
  const uint32_t later = static_cast<int32_t>(ua - ub) >= 0 ? ua : ub;
  return static_cast<int32_t>(later + 1);
}

[[noreturn]] void RaiseFileError(OsFileError error, const std::string& path) {
  RaiseEngineError(EngineCodeFromOsError(error), path);
}

std::array<int64_t, kJournalFileCount> FileLengths(const TJournalFiles& files) {
  std::array<int64_t, kJournalFileCount> lengths{};
  for (int32_t f = 0; f < kJournalFileCount; ++f) {
    lengths[f] = FileTakesPart(files[f]) ? files[f]->Length() : -1;
  }
  return lengths;
}

// Old and new bytes are compared this many at a time: a stretch of equal
// bytes that holds a whole block splits the changed bytes around it into
// two regions, whose second head costs less than the block.
constexpr int64_t kDiffBlock = 64;

inline uint64_t Word(const uint8_t* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// Sixteen bytes in a vector register where the machine has one.
using TBytes16 = uint64_t __attribute__((vector_size(16)));

inline TBytes16 Load16(const uint8_t* p) {
  TBytes16 bytes;
  std::memcpy(&bytes, p, sizeof bytes);
  return bytes;
}

bool SameBytes(const uint8_t* a, const uint8_t* b, int64_t count) {
  if (count != kDiffBlock) return std::memcmp(a, b, static_cast<size_t>(count)) == 0;
  const TBytes16 differ = (Load16(a) ^ Load16(b)) | (Load16(a + 16) ^ Load16(b + 16)) |
                          (Load16(a + 32) ^ Load16(b + 32)) | (Load16(a + 48) ^ Load16(b + 48));
  return (differ[0] | differ[1]) == 0;
}

// Calls take(start, stop) for each stretch of [0, size) where a and b
// differ, from its first differing byte to its last.
template <typename Take>
void ForEachChange(const uint8_t* a, const uint8_t* b, int64_t size, Take take) {
  int64_t start = -1;
  int64_t stop = 0;
  const auto close = [&] {
    while (stop - 8 > start && Word(a + stop - 8) == Word(b + stop - 8)) stop -= 8;
    while (a[stop - 1] == b[stop - 1]) --stop;
    take(start, stop);
    start = -1;
  };
  for (int64_t at = 0; at < size; at += kDiffBlock) {
    const int64_t count = std::min(kDiffBlock, size - at);
    if (SameBytes(a + at, b + at, count)) {
      if (start >= 0) close();
      continue;
    }
    if (start < 0) {
      start = at;
      while (start + 8 < at + count && Word(a + start) == Word(b + start)) start += 8;
      while (a[start] == b[start]) ++start;
    }
    stop = at + count;
  }
  if (start >= 0) close();
}

// Whether the unit of the head is over: the data header it began from is
// no longer the one on the disk (the mark aside). The header that ends a
// unit moves its change counter, so every unit that ended leaves this
// behind, and so does a journal of an earlier table of the name.
bool EndedUnit(const TJournalHead& head, const uint8_t* disk) {
  const uint8_t* image = head.DataHeader.data();
  return std::memcmp(image, disk, kHdrDirtyFlag) != 0 ||
         std::memcmp(image + kHdrDirtyFlag + 1, disk + kHdrDirtyFlag + 1,
                     kHeaderSize - kHdrDirtyFlag - 1) != 0;
}

}  // namespace

TTableJournal::~TTableJournal() {
  Close();
}

void TTableJournal::SetPath(const std::string& path) {
  if (path == path_) return;
  Close();
  path_ = path;
}

void TTableJournal::Raise(OsFileError error) const {
  RaiseFileError(error, path_);
}

void TTableJournal::Open() {
  if (file_.IsOpen()) return;
  OsFileError error = file_.Open(path_, true, false);
  if (error == OsFileError::NotFound) {
    // Made empty and let go at once: the writers of every process keep it
    // open side by side, and none removes it while one does.
    error = file_.Create(path_, true);
    if (error == OsFileError::None || error == OsFileError::Exists) {
      file_.Close();
      error = file_.Open(path_, true, false);
    }
  }
  if (error != OsFileError::None) Raise(error);
}

void TTableJournal::Append(bool sync) {
  const auto length = static_cast<int64_t>(buffer_.size());
  if (file_.WriteAt(end_, buffer_.data(), length) != length) RaiseEngineError(kErrWrite, path_);
  end_ += length;
  unsynced_ = !sync;
  if (sync && !file_.Sync()) RaiseEngineError(kErrWrite, path_);
  for (const TTakenRegion& region : taken_) {
    TRanges& covered = covered_[region.File];
    // A commit's thousands of regions come in order: each goes in at the
    // end without a search.
    if (covered.empty() || region.From > covered.back().second) {
      covered.emplace_back(region.From, region.To);
    } else {
      Cover(region.File, region.From, region.To);
    }
  }
  taken_.clear();
  planned_.insert(planned_.end(), planning_.begin(), planning_.end());
  planning_.clear();
}

void TTableJournal::SyncWritten(bool sync) {
  if (!sync || !unsynced_) return;
  if (!file_.Sync()) RaiseEngineError(kErrWrite, path_);
  unsynced_ = false;
}

bool TTableJournal::StartHead(const TJournalFiles& files,
                              const std::array<int64_t, kJournalFileCount>& lengths) {
  buffer_.clear();
  if (active_ || path_.empty()) return false;
  TJournalHead head;
  head.Lengths = lengths;
  // A table being made has no header yet to go back to: a failed make
  // deletes its files instead.
  if (head.Lengths[0] < kHeaderSize) return false;
  Open();
  head.Salt = NewSalt();
  if (!files[0]->CopyMappedHead(kHeaderSize, head.DataHeader.data(), kHeaderSize)) {
    files[0]->ReadAt(0, head.DataHeader.data(), kHeaderSize, false);
  }
  head_ = head;
  for (auto& covered : covered_) covered.clear();
  taken_.clear();
  planning_.clear();
  buffer_.resize(kJournalHeadSize);
  head.EncodeTo(buffer_.data());
  end_ = 0;
  return true;
}

void TTableJournal::Begin(const TJournalFiles& files, bool sync) {
  // A write-back's plan has started the unit already, lengths and all.
  if (active_ || path_.empty()) return;
  if (!StartHead(files, FileLengths(files))) return;
  Append(sync);
  active_ = true;
}

void TTableJournal::FindGaps(int32_t file, int64_t offset, int64_t end, TRanges& gaps) const {
  // What lies past the file's length at the start goes with the length.
  end = std::min(end, head_.Lengths[file]);
  if (offset >= end) return;
  const TRanges& covered = covered_[file];
  auto it = std::partition_point(covered.begin(), covered.end(),
                                 [&](const auto& region) { return region.second <= offset; });
  int64_t at = offset;
  for (; at < end && it != covered.end() && it->first < end; ++it) {
    if (it->first > at) gaps.emplace_back(at, it->first);
    at = std::max(at, it->second);
  }
  if (at < end) gaps.emplace_back(at, end);
}

void TTableJournal::DropPlanned(int32_t file, int64_t offset, const uint8_t* bytes, TRanges& gaps) {
  kept_gaps_.clear();
  for (const auto& [from, to] : gaps) {
    int64_t at = from;
    for (const TPlannedRegion& planned : planned_) {
      if (planned.File != file || planned.To <= at || planned.From >= to) continue;
      const int64_t start = std::max(at, planned.From);
      const int64_t stop = std::min(to, planned.To);
      // The planned bytes themselves (the file writes what it laid out)
      // need no comparison.
      const uint8_t* written = bytes + (start - offset);
      const uint8_t* laid_out = planned.Bytes + (start - planned.From);
      if (written != laid_out &&
          std::memcmp(written, laid_out, static_cast<size_t>(stop - start)) != 0) {
        continue;
      }
      if (start > at) kept_gaps_.emplace_back(at, start);
      at = stop;
    }
    if (at < to) kept_gaps_.emplace_back(at, to);
  }
  gaps.swap(kept_gaps_);
}

void TTableJournal::ReadOld(TTableFile& target, int64_t offset, uint8_t* into, int32_t size) {
  // Through the file's mapping where it serves: a write-back's old pages
  // then cost a copy, not a read call each.
  if (target.ReadMapped(offset, into, size) != size) target.ReadAt(offset, into, size, false);
}

void TTableJournal::TakeGaps(TTableFile& target, int32_t file, const TRanges& gaps,
                             const uint8_t* bytes, int64_t offset, bool plan) {
  for (const auto& [from, to] : gaps) {
    for (int64_t piece = from; piece < to; piece += kCopyPieceBytes) {
      const int64_t piece_end = std::min(to, piece + kCopyPieceBytes);
      const auto size = static_cast<int32_t>(piece_end - piece);
      if (bytes == nullptr) {
        ReadOld(target, piece, AddJournalRegion(buffer_, file, piece, size), size);
        taken_.push_back({file, piece, piece_end});
        continue;
      }
      if (old_bytes_.size() < static_cast<size_t>(size))
        old_bytes_.resize(static_cast<size_t>(size));
      ReadOld(target, piece, old_bytes_.data(), size);
      // Bytes the write leaves as they are need nothing to bring them
      // back (the clean records a bridged write carries along, the
      // unchanged parts of an index page).
      const uint8_t* new_at = bytes + (piece - offset);
      ForEachChange(old_bytes_.data(), new_at, size, [&](int64_t start, int64_t stop) {
        const auto length = static_cast<int32_t>(stop - start);
        std::memcpy(AddJournalRegion(buffer_, file, piece + start, length),
                    old_bytes_.data() + start, static_cast<size_t>(length));
        taken_.push_back({file, piece + start, piece + stop});
      });
      if (plan) planning_.push_back({file, piece, piece_end, new_at});
    }
  }
}

void TTableJournal::Cover(int32_t file, int64_t from, int64_t to) {
  TRanges& covered = covered_[file];
  // The regions that overlap or touch [from, to) become one.
  const auto first = std::partition_point(covered.begin(), covered.end(),
                                          [&](const auto& region) { return region.second < from; });
  auto last = first;
  int64_t start = from;
  int64_t stop = to;
  for (; last != covered.end() && last->first <= to; ++last) {
    start = std::min(start, last->first);
    stop = std::max(stop, last->second);
  }
  if (first == last) {
    covered.emplace(first, from, to);
    return;
  }
  *first = {start, stop};
  covered.erase(first + 1, last);
}

void TTableJournal::BeforeWrite(const TJournalFiles& files, int32_t file,
                                std::span<const TWriteBackRegion> changes, bool sync) {
  if (!active_) return;
  buffer_.clear();
  taken_.clear();
  planning_.clear();
  const size_t segment = OpenJournalSegment(buffer_);
  for (const TWriteBackRegion& change : changes) {
    const bool cut = change.Length == 0;
    gaps_.clear();
    FindGaps(file, change.Offset, cut ? files[file]->Length() : change.Offset + change.Length,
             gaps_);
    if (!cut && !planned_.empty()) DropPlanned(file, change.Offset, change.Bytes, gaps_);
    TakeGaps(*files[file], file, gaps_, cut ? nullptr : change.Bytes, change.Offset, false);
  }
  if (SealJournalSegment(buffer_, segment, head_.Salt)) Append(sync);
}

TWriteBackPlan& TTableJournal::PlanWriteBack(const TJournalFiles& files) {
  planned_.clear();
  for (int32_t f = 0; f < kJournalFileCount; ++f) {
    plan_.Regions[f].clear();
    int64_t length = 0;
    if (!path_.empty() && FileTakesPart(files[f])) {
      length = active_ ? head_.Lengths[f] : files[f]->Length();
    }
    plan_.KeptLengths[f] = std::max<int64_t>(0, length);
  }
  return plan_;
}

void TTableJournal::BeforeWrites(const TJournalFiles& files, bool begin, bool sync) {
  std::array<int64_t, kJournalFileCount> lengths{};
  for (int32_t f = 0; f < kJournalFileCount; ++f) {
    lengths[f] = FileTakesPart(files[f]) ? plan_.KeptLengths[f] : -1;
  }
  const bool starting = begin && StartHead(files, lengths);
  if (!active_ && !starting) return;
  if (!starting) buffer_.clear();
  taken_.clear();
  planning_.clear();
  const size_t segment = OpenJournalSegment(buffer_);
  for (int32_t f = 0; f < kJournalFileCount; ++f) {
    // The regions in order, what lies past the file's length at the start
    // left to the length, and those without bytes that overlap or touch (a
    // header listed among the records, neighbouring records) as one.
    ranges_.clear();
    for (const TWriteBackRegion& region : plan_.Regions[f]) {
      const int64_t end = std::min(region.Offset + region.Length, head_.Lengths[f]);
      if (region.Offset < end)
        ranges_.push_back({region.Offset, end - region.Offset, region.Bytes});
    }
    if (ranges_.empty()) continue;
    std::sort(ranges_.begin(), ranges_.end(),
              [](const auto& a, const auto& b) { return a.Offset < b.Offset; });
    size_t merged = 0;
    for (size_t i = 1; i < ranges_.size(); ++i) {
      TWriteBackRegion& last = ranges_[merged];
      const TWriteBackRegion& next = ranges_[i];
      if (last.Bytes == nullptr && next.Bytes == nullptr &&
          next.Offset <= last.Offset + last.Length) {
        last.Length = std::max(last.Length, next.Offset + next.Length - last.Offset);
      } else {
        ranges_[++merged] = next;
      }
    }
    ranges_.resize(merged + 1);
    for (size_t i = 0; i < ranges_.size(); ++i) {
      // The old bytes of records spread over the file lie far apart in its
      // mapping: those a few regions ahead are asked for while these are
      // copied.
      if (i + kOldBytesAhead < ranges_.size()) {
        const TWriteBackRegion& ahead = ranges_[i + kOldBytesAhead];
        const uint8_t* mapped = files[f]->PrefetchAddress(ahead.Offset);
        if (mapped != nullptr && ahead.Length <= kPrefetchedRegionBytes) {
          PrefetchRangeForRead(mapped, static_cast<size_t>(ahead.Length));
        }
      }
      const TWriteBackRegion& range = ranges_[i];
      gaps_.clear();
      FindGaps(f, range.Offset, range.Offset + range.Length, gaps_);
      TakeGaps(*files[f], f, gaps_, range.Bytes, range.Offset, true);
    }
  }
  if (!SealJournalSegment(buffer_, segment, head_.Salt) && !starting) {
    // Nothing the write-back changes needs old bytes kept.
    planned_.insert(planned_.end(), planning_.begin(), planning_.end());
    planning_.clear();
    SyncWritten(sync);
    return;
  }
  Append(sync);
  active_ = true;
}

void TTableJournal::End() {
  if (!active_) return;
  active_ = false;
  for (auto& covered : covered_) covered.clear();
  planned_.clear();
  // The data header written was the unit's commit point: the head no longer
  // matches it, so every reader takes the journal for stale from here on,
  // and the next unit writes its own head over it.
  if (end_ > kKeptJournalBytes && !file_.Truncate(0)) RaiseEngineError(kErrWrite, path_);
}

void TTableJournal::Abandon() {
  active_ = false;
  for (auto& covered : covered_) covered.clear();
  taken_.clear();
  planned_.clear();
  planning_.clear();
}

void TTableJournal::Close(TTableFile* data) noexcept {
  Abandon();
  if (!file_.IsOpen()) return;
  file_.Close();
  // A journal some process still holds, or one that holds a unit, stays.
  if (!Present(path_, data)) OsDeleteFile(path_);
}

void TTableJournal::Remove(const std::string& path) {
  const OsFileError error = OsDeleteFile(path);
  if (error == OsFileError::None || error == OsFileError::NotFound) return;
  if (error != OsFileError::AccessDenied) RaiseFileError(error, path);
  // Another process keeps it open for its own units: the head goes instead.
  TOsFile file;
  const OsFileError opened = file.Open(path, true, false);
  if (opened != OsFileError::None) RaiseFileError(opened, path);
  const uint8_t none[4] = {};
  if (file.WriteAt(0, none, 4) != 4 || !file.Sync()) RaiseEngineError(kErrWrite, path);
}

bool TTableJournal::ReadDataHeader(const std::string& path, TTableFile* data,
                                   uint8_t* header) noexcept {
  try {
    if (data != nullptr && data->IsOpen()) {
      return data->ReadAt(0, header, kHeaderSize, true) == kHeaderSize;
    }
  } catch (const EQuireEngineError&) {
    return false;
  }
  TOsFile file;
  return file.Open(ChangeFileExt(path, kTableFileExts.Data), false, false) == OsFileError::None &&
         file.ReadAt(0, header, kHeaderSize) == kHeaderSize;
}

bool TTableJournal::Present(const std::string& path, TTableFile* data) {
  return UnitSalt(path, data).has_value();
}

std::optional<uint64_t> TTableJournal::UnitSalt(const std::string& path, TTableFile* data) {
  if (path.empty()) return std::nullopt;
  TOsFile file;
  if (file.Open(path, false, false) != OsFileError::None) return std::nullopt;
  uint8_t bytes[kJournalHeadSize];
  if (file.ReadAt(0, bytes, kJournalHeadSize) != kJournalHeadSize) return std::nullopt;
  TJournalHead head;
  if (!head.DecodeFrom(bytes, kJournalHeadSize)) return std::nullopt;
  // A data header that cannot be read leaves the head counting.
  uint8_t disk[kHeaderSize];
  if (ReadDataHeader(path, data, disk) && EndedUnit(head, disk)) return std::nullopt;
  return head.Salt;
}

bool TTableJournal::PlayBack(const std::string& path, const TJournalFiles& files, bool own) {
  std::vector<uint8_t> bytes;
  {
    TOsFile file;
    const OsFileError error = file.Open(path, false, false);
    if (error == OsFileError::NotFound) return false;
    if (error != OsFileError::None) RaiseFileError(error, path);
    const int64_t size = file.Size();
    if (size < 0) RaiseEngineError(kErrRead, path);
    bytes.resize(static_cast<size_t>(size));
    if (file.ReadAt(0, bytes.data(), size) != size) RaiseEngineError(kErrRead, path);
  }
  TJournalHead head;
  std::vector<TJournalRegion> regions;
  if (!DecodeJournal(bytes, head, regions)) return false;
  TTableFile& data = *files[0];
  uint8_t disk[kHeaderSize];
  data.ReadAt(0, disk, kHeaderSize, false);
  if (!own && EndedUnit(head, disk)) {
    Remove(path);
    return false;
  }
  uint8_t image[kHeaderSize];
  std::memcpy(image, head.DataHeader.data(), kHeaderSize);
  for (int32_t f = 0; f < kJournalFileCount; ++f) {
    if (head.Lengths[f] >= 0 && !FileTakesPart(files[f])) {
      RaiseEngineError(kErrHeaderCorrupt, data.Name());
    }
    // The lengths followed so far knew nothing of the cut-off unit's writes.
    if (FileTakesPart(files[f])) files[f]->ForgetLength();
  }
  // The headers' counters as the disk holds them now; the index and BLOB
  // headers lead with theirs, scrambled where the table is.
  const uint32_t stream = disk[kHdrEncrypted] != 0 ? TTableFile::kCounterStream : 0;
  std::array<int32_t, kJournalFileCount> counters{};
  for (int32_t f = 0; f < kJournalFileCount; ++f) {
    if (head.Lengths[f] < 0) continue;
    uint8_t counter[4];
    files[f]->ReadAt(0, counter, 4, false);
    counters[f] = GetInt32(counter) ^ static_cast<int32_t>(f == 0 ? 0 : stream);
  }
  for (const TJournalRegion& region : regions) {
    const auto* at = region.Bytes.data();
    for (size_t done = 0; done < region.Bytes.size();) {
      const auto size = static_cast<int32_t>(
          std::min<int64_t>(kCopyPieceBytes, static_cast<int64_t>(region.Bytes.size() - done)));
      files[region.File]->WriteStored(region.Offset + static_cast<int64_t>(done), at + done, size);
      done += static_cast<size_t>(size);
    }
  }
  for (int32_t f = 1; f < kJournalFileCount; ++f) {
    if (head.Lengths[f] < 0) continue;
    TTableFile& file = *files[f];
    if (file.GetSize() > head.Lengths[f]) file.WriteStored(head.Lengths[f], nullptr, 0);
    uint8_t counter[4];
    file.ReadAt(0, counter, 4, false);
    const int32_t restored = GetInt32(counter) ^ static_cast<int32_t>(stream);
    PutInt32(counter, CounterPast(restored, counters[f]) ^ static_cast<int32_t>(stream));
    file.WriteStored(0, counter, 4);
    file.Flush();
  }
  if (data.GetSize() > head.Lengths[0]) data.WriteStored(head.Lengths[0], nullptr, 0);
  data.Flush();
  PutInt32(image, CounterPast(GetInt32(head.DataHeader.data()), counters[0]));
  // A unit that started on a write cut off before (a repair's) leaves
  // that write's mark as it found it.
  image[kHdrDirtyFlag] = head.DataHeader[kHdrDirtyFlag];
  data.WriteStored(0, image, kHeaderSize);
  data.Flush();
  Remove(path);
  return true;
}

}  // namespace jw
