// Changes to rows that are already on the disk, each pass in one
// transaction whose write-back the table's rollback journal covers, against
// the same work in SQLite with its rollback journal: a tenth of the rows
// found by id and given new values in place, and a tenth found by id and
// deleted (put back outside the timing).
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "bench/bench_tables.h"

namespace {

using jw::bench::BenchRow;
using jw::bench::BenchRows;
using jw::bench::kValueField;
using jw::bench::QuireRows;
using jw::bench::ShuffledPositions;
using jw::bench::SqliteRows;
using jw::bench::SqliteStatement;

constexpr int32_t kTableRows = 100000;
constexpr int32_t kChangedRows = kTableRows / 10;

// The rows a pass changes, scattered over the table.
std::vector<BenchRow> ChangedRows(const std::vector<BenchRow>& rows) {
  std::vector<BenchRow> changed;
  for (const size_t i : ShuffledPositions(rows.size(), 57)) {
    if (changed.size() == kChangedRows) break;
    changed.push_back(rows[i]);
  }
  return changed;
}

// Puts the cursor on the row found by its id, its record in image.
bool SeekRow(QuireRows& table, jw::TDataCursor& cursor, const BenchRow& row, uint8_t* image) {
  table.PutRow(cursor, row, image);
  return cursor.SeekKey(false, image, image, 0, false, 1);
}

// Runs the statement once a changed row, all in one transaction, with the
// integers values_of(row) gives bound in their order; each run must change
// one row.
template <typename Values>
void RunInTransaction(benchmark::State& state, SqliteRows& table, SqliteStatement& statement,
                      const std::vector<BenchRow>& changed, Values values_of) {
  table.Exec("BEGIN");
  for (const BenchRow& row : changed) {
    int parameter = 1;
    for (const int32_t value : values_of(row)) {
      sqlite3_bind_int(statement.get(), parameter++, value);
    }
    statement.Step();
    statement.Reset();
    if (sqlite3_changes(table.Db()) != 1) {
      state.SkipWithError("a row was not found");
      break;
    }
  }
  table.Exec("COMMIT");
}

void BM_Quire_UpdateInTransaction(benchmark::State& state) {
  const auto rows = BenchRows(kTableRows);
  const auto changed = ChangedRows(rows);
  QuireRows table;
  table.Fill(rows);
  auto cursor = table.Open(false);
  std::vector<uint8_t> image(static_cast<size_t>(cursor->GetRecordSize()));
  int32_t pass = 0;
  for (auto _ : state) {
    ++pass;
    table.Directory()->StartTransaction();
    for (const BenchRow& row : changed) {
      if (!SeekRow(table, *cursor, row, image.data())) {
        state.SkipWithError("a row was not found");
        break;
      }
      const int32_t value = row.value + pass;
      cursor->SetFieldData(kValueField, image.data(), false, &value);
      cursor->ModifyRecord(image.data(), false, false);
    }
    table.Directory()->Commit(true);
  }
  state.SetItemsProcessed(state.iterations() * kChangedRows);
}

void BM_SQLite_UpdateInTransaction(benchmark::State& state) {
  const auto rows = BenchRows(kTableRows);
  const auto changed = ChangedRows(rows);
  SqliteRows table(false);
  table.Fill(rows);
  SqliteStatement update(table, "UPDATE rows SET value = ? WHERE id = ?");
  int32_t pass = 0;
  for (auto _ : state) {
    ++pass;
    RunInTransaction(state, table, update, changed, [&](const BenchRow& row) {
      return std::array{row.value + pass, row.id};
    });
  }
  state.SetItemsProcessed(state.iterations() * kChangedRows);
}

void BM_Quire_DeleteInTransaction(benchmark::State& state) {
  const auto rows = BenchRows(kTableRows);
  const auto changed = ChangedRows(rows);
  QuireRows table;
  table.Fill(rows);
  auto cursor = table.Open(false);
  std::vector<uint8_t> image(static_cast<size_t>(cursor->GetRecordSize()));
  for (auto _ : state) {
    table.Directory()->StartTransaction();
    for (const BenchRow& row : changed) {
      if (!SeekRow(table, *cursor, row, image.data())) {
        state.SkipWithError("a row was not found");
        break;
      }
      cursor->DeleteRecord(image.data(), false);
    }
    table.Directory()->Commit(true);
    state.PauseTiming();
    table.Insert(*cursor, changed, true);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kChangedRows);
}

void BM_SQLite_DeleteInTransaction(benchmark::State& state) {
  const auto rows = BenchRows(kTableRows);
  const auto changed = ChangedRows(rows);
  SqliteRows table(false);
  table.Fill(rows);
  SqliteStatement remove(table, "DELETE FROM rows WHERE id = ?");
  for (auto _ : state) {
    RunInTransaction(state, table, remove, changed,
                     [](const BenchRow& row) { return std::array{row.id}; });
    state.PauseTiming();
    table.Insert(changed, true);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kChangedRows);
}

}  // namespace

BENCHMARK(BM_Quire_UpdateInTransaction)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLite_UpdateInTransaction)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Quire_DeleteInTransaction)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLite_DeleteInTransaction)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
