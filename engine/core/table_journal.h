// TTableJournal: the rollback journal of one open table. A unit of body
// writes starts with the first body write after a data header write and
// ends with the data header write that clears the write-in-progress mark.
// Before a region of a file is first overwritten in the unit, its old bytes
// go to the journal, durable before the write when the write-back syncs;
// bytes past a file's length at the unit's start need none, the length
// alone brings them back. Whoever finds the mark and a journal whose data
// header is the one on disk plays the journal back: the files are then as
// they were when the unit started. The bytes are the files' own, scrambled
// where the files are: playback needs no password.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/journal_format.h"
#include "engine/core/table_file.h"
#include "platform/os/os_file.h"

namespace jw {

// The table's data, index and BLOB files in journal order; a file that is
// not open takes no part.
using TJournalFiles = std::array<TTableFile*, kJournalFileCount>;

// What a write-back is about to write, file by file (TTableFile::WriteBackRegions).
struct TWriteBackPlan {
  // Each file's length below which its old bytes are kept: its length at
  // the unit's start, or now when no unit is active; 0 for a table that
  // keeps no journal.
  std::array<int64_t, kJournalFileCount> KeptLengths{};
  std::array<TWriteBackRegions, kJournalFileCount> Regions;
};

class TTableJournal {
 public:
  TTableJournal() = default;
  TTableJournal(const TTableJournal&) = delete;
  TTableJournal& operator=(const TTableJournal&) = delete;
  ~TTableJournal();

  // The journal file's path; empty for a table that keeps none.
  void SetPath(const std::string& path);
  const std::string& Path() const { return path_; }
  bool Active() const { return active_; }

  // Starts a unit: the files' lengths and the data header as the disk
  // holds them go to the journal's head.
  void Begin(const TJournalFiles& files, bool sync);
  // A write of the file that changes it only within the regions, each the
  // bytes given (a length of 0: the cut of the file at the offset), is
  // about to happen: the old bytes of the parts that no region of the unit
  // holds yet and that the write changes go to the journal first, in one
  // segment, synced with sync.
  void BeforeWrite(const TJournalFiles& files, int32_t file,
                   std::span<const TWriteBackRegion> changes, bool sync);
  // A new write-back's plan, its regions empty, kept from one write-back
  // to the next; the bytes the last plan laid out no longer count.
  TWriteBackPlan& PlanWriteBack(const TJournalFiles& files);
  // The same as BeforeWrite for the regions of each file that the plan
  // holds, in one segment; one sync with sync makes the segment and all
  // the unit wrote before it durable. With begin a unit starts first, as
  // Begin would, its head going out in the segment's write. Where a region
  // comes with the bytes to be written, only the parts they change are
  // kept; a write of the same bytes there later in the write-back needs
  // nothing more.
  void BeforeWrites(const TJournalFiles& files, bool begin, bool sync);
  // The unit ended with the data header's write: the journal no longer
  // counts. Its head stays, without a write of its own: that header no
  // longer matches it, so it counts as stale (Present, PlayBack), and the
  // next unit's head goes over it.
  void End();
  // The unit is left as the file holds it, for PlayBack: a write of the
  // unit failed.
  void Abandon();
  // Lets go of the journal file; one that holds no unit is removed. data:
  // the table's data file, when it is still open.
  void Close(TTableFile* data = nullptr) noexcept;
  // Removes the journal file of path, whatever it holds (a table that is
  // deleted, renamed or made anew).
  static void Remove(const std::string& path);

