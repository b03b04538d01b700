#include "engine/core/table_journal.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <iterator>
#include <random>

#include "engine/core/table_file.h"
#include "engine/support/engine_errors.h"
#include "engine/support/file_objects.h"

namespace jw {
namespace {

// A unit's old bytes are read and written in pieces of at most this many bytes.
constexpr int64_t kCopyPieceBytes = 8 << 20;
// A journal that grew past this is cut back when its unit ends, so that a
// large unit does not keep its disk space; a smaller one only loses its head.
constexpr int64_t kKeptJournalBytes = 1 << 20;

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
    std::map<int64_t, int64_t>& covered = covered_[region.File];
    // A commit's thousands of regions come in order: each goes in at the
    // end without a search.
    if (covered.empty() || region.From > covered.rbegin()->second) {
      covered.emplace_hint(covered.end(), region.From, region.To);
    } else {
      Cover(region.File, region.From, region.To);
    }
  }
  taken_.clear();
}

void TTableJournal::SyncWritten(bool sync) {
  if (!sync || !unsynced_) return;
  if (!file_.Sync()) RaiseEngineError(kErrWrite, path_);
  unsynced_ = false;
}

bool TTableJournal::StartHead(const TJournalFiles& files) {
  buffer_.clear();
  if (active_ || path_.empty()) return false;
  TJournalHead head;
  for (int32_t f = 0; f < kJournalFileCount; ++f) {
    head.Lengths[f] = FileTakesPart(files[f]) ? files[f]->GetSize() : -1;
  }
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
  buffer_.resize(kJournalHeadSize);
  head.EncodeTo(buffer_.data());
  end_ = 0;
  return true;
}

void TTableJournal::Begin(const TJournalFiles& files, bool sync) {
  if (!StartHead(files)) return;
  Append(sync);
  active_ = true;
}

void TTableJournal::FindGaps(int32_t file, int64_t offset, int64_t end,
                             std::vector<std::pair<int64_t, int64_t>>& gaps) const {
  // What lies past the file's length at the start goes with the length.
  end = std::min(end, head_.Lengths[file]);
  if (offset >= end) return;
  const std::map<int64_t, int64_t>& covered = covered_[file];
  auto it = covered.upper_bound(offset);
  int64_t at = offset;
  if (it != covered.begin()) at = std::max(at, std::prev(it)->second);
  while (at < end) {
    if (it != covered.end() && it->first <= at) {
      at = std::max(at, it->second);
      ++it;
      continue;
    }
    const int64_t gap_end = it == covered.end() ? end : std::min(end, it->first);
    gaps.emplace_back(at, gap_end);
    at = gap_end;
  }
}

void TTableJournal::ReadOld(TTableFile& target, int64_t offset, uint8_t* into, int32_t size) {
  // Through the file's mapping where it serves: a write-back's old pages
  // then cost a copy, not a read call each.
  if (target.ReadMapped(offset, into, size) != size) target.ReadAt(offset, into, size, false);
}

void TTableJournal::TakeGaps(TTableFile& target, int32_t file,
                             const std::vector<std::pair<int64_t, int64_t>>& gaps,
                             const uint8_t* bytes, int64_t offset) {
  for (const auto& [from, to] : gaps) {
    for (int64_t piece = from; piece < to; piece += kCopyPieceBytes) {
      const int64_t piece_end = std::min(to, piece + kCopyPieceBytes);
      const auto size = static_cast<int32_t>(piece_end - piece);
      if (bytes == nullptr) {
        ReadOld(target, piece, AddJournalRegion(buffer_, file, piece, size), size);
        continue;
      }
      old_bytes_.resize(static_cast<size_t>(size));
      ReadOld(target, piece, old_bytes_.data(), size);
      // Bytes the write leaves as they are need nothing to bring them
      // back (the clean records a bridged write carries along); a run
      // of equal bytes shorter than a region's head stays in its region.
      const uint8_t* old_at = old_bytes_.data();
      const uint8_t* new_at = bytes + (piece - offset);
      int64_t at = 0;
      while (at < size) {
        while (at + 8 <= size && std::memcmp(old_at + at, new_at + at, 8) == 0) at += 8;
        while (at < size && old_at[at] == new_at[at]) ++at;
        if (at == size) break;
        const int64_t start = at;
        int64_t equal = 0;
        while (at < size && equal <= kJournalRegionHeadSize) {
          equal = old_at[at] == new_at[at] ? equal + 1 : 0;
          ++at;
        }
        const int64_t stop = at - equal;
        const auto length = static_cast<int32_t>(stop - start);
        std::memcpy(AddJournalRegion(buffer_, file, piece + start, length), old_at + start,
                    static_cast<size_t>(length));
        taken_.push_back({file, piece + start, piece + stop});
      }
    }
  }
  if (bytes == nullptr) {
    for (const auto& [from, to] : gaps) taken_.push_back({file, from, to});
  }
}

