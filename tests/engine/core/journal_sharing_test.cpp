// A write-back's journal met by other processes. The writer is the table
// helper, held between the bodies and the headers of a write-back that adds
// 1000 to every value, then let go on or killed there. Readers of a live
// write wait for it and neither play it back nor fail, also one that may
// only read; a dead writer's journal is played back exactly once however
// many readers race to it, no process keeps what it had read of the torn
// bodies, and an opener that may only read refuses it and leaves it be.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/table_journal.h"
#include "platform/os/os_file_faults.h"
#include "tests/engine/core/cursor_test_table.h"
#include "tests/engine/core/table_ops.h"
#include "tests/engine/core/table_peer.h"
#include "tests/engine/core/table_verifier.h"
#include "tests/engine/core/test_table.h"

namespace jw::test {
namespace {

constexpr int32_t kRows = 60;
constexpr int32_t kShift = 1000;
constexpr int32_t kValueField = 3;

// Tells when some process opens a file after the watch began, so that the
// test goes on only once another process has looked at that file.
class OpenWatch {
 public:
  explicit OpenWatch(const std::string& path) : fd_(inotify_init1(IN_CLOEXEC)) {
    if (fd_ >= 0 && inotify_add_watch(fd_, path.c_str(), IN_OPEN) < 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~OpenWatch() {
    if (fd_ >= 0) close(fd_);
  }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;

  // Whether the file was opened before the deadline.
  bool Wait(std::chrono::milliseconds deadline) const {
    pollfd watched{fd_, POLLIN, 0};
    return fd_ >= 0 && poll(&watched, 1, static_cast<int>(deadline.count())) == 1;
  }

 private:
  int fd_;
};

bool MarkOnDisk(const ScratchDir& dir) {
  return ReadWholeFile(dir.Path("T.DAT"))[kHdrDirtyFlag] != 0;
}

int32_t DataCounter(const ScratchDir& dir) {
  return GetInt32(ReadWholeFile(dir.Path("T.DAT")).data() + kHdrChangeCounter);
}

// The values in primary-index order, read through a cursor.
std::vector<int32_t> CursorValues(TDataCursor& cursor) {
  std::vector<int32_t> values;
  ForEachRecord(cursor, [&](const uint8_t* image) {
    bool null = false;
    int32_t value = 0;
    cursor.GetFieldData(kValueField, image, null, &value);
    values.push_back(value);
  });
  return values;
}

std::vector<int32_t> Values(int32_t add) {
  std::vector<int32_t> values;
  for (int32_t v = 1; v <= kRows; ++v) values.push_back(v + add);
  return values;
}

// The record's value as its table reads it without a look at the headers,
// as a read does that began before a write started.
int32_t ValueWithoutChangeCheck(TDataTable& table, int32_t number) {
  TDataFile& data = table.DataFile();
  TRecord* record = nullptr;
  data.FetchRecord(nullptr, number, 1, false, false, record);
  const int32_t value = GetInt32(record->Bytes() + data.FieldDesc(kValueField).Offset + 1);
  data.ReleaseRecord(record);
  return value;
}

std::string LiveAnswer(const std::map<int32_t, int32_t>& live) {
  std::ostringstream out;
  out << "ok " << live.size();
  for (const auto& [number, value] : live) out << " " << number << "=" << value;
  return out.str();
}

// The writer goes on only once this process has looked at the journal of
// the write it holds, inside a cursor's open and first read: the reader
// waits for the write to end and reads every row as the write left it, and
// with few retries it gives up with 10249, as a reader does while a writer
// holds the table. An opener that may only read (it takes no locks) does
// the same. When the writer is killed inside the write instead, the opener
// that may only read refuses with 11013 and leaves mark and journal for an
// opener that may write, which plays them back.
TEST(JournalSharing, AReaderWaitsForALiveWriteAndOneThatMayOnlyReadRefusesADeadOnes) {
  for (const bool read_only : {false, true}) {
    SCOPED_TRACE(read_only ? "may only read" : "may write");
    CursorDatabase db;
    CreateSmallTable(*db.directory, "T");
    Peer writer;
    ASSERT_TRUE(writer.Ready());
    ASSERT_EQ(writer.Ask("open " + db.dir.Path("") + " T"), "ok");
    for (int32_t v = 1; v <= kRows; ++v) {
      ASSERT_EQ(writer.Ask("insert " + std::to_string(v)), "ok " + std::to_string(v));
    }
    ASSERT_EQ(writer.Ask("shift-unfinished " + std::to_string(kShift)), "ok");
    ASSERT_TRUE(MarkOnDisk(db.dir));
    ASSERT_TRUE(TTableJournal::Present(db.dir.Path("T.JNL")));

    OsFileFaults faults;
    faults.read_only_paths = {db.dir.Path("T.DAT"), db.dir.Path("T.IDX")};
    std::optional<TScopedOsFileFaults> only_reads;
    if (read_only) only_reads.emplace(faults);
    {
      TScopedSemaphoreRetries few(2);
      EXPECT_EQ(ErrorCodeOf([&] { db.Open("T"); }), kErrLockFailure);
    }
    OpenWatch watch(db.dir.Path("T.JNL"));
    bool looked = false;
    std::thread go_on([&] {
      looked = watch.Wait(std::chrono::seconds(60));
      writer.Send("finish");
    });
    std::vector<int32_t> read;
    const int code = ErrorCodeOf([&] {
      auto cursor = db.Open("T");
      EXPECT_EQ(cursor->ReadOnly(), read_only);
      read = CursorValues(*cursor);
    });
    go_on.join();
    EXPECT_TRUE(looked) << "the reader never looked at the journal";
    EXPECT_EQ(writer.Line(), "ok");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(read, Values(kShift));
    EXPECT_FALSE(MarkOnDisk(db.dir));
    EXPECT_FALSE(TTableJournal::Present(db.dir.Path("T.JNL")));
    if (!read_only) continue;

    ASSERT_EQ(writer.Ask("shift-unfinished " + std::to_string(kShift)), "ok");
    writer.Kill();
    const std::vector<uint8_t> data = ReadWholeFile(db.dir.Path("T.DAT"));
    const std::vector<uint8_t> index = ReadWholeFile(db.dir.Path("T.IDX"));
    try {
      db.Open("T");
      ADD_FAILURE() << "opened over a dead writer's journal";
    } catch (const EQuireEngineError& e) {
      EXPECT_EQ(e.Code(), kErrAccessDenied);
      EXPECT_NE(e.Message().find("a write cut off awaits an opener that may write"),
                std::string::npos)
          << e.Message();
    }
    EXPECT_EQ(ReadWholeFile(db.dir.Path("T.DAT")), data);
    EXPECT_EQ(ReadWholeFile(db.dir.Path("T.IDX")), index);
    EXPECT_TRUE(TTableJournal::Present(db.dir.Path("T.JNL")));
    only_reads.reset();
    EXPECT_EQ(CursorValues(*db.Open("T")), Values(kShift));
    EXPECT_EQ(VerifyTable(db.dir.Path("T.DAT")), std::vector<std::string>());
  }
}

// Rounds of a writer killed inside its write-back. Two other processes then
// read the table at once, open across the kill or opening after it: each
// reads every row as it was before, the data header's change counter moved
// on exactly once (one playback), and the journal is gone. This process had
// read the torn records in a read that began before the write; its next
// read finds the counters moved and reads the rows as they were.
TEST(JournalSharing, ADeadWritersJournalIsPlayedBackOnceAndNoProcessKeepsItsTornBodies) {
  ScratchDir dir;
  TestDirectory directory(dir.Path(""));
  CreateSmallTable(directory, "T");
  std::map<int32_t, int32_t> before;
  {
    auto table = OpenSmallTable(directory, "T");
    for (int32_t v = 1; v <= kRows; ++v) before[TableOps(*table).Insert(v)] = v;
  }
  Peer first;
  Peer second;
  ASSERT_TRUE(first.Ready() && second.Ready());
  const std::string open = "open " + dir.Path("") + " T";
  const int32_t rounds = LongTests() ? 60 : 8;
  for (int32_t round = 0; round < rounds; ++round) {
    const bool open_across = round % 2 == 0;
    SCOPED_TRACE("round " + std::to_string(round) +
                 (open_across ? ", readers open across the kill" : ", readers open after it"));
    if (open_across) {
      ASSERT_EQ(first.Ask(open), "ok");
      ASSERT_EQ(second.Ask(open), "ok");
    }
    auto table = OpenSmallTable(directory, "T");
    const int32_t counter = DataCounter(dir);
    {
      Peer writer;
      ASSERT_TRUE(writer.Ready());
      ASSERT_EQ(writer.Ask(open), "ok");
      ASSERT_EQ(writer.Ask("shift-unfinished " + std::to_string(kShift)), "ok");
      for (const auto& [number, value] : before) {
        ASSERT_EQ(ValueWithoutChangeCheck(*table, number), value + kShift);
      }
      writer.Kill();
    }
    ASSERT_TRUE(MarkOnDisk(dir));
    for (Peer* reader : {&first, &second}) reader->Send(open_across ? "live" : open);
    if (!open_across) {
      EXPECT_EQ(first.Line(), "ok");
      EXPECT_EQ(second.Line(), "ok");
      for (Peer* reader : {&first, &second}) reader->Send("live");
    }
    EXPECT_EQ(first.Line(), LiveAnswer(before));
    EXPECT_EQ(second.Line(), LiveAnswer(before));
    EXPECT_EQ(TableOps(*table).Live(), before);
    EXPECT_EQ(DataCounter(dir), counter + 1) << "played back other than once";
    EXPECT_FALSE(MarkOnDisk(dir));
    EXPECT_FALSE(TTableJournal::Present(dir.Path("T.JNL")));
    ASSERT_EQ(first.Ask("close"), "ok");
    ASSERT_EQ(second.Ask("close"), "ok");
    table.reset();
    ASSERT_EQ(VerifyTable(dir.Path("T.DAT")), std::vector<std::string>());
  }
}

}  // namespace
}  // namespace jw::test