  // Whether the file at path holds the head of a unit not yet over: one
  // whose data header the table's data file still holds.
  static bool Present(const std::string& path, TTableFile* data = nullptr);
  // The salt that names that unit, every unit's its own; nothing when the
  // file holds none.
  // The data header comes through data where it is open, else from the
  // data file beside the journal.
  static std::optional<uint64_t> UnitSalt(const std::string& path, TTableFile* data = nullptr);
  // Plays the journal at path back over the files, under the table's full
  // write lock: each region's old bytes, each file cut to its old length,
  // each header's change counter moved past both the journal's and the
  // disk's, the data header with the mark as the unit found it, and only then the
  // journal removed. A journal whose data header is not the one on disk
  // (byte 111 aside) is stale and only removed, unless own: the writer's
  // own unit failed, perhaps at the data header's write or its sync. True
  // when it played back.
  static bool PlayBack(const std::string& path, const TJournalFiles& files, bool own = false);

 private:
  using TRanges = std::vector<std::pair<int64_t, int64_t>>;

  void Open();
  // The data header on the disk: through data where it is open (a table
  // held alone refuses other opens, its own included), else from the data
  // file beside the journal at path. False when it cannot be read.
  static bool ReadDataHeader(const std::string& path, TTableFile* data, uint8_t* header) noexcept;
  // The head of a new unit, with the files' lengths, into the buffer,
  // unless one is active or the table keeps no journal or has no header
  // yet; false then.
  bool StartHead(const TJournalFiles& files, const std::array<int64_t, kJournalFileCount>& lengths);
  // Appends to gaps the parts of [offset, end) of the file that no region
  // of the unit holds yet.
  void FindGaps(int32_t file, int64_t offset, int64_t end, TRanges& gaps) const;
  // Takes out of the gaps of a write of bytes at offset the parts that a
  // planned region holds with the same bytes: their old bytes are the same.
  void DropPlanned(int32_t file, int64_t offset, const uint8_t* bytes, TRanges& gaps);
  // Adds the old bytes of the gaps (in order, apart and not yet held) to
  // the open segment and to the regions it takes; with the bytes about to
  // be written there (starting at offset), only the parts those bytes
  // change, and with plan the gaps to the planned regions.
  void TakeGaps(TTableFile& target, int32_t file, const TRanges& gaps, const uint8_t* bytes,
                int64_t offset, bool plan);
  static void ReadOld(TTableFile& target, int64_t offset, uint8_t* into, int32_t size);
  // Adds [from, to) to the regions the unit holds.
  void Cover(int32_t file, int64_t from, int64_t to);
  // Writes the buffer at the journal's end; the regions its segment takes
  // are held from then on.
  void Append(bool sync);
  // Syncs with sync what was written without.
  void SyncWritten(bool sync);
  [[noreturn]] void Raise(OsFileError error) const;

  std::string path_;
  TOsFile file_;
  bool active_ = false;
  TJournalHead head_;
  // Where the next segment goes.
  int64_t end_ = 0;
  // The last write went out without a sync.
  bool unsynced_ = false;
  // The regions of each file the unit holds, in order, apart.
  std::array<TRanges, kJournalFileCount> covered_;
  // The regions of the segment being built, in order for each file. They
  // count as held only once the segment is written: a segment that fails
  // leaves them to be taken again by the write that retries them.
  struct TTakenRegion {
    int32_t File;
    int64_t From;
    int64_t To;
  };
  std::vector<TTakenRegion> taken_;
  // Regions whose old bytes equal the bytes the write-back plans to write
  // there (Bytes, laid out by the file and unchanged until the next plan),
  // in order: a write of those bytes changes nothing that playback must
  // bring back. Those of the segment being built count once it is written.
  struct TPlannedRegion {
    int32_t File;
    int64_t From;
    int64_t To;
    const uint8_t* Bytes;
  };
  std::vector<TPlannedRegion> planned_;
  std::vector<TPlannedRegion> planning_;
  TWriteBackPlan plan_;
  // Scratch of BeforeWrite and BeforeWrites, kept to spare their allocations.
  std::vector<TWriteBackRegion> ranges_;
  TRanges gaps_;
  TRanges kept_gaps_;
  // What the next write of the journal writes: a head, a segment or both.
  std::vector<uint8_t> buffer_;
  std::vector<uint8_t> old_bytes_;
};

}  // namespace jw