void TTableJournal::Cover(int32_t file, int64_t from, int64_t to) {
  std::map<int64_t, int64_t>& covered = covered_[file];
  int64_t start = from;
  int64_t stop = to;
  auto next = covered.lower_bound(start);
  if (next != covered.begin() && std::prev(next)->second >= start) {
    --next;
    start = next->first;
  }
  while (next != covered.end() && next->first <= stop) {
    stop = std::max(stop, next->second);
    next = covered.erase(next);
  }
  covered[start] = stop;
}

void TTableJournal::BeforeWrite(const TJournalFiles& files, int32_t file, int64_t offset,
                                const uint8_t* bytes, int64_t length, bool sync) {
  if (!active_) return;
  std::vector<std::pair<int64_t, int64_t>> gaps;
  FindGaps(file, offset, length == 0 ? files[file]->GetSize() : offset + length, gaps);
  if (gaps.empty()) return;
  buffer_.clear();
  taken_.clear();
  const size_t segment = OpenJournalSegment(buffer_);
  TakeGaps(*files[file], file, gaps, length == 0 ? nullptr : bytes, offset);
  if (SealJournalSegment(buffer_, segment, head_.Salt)) Append(sync);
}

void TTableJournal::BeforeWrites(
    const TJournalFiles& files,
    const std::array<std::vector<std::pair<int64_t, int64_t>>, kJournalFileCount>& regions,
    bool begin, bool sync) {
  const bool starting = begin && StartHead(files);
  if (!active_ && !starting) return;
  if (!starting) buffer_.clear();
  taken_.clear();
  const size_t segment = OpenJournalSegment(buffer_);
  std::vector<std::pair<int64_t, int64_t>> ranges;
  std::vector<std::pair<int64_t, int64_t>> gaps;
  for (int32_t f = 0; f < kJournalFileCount; ++f) {
    // The regions in order, those that overlap or touch (a header listed
    // among the pages, neighbouring records) as one, and what lies past
    // the file's length at the start left to the length.
    ranges.clear();
    for (const auto& [offset, length] : regions[f]) {
      const int64_t end = std::min(offset + length, head_.Lengths[f]);
      if (offset < end) ranges.emplace_back(offset, end);
    }
    if (ranges.empty()) continue;
    std::sort(ranges.begin(), ranges.end());
    size_t merged = 0;
    for (size_t i = 1; i < ranges.size(); ++i) {
      if (ranges[i].first <= ranges[merged].second) {
        ranges[merged].second = std::max(ranges[merged].second, ranges[i].second);
      } else {
        ranges[++merged] = ranges[i];
      }
    }
    ranges.resize(merged + 1);
    gaps.clear();
    if (covered_[f].empty()) {
      gaps.swap(ranges);
    } else {
      for (const auto& [from, to] : ranges) FindGaps(f, from, to, gaps);
    }
    TakeGaps(*files[f], f, gaps);
  }
  if (!SealJournalSegment(buffer_, segment, head_.Salt) && !starting) {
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
  // The data header written was the unit's commit point: a head that a
  // failure here leaves no longer matches it, and playback takes the
  // journal for stale.
  const uint8_t none[4] = {};
  const bool ended = end_ > kKeptJournalBytes ? file_.Truncate(0) : file_.WriteAt(0, none, 4) == 4;
  if (!ended) RaiseEngineError(kErrWrite, path_);
}

void TTableJournal::Abandon() {
  active_ = false;
  for (auto& covered : covered_) covered.clear();
  taken_.clear();
}

void TTableJournal::Close() noexcept {
  Abandon();
  if (!file_.IsOpen()) return;
  file_.Close();
  // A journal some process still holds, or one that holds a unit, stays.
  if (!Present(path_)) OsDeleteFile(path_);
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

bool TTableJournal::Present(const std::string& path) {
  return UnitSalt(path).has_value();
}

std::optional<uint64_t> TTableJournal::UnitSalt(const std::string& path) {
  if (path.empty()) return std::nullopt;
  TOsFile file;
  if (file.Open(path, false, false) != OsFileError::None) return std::nullopt;
  uint8_t bytes[kJournalHeadSize];
  if (file.ReadAt(0, bytes, kJournalHeadSize) != kJournalHeadSize) return std::nullopt;
  TJournalHead head;
  if (!head.DecodeFrom(bytes, kJournalHeadSize)) return std::nullopt;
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
  uint8_t image[kHeaderSize];
  std::memcpy(image, head.DataHeader.data(), kHeaderSize);
  image[kHdrDirtyFlag] = disk[kHdrDirtyFlag];
  if (!own && std::memcmp(image, disk, kHeaderSize) != 0) {
    // Its unit ended and only the removal was lost, or it belongs to an
    // earlier table of the name.
    Remove(path);
    return false;
  }
  for (int32_t f = 0; f < kJournalFileCount; ++f) {
    if (head.Lengths[f] >= 0 && !FileTakesPart(files[f])) {
      RaiseEngineError(kErrHeaderCorrupt, data.Name());
    }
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
