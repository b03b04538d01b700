// Name resolution against the tables of ResolveDatabase: the golden dumps in
// sql_resolve_golden.txt give, per statement, what resolution found (select
// list expanded, numbered, named and bound; grouping and ordering items by
// number; HAVING bound to the result fields; INSERT and UPDATE targets
// resolved in their table), and the result-set limit is
// pinned at its edge. The messages of resolution are rows of sql_messages.txt.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/data_file_format.h"
#include "engine/sql/query_statement.h"
#include "engine/support/engine_errors.h"
#include "engine/support/field_types.h"
#include "platform/rtl/strings.h"
#include "tests/engine/sql/sql_test_util.h"
#include "tests/support/table_rows.h"

namespace jw {
namespace {

using test_support::PrintTree;
using test_support::Quoted;

std::string DumpResolved(const TDataQuery& q) {
  std::string out = "{";
  const std::pair<bool, const char*> flags[] = {{q.AggregateOnly, "aggregateonly"},
                                                {q.RecordCountOnly, "recordcount"},
                                                {q.HasBlobResult, "blob"},
                                                {!q.LiveAllowed, "notlive"},
                                                {q.Distinct, "distinct"}};
  for (const auto& [set, name] : flags) {
    if (set) out += std::string(name) + " ";
  }
  for (const auto& t : q.SourceTables) {
    out += "table=[" + std::to_string(t->Level) + " " + Quoted(t->CorrelationName) + " " +
           std::to_string(t->RecordBuffer.size()) + "] ";
  }
  for (const auto& f : q.ResultFields) {
    out += "field=[#" + std::to_string(f->ResultFieldNumber) + " " + Quoted(f->ResultName) + " " +
           (f->Source != nullptr ? f->Source->CorrelationName : "-") + "." +
           std::to_string(f->ColumnNumber) + " t" + std::to_string(f->Type) + "." +
           std::to_string(f->Subtype) + " size " + std::to_string(f->Size) +
           (f->Computed ? " computed" : "") + "] ";
  }
  for (const auto& t : q.UpdateFields) {
    out += "target=[" + t->CorrelationName + "." + std::to_string(t->ColumnNumber) + " " +
           Quoted(t->ColumnName) + " t" + std::to_string(t->Type) + " size " +
           std::to_string(t->Size) + "] ";
  }
  for (const auto& v : q.UpdateValues) out += "value=" + PrintTree(v->Expression.get()) + " ";
  if (q.HasBlobTarget) out += "blobtarget ";
  for (const auto& g : q.GroupBy) out += "group=#" + std::to_string(g->ColumnNumber) + " ";
  for (const auto& o : q.OrderBy) out += "order=#" + std::to_string(o->ColumnNumber) + " ";
  if (q.Having) out += "having=" + PrintTree(q.Having.get()) + " ";
  return out + "language=" + std::to_string(q.Options.LanguageId) + "}";
}

TEST(SqlResolveGolden, EveryStatementGivesItsResolvedDump) {
  const auto rows = test_support::ReadTableRows("tests/engine/sql/sql_resolve_golden.txt", 2);
  EXPECT_GE(rows.size(), 10u);
  test_support::ResolveDatabase tables;
  for (const auto& row : rows) {
    const std::string& statement = row.fields[0];
    std::string actual;
    {
      TQueryStatement prepared(tables.database.session, *tables.database.directory);
      int32_t consumed = 0;
      try {
        prepared.Prepare(statement.c_str(), consumed);
        for (const auto& query : prepared.Queries()) actual += DumpResolved(*query);
      } catch (const EQuireEngineError& e) {
        actual = "error " + e.Message();
      }
    }
    EXPECT_EQ(actual, row.fields[1])
        << "line " << row.line << "\nACTUAL\t" << statement << "\t" << actual;
    EXPECT_EQ(tables.database.directory->TableCount(), 0) << "line " << row.line;
  }
}

// w has 511 columns: two of it and two more items make 1024 result fields,
// and an AVG item beside them would make its hidden count column the 1025th.
TEST(SqlResolveLimits, ResultSetHoldsAtMost1024ColumnsCountingHiddenAvgColumns) {
  test_support::ResolveDatabase tables;
  TQueryStatement statement(tables.database.session, *tables.database.directory);
  int32_t consumed = 0;
  statement.Prepare("SELECT *, c1, c2 FROM w, w w2", consumed);
  EXPECT_EQ(statement.MainQuery()->ResultFields.size(), 1024u);
  EXPECT_EQ(statement.MainQuery()->ResultFields.back()->ResultName, "c2_2");
  consumed = 0;
  statement.Prepare("SELECT *, AVG(c1) FROM w, w w2 GROUP BY 1", consumed);
  EXPECT_EQ(statement.MainQuery()->ResultFields.size(), 1023u);
}

// Result names against a model that compares each name with every earlier
// one: lists of defaults, names that collide with the numbered form of
// others in any case, and names at and past the length limit. Lists far
// past every limit are refused whole: 100,000 tables or items, the last one
// naming an earlier table again where it should.
TEST(SqlResolveLimits, ResultNamesFollowTheModelAndLongListsAreRefused) {
  test_support::ResolveDatabase tables;
  const auto prepare = [&tables](const std::string& sql) {
    TQueryStatement statement(tables.database.session, *tables.database.directory);
    int32_t consumed = 0;
    statement.Prepare(sql.c_str(), consumed);
    std::vector<std::string> names;
    for (const auto& field : statement.MainQuery()->ResultFields)
      names.push_back(field->ResultName);
    return names;
  };
  const auto last = [](const std::string& name, size_t length) {
    return name.size() > length ? name.substr(name.size() - length) : name;
  };
  const std::string long_name = std::string(kMaxFieldNameLength - 2, 'q');
  const std::vector<std::pair<std::string, std::string>> items = {
      {"a", "a"},
      {"a + 1", "Expression"},
      {"c AS a", "a"},
      {"c AS A_1", "A_1"},
      {"c AS a_2", "a_2"},
      {"c AS A_1_1", "A_1_1"},
      {"c AS EXPRESSION_1", "EXPRESSION_1"},
      {"c AS " + long_name, long_name},
      {"c AS " + long_name + "_1", long_name + "_1"},
      {"c AS x" + long_name + "_2", "x" + long_name + "_2"}};
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    std::string sql = "SELECT ";
    std::vector<std::string> expected;
    const int count = 1 + static_cast<int>(random() % 600);
    for (int i = 0; i < count; ++i) {
      const auto& [item, base] = items[random() % items.size()];
      sql += (i > 0 ? ", " : "") + item;
      const auto taken = [&expected](const std::string& name) {
        return std::any_of(expected.begin(), expected.end(),
                           [&name](const std::string& other) { return SameText(other, name); });
      };
      std::string name = last(base, kMaxFieldNameLength);
      for (int clash = 1; taken(name); ++clash) {
        const std::string suffix = "_" + std::to_string(clash);
        name = last(last(base, kMaxFieldNameLength), kMaxFieldNameLength - suffix.size()) + suffix;
      }
      expected.push_back(name);
    }
    ASSERT_EQ(prepare(sql + " FROM u"), expected) << sql;
  }

  constexpr int kLong = 100000;
  std::string tables_list = "u u0";
  std::string joined = "u u0";
  std::string columns = "a";
  for (int i = 1; i < kLong; ++i) {
    const std::string name = "u" + std::to_string(i);
    tables_list += ", u " + name;
    joined += " JOIN u " + name + " ON u0.a = " + name + ".a";
    columns += ", a";
  }
  for (const auto& [sql, message] : std::initializer_list<std::pair<std::string, std::string>>{
           {"SELECT * FROM " + tables_list,
            "Maximum number of columns (1024) in result set exceeded"},
           {"SELECT " + columns + " FROM u",
            "Maximum number of columns (1024) in result set exceeded"},
           {"SELECT u0.a FROM " + tables_list + ", t U77",
            "Duplicate table correlation name 'U77' found in source tables"},
           {"SELECT u0.a FROM " + joined + " JOIN t u99999 ON u0.a = t.a",
            "Duplicate table correlation name 'u99999' found in source tables"}}) {
    try {
      prepare(sql);
      ADD_FAILURE() << "no error for " << sql.substr(0, 60);
    } catch (const EQuireEngineError& e) {
      EXPECT_EQ(e.Code(), kErrSql);
      EXPECT_NE(e.Message().find(message), std::string::npos) << e.Message();
    }
  }
}

// Adds the password to the session it is given, as a password dialog would.
bool AddSecret(void* session, TDataCursor&) {
  static_cast<TDataSession*>(session)->AddPassword("Secret");
  return true;
}

TEST(SqlResolveTables, AnEncryptedTableOpensThroughTheStatementsPasswordHandler) {
  test_support::ResolveDatabase tables;
  TTableDefinition encrypted;
  encrypted.Encrypted = true;
  encrypted.Password = "Secret";
  tables.Create("e", {test_support::Column("k", kFldInteger)}, encrypted);
  TDataSession& session = tables.database.session;
  TQueryStatement statement(session, *tables.database.directory);
  int32_t consumed = 0;
  try {
    statement.Prepare("SELECT k FROM e", consumed);
    ADD_FAILURE() << "opened without its password";
  } catch (const EQuireEngineError& e) {
    EXPECT_EQ(e.Code(), kErrPasswordRequired);
  }
  statement.SetPasswordHandler(AddSecret, &session);
  consumed = 0;
  statement.Prepare("SELECT k FROM e", consumed);
  EXPECT_EQ(statement.MainQuery()->ResultFields.front()->ResultName, "k");
  EXPECT_TRUE(session.HasPassword("Secret"));
}

}  // namespace
}  // namespace jw
