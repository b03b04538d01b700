// Name resolution of a parsed query: its source tables opened through the
// session, the select list expanded, numbered, named and bound against them,
// and the GROUP BY, ORDER BY, DISTINCT and HAVING clauses checked against
// the result fields. Every fault is engine error 11949.
#include <algorithm>
#include <string>
#include <type_traits>
#include <utility>

#include "engine/core/data_session.h"
#include "engine/expr/expression_binder.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/select_execution.h"
#include "engine/sql/sql_errors.h"
#include "engine/support/engine_errors.h"
#include "engine/support/field_types.h"
#include "engine/support/language_settings.h"
#include "platform/rtl/strings.h"

namespace jw {
namespace {

// A result holds at most this many columns, hidden ones included; ORDER BY
// and GROUP BY at most this many items.
constexpr size_t kMaxResultColumns = 1024;
// A string item's value size (its terminating zero included) must stay
// below this; a bytes item's size at most kMaxFieldSize.
constexpr int32_t kMaxStringItemSize = 252;

// The clause text arrives with its trailing space, such as "GROUP BY clause ", so the message
// reads on into "exceeded". A count of exactly 1024 still passes, and 1025 raises the error.
void CheckLimit(size_t count, const std::string& clause) {
  if (count > kMaxResultColumns) {
    RaiseSqlError("Maximum number of columns (" +
                  IntToStr(static_cast<int32_t>(kMaxResultColumns)) + ") in " + clause +
                  "exceeded");
  }
}

// The expression binder's column resolver over the query's source tables:
// a column is the table's stored field of that number, whatever field list
// a live result gave the table's cursor.
bool ResolveSourceColumn(void* context, TExpToken* node) {
  // The context is the TDataQuery that BindSelectItem, BindCondition or BindUpdateValue handed to
  // the binder together with this resolver.
  const auto& query = *static_cast<const TDataQuery*>(context);
  int16_t number = 0;
  TSourceTable* table = query.FindSourceColumn(node->TableName, node->ColumnName, number);
  // A number of 0 means either a whole-table match (an empty column name or "*") or no column of
  // that name. Neither is a bindable column, so the binder gets false.
  if (table == nullptr || number == 0) return false;
  const FieldDescriptor& field = table->Cursor->GetTableFieldDesc(number);
  // The node takes the table's correlation name even when the statement wrote the column
  // unqualified, so a later lookup by TableName finds the same table.
  node->TableName = table->CorrelationName;
  node->FieldNumber = number;
  // FieldRef points at the descriptor held by this table's cursor. It stays meaningful only while
  // that cursor lives, and TSourceTable's destructor resets the cursor.
  node->FieldRef = &field;
  node->Type = field.Type;
  node->Subtype = field.SubType;
  node->SetValueSize(field.PhysicalLength);
  node->Scale = field.PhysicalDecimals;
  return true;
}

// The expression binder's column resolver over the result fields, aggregates
// included (HAVING).
bool ResolveResultField(void* context, TExpToken* node) {
  const auto& query = *static_cast<const TDataQuery*>(context);
  // Passing true lets an aggregate item match by its column name as well as by its result name.
  const TResultField* field = query.FindResultField(node->TableName, node->ColumnName, true);
  if (field == nullptr) return false;
  // From here on the node refers to a result field's number, not to a source column's number.
  node->FieldNumber = field->ResultFieldNumber;
  node->Type = field->Type;
  node->Subtype = field->Subtype;
  node->SetValueSize(field->Size);
  node->Scale = field->Scale;
  if (field->Aggregate != kAggregateNone) {
    // An aggregate is compared as its result column holds it: an average
    // as a float, a sum of smallints as an integer.
    const FieldDescriptor column = ResultColumnOf(*field);
    // The node is retyped only when the result column's type differs. Its size becomes that type's
    // fixed size and its scale drops to 0.
    if (column.Type != field->Type) {
      node->Type = column.Type;
      node->Subtype = column.SubType;
      node->SetValueSize(FixedValueSize(column.Type));
      node->Scale = 0;
    }
  }
  return true;
}

}  // namespace

TSourceTable::~TSourceTable() {
  // The cursor is dropped before its directory is closed, because CreateTableCursor built the
  // cursor over that directory.
  Cursor.reset();
  // CreateTableCursor either opened the directory through the session or called AddReference on
  // the statement's directory. This single CloseDirectory per table pairs with that.
  if (Directory != nullptr) Directory->Session()->CloseDirectory(Directory);
}

void TDataQuery::Resolve() {
  // Prepare calls Resolve on every query, so a query that has already executed is skipped rather
  // than opened again.
  if (Executed) return;
  // Kinds after kSqlDelete are prepared as definitions; they open no source tables and bind no
  // select list here.
  if (Kind > kSqlDelete) {
    PrepareDefinition();
    return;
  }
  // The tables must be open first, because every later step resolves column names through their
  // cursors.
  OpenSourceTables();
  if (Kind == kSqlInsert || Kind == kSqlUpdate) ResolveTargets();
  if (Kind != kSqlSelect) return;
  // The statement's language and sort ids hold for as long as session_language lives, which covers
  // every check below.
  TLanguageSwap session_language(Statement.LanguageId(), Statement.SortId());
  // The order matters: CheckSelectList numbers and types the result fields, and CheckGrouping, the
  // ORDER BY check and CheckDistinct then look those fields up.
  CheckSelectList();
  CheckGrouping();
  if (HasOrderBy) CheckColumnList(OrderBy, "ORDER BY");
  // When there is a GROUP BY, CheckGrouping has already cleared Distinct, so this check only
  // serves a plain DISTINCT.
  if (Distinct && !HasGroupBy) CheckDistinct();
  DecideLive();
}

TDataCursor& TDataQuery::CreateTableCursor(TSourceTable& table) {
  TDataSession& session = Statement.Session();
  // A directory left from an earlier call is reused; only the first call for a table opens one or
  // takes a reference.
  if (table.Directory == nullptr) {
    if (table.Memory) {
      table.Directory = session.OpenDirectory(kMemoryDatabaseName, std::string());
    } else if (table.DirectoryPath == Statement.DirectoryPath()) {
      // A table in the statement's own directory shares that directory instead of opening it a
      // second time.
      table.Directory = &Statement.Directory();
      table.Directory->AddReference();
    } else {
      table.Directory = session.OpenDirectory(table.DirectoryPath, table.DirectoryPath);
    }
  }
  // Assigning the new cursor releases any cursor this table held before.
  table.Cursor = std::make_unique<TDataCursor>(table.Directory);
  table.Cursor->SetTableName(table.TableName);
  table.Cursor->SetInMemory(table.Memory);
  return *table.Cursor;
}

void TDataQuery::OpenWithPasswordHandler(TDataCursor& cursor) const {
  // The handler is the statement's only while the table opens.
  cursor.SetPasswordHandler(Statement.PasswordHandler(), Statement.PasswordUserData());
  // The handler is cleared on both paths, the throwing one included, so the cursor keeps no
  // pointer to the statement's handler or user data once the open is over.
  try {
    cursor.Open();
  } catch (...) {
    cursor.SetPasswordHandler(nullptr, nullptr);
    throw;
  }
  cursor.SetPasswordHandler(nullptr, nullptr);
}

void TDataQuery::OpenSourceTables() {
  // Only a SELECT that did not ask for a live result opens its tables read-only. Data changes and
  // live selects open them writable.
  const bool read_only = Kind == kSqlSelect && !RequestLive;
  int16_t level = 0;
  for (const std::unique_ptr<TSourceTable>& table : SourceTables) {
    // Levels run 1, 2, 3 … in SourceTables order.
    table->Level = ++level;
    TDataCursor& cursor = CreateTableCursor(*table);
    cursor.SetReadOnly(read_only);
    // Natural order as an open option also keeps every key and uniqueness
    // check of a live result's edits, whichever index it walks.
    cursor.SetNaturalOrder(true);
    // NOAUTOINC keeps the auto-increment values a data change writes; the
    // option can only be set before the target opens.
    if (Kind != kSqlSelect && table == SourceTables.front())
      cursor.SetKeepAutoInc(Options.NoAutoInc);
    OpenWithPasswordHandler(cursor);
    // The buffer can only be sized after the open, once the cursor reports its record size. It
    // starts zero-filled.
    table->RecordBuffer.assign(static_cast<size_t>(cursor.GetRecordSize()), 0);
  }
  // With no source tables, Options keeps whatever language and sort ids it already had.
  if (SourceTables.empty()) return;
  const TDataCursor& first = *SourceTables.front()->Cursor;
  // A language or sort given explicitly wins. Otherwise the first source table supplies it.
  if (!Options.LanguageGiven) Options.LanguageId = first.LanguageId();
  if (!Options.SortGiven) Options.SortId = first.SortId();
}

TSourceTable* TDataQuery::FindSourceColumn(const std::string& correlation,
                                           const std::string& column, int16_t& number) const {
  // The number is reset first, so both a whole-table match and a miss report 0.
  number = 0;
  const bool whole_table = column.empty() || column == "*";
  for (const std::unique_ptr<TSourceTable>& table : SourceTables) {
    if (!correlation.empty() && !SameText(table->CorrelationName, correlation)) continue;
    // For a whole-table request, the first table whose correlation name matches is returned; with
    // no correlation name, that is the first table of all.
    if (whole_table) return table.get();
    int32_t found = 0;
    const TDataCursor& cursor = *table->Cursor;
    // Fields are numbered from 1 and the loop stops at the first match, so among duplicate field
    // names the lowest number wins.
    for (int32_t i = 1; i <= cursor.GetFieldCount() && found == 0; ++i) {
      if (SameText(cursor.GetTableFieldDesc(i).Name, column)) found = i;
    }
    if (found != 0) {
      number = static_cast<int16_t>(found);
      return table.get();
    }
    // With a correlation name only the first table of that name counts.
    if (!correlation.empty()) return nullptr;
  }
  return nullptr;
}

TResultField* TDataQuery::FindResultField(const std::string& correlation, const std::string& column,
                                          bool with_aggregates) const {
  for (const std::unique_ptr<TResultField>& field : ResultFields) {
    // A qualified name matches only by correlation and column name, never by result name. The
    // first match in result order wins.
    if (!correlation.empty()) {
      if (SameText(field->CorrelationName, correlation) && SameText(field->ColumnName, column)) {
        return field.get();
      }
      continue;
    }
    // An unqualified name matches a plain item by column or result name. It matches an aggregate
    // by column name only when with_aggregates is set. For example, SUM(Qty) AS Total is found as
    // "Total" by ORDER BY, but not as "Qty".
    const bool by_column = (with_aggregates || field->Aggregate == kAggregateNone) &&
                           SameText(field->ColumnName, column);
    if (by_column || SameText(field->ResultName, column)) return field.get();
  }
  return nullptr;
}

void TDataQuery::ExpandStar(const TResultField& item,
                            std::vector<std::unique_ptr<TResultField>>& fields) {
  // Each added field is a fresh column token naming its table and column, as if the statement had
  // written it out. BindSelectItem binds it later like any other item.
  const auto add_columns = [&](TSourceTable& table) {
    const TDataCursor& cursor = *table.Cursor;
    for (int32_t i = 1; i <= cursor.GetFieldCount(); ++i) {
      auto field = std::make_unique<TResultField>();
      field->Query = this;
      field->Source = &table;
      field->ColumnNumber = static_cast<int16_t>(i);
      field->CorrelationName = table.CorrelationName;
      field->ColumnName = cursor.GetTableFieldDesc(i).Name;
      field->ResultName = field->ColumnName;
      field->ExpressionText = field->ColumnName;
      field->Expression.reset(GetToken());
      field->Expression->Kind = kTokenColumn;
      field->Expression->SourceText = field->ColumnName;
      field->Expression->ColumnName = field->ColumnName;
      field->Expression->TableName = table.CorrelationName;
      fields.push_back(std::move(field));
    }
  };
  if (item.CorrelationName.empty()) {
    // Tables in the order the statement names them, whatever the join
    // order becomes.
    std::vector<TSourceTable*> named;
    for (const std::unique_ptr<TSourceTable>& table : SourceTables) named.push_back(table.get());
    // The stable sort orders the tables by Number and keeps the existing order among equal
    // numbers; tables numbered 2 and 1 come out as 1 and 2.
    std::stable_sort(named.begin(), named.end(), [](const TSourceTable* a, const TSourceTable* b) {
      return a->Number < b->Number;
    });
    for (TSourceTable* table : named) add_columns(*table);
    return;
  }
  int16_t ignored = 0;
  // A qualified star takes only the first table of that correlation name.
  TSourceTable* table = FindSourceColumn(item.CorrelationName, "*", ignored);
  if (table == nullptr) RaiseInvalidColumn("*", item.CorrelationName, "source columns");
  add_columns(*table);
}

void TDataQuery::CheckSelectList() {
  // The list is rebuilt item by item, so that a failure leaves only whole
  // fields in it.
  std::vector<std::unique_ptr<TResultField>> items = std::move(ResultFields);
  ResultFields.clear();
  // Averages are counted for the limit check below, since each one adds a hidden column.
  size_t averages = 0;
  for (std::unique_ptr<TResultField>& item : items) {
    if (item->Aggregate != kAggregateNone) {
      HasAggregates = true;
      if (item->Aggregate == kAggregateAvg) ++averages;
    } else {
      HasPlainItems = true;
    }
    int16_t number = 0;
    // COUNT(*) is tied to column 1 of the matched table. Without a correlation name, that is the
    // first source table.
    if (item->Aggregate == kAggregateCount && item->ColumnName == "*") {
      item->CountAll = true;
      item->Source = FindSourceColumn(item->CorrelationName, "*", number);
      if (item->Source == nullptr) {
        RaiseInvalidColumn("*", item->CorrelationName, "source columns");
      }
      item->ColumnNumber = 1;
      item->CorrelationName = item->Source->CorrelationName;
    } else if (item->ColumnName == "*") {
      // A star stands for many columns, so no alias of its own can name them.
      if (!item->NameIsDefault) {
        RaiseSqlError("Invalid use of column correlation name '" + item->ResultName + "'" +
                      " for " + "'" + "*" + "'" + " specified in source columns");
      }
      // The expanded columns take the star's place in ResultFields, and the star item itself is
      // dropped by the continue.
      ExpandStar(*item, ResultFields);
      continue;
    } else if (!item->Computed) {
      item->Source = FindSourceColumn(item->CorrelationName, item->ColumnName, number);
      if (item->Source == nullptr || number == 0) {
        RaiseInvalidColumn(item->ColumnName, item->CorrelationName, "source columns");
      }
      item->ColumnNumber = number;
      item->CorrelationName = item->Source->CorrelationName;
    }
    ResultFields.push_back(std::move(item));
  }
  // Each AVG item takes a hidden count column in the result.
  CheckLimit(ResultFields.size() + averages, "result set ");
  if (HasAggregates && HasPlainItems && !HasGroupBy) {
    RaiseSqlError("Invalid use of aggregate function(s), the necessary GROUP BY clause is missing");
  }
  if (HasHaving && !HasGroupBy) {
    RaiseSqlError("A GROUP BY clause must exist in order to use the HAVING clause");
  }
  // HAVING aggregates are matched against the select list while both are
  // still as written.
  const std::vector<THavingReference> having_refs = MatchHavingAggregates();

  int16_t number = 0;
  for (const std::unique_ptr<TResultField>& field : ResultFields) {
    // Numbers are 1-based, in final order with stars expanded. CheckColumnList's positional items
    // index the same way.
    field->ResultFieldNumber = ++number;
    BindSelectItem(*field);
  }
  NameResultFields();
  if (HasHaving) {
    // The aggregate nodes are renamed only after the fields have been named, so ResolveResultField
    // finds each one through its item's ResultName.
    for (auto& [node, field] : having_refs) {
      node->ColumnName = field->ResultName;
      node->SourceText = field->ResultName;
    }
    BindHaving();
  }
}

std::vector<TDataQuery::THavingReference> TDataQuery::MatchHavingAggregates() {
  std::vector<THavingReference> references;
  if (!HasHaving) return references;
  // The tree is walked with an explicit stack. A non-aggregate node pushes its children; an
  // aggregate's own subtree is not searched for further aggregates.
  std::vector<TExpToken*> pending{Having.get()};
  while (!pending.empty()) {
    TExpToken* node = pending.back();
    pending.pop_back();
    if (AggregateKind(*node) == kAggregateNone) {
      for (TExpToken* child : {node->Left, node->Right, node->Third}) {
        if (child != nullptr) pending.push_back(child);
      }
      continue;
    }
    const TResultField* match = nullptr;
    for (const std::unique_ptr<TResultField>& field : ResultFields) {
      const TExpToken& item = *field->Expression;
      // A match needs the same aggregate code and an equal argument tree, and the first such item
      // in select order wins. For example, HAVING SUM(Qty) > 10 takes the first select item
      // SUM(Qty).
      if (match == nullptr && field->Aggregate != kAggregateNone && item.Code == node->Code &&
          TokenTreesEqual(item.Left, node->Left)) {
        match = field.get();
      }
    }
    if (match == nullptr) RaiseSqlError("Expression in HAVING clause not found in source columns");
    // The argument tree goes and the node becomes a bare column reference. Its names are filled in
    // after NameResultFields.
    FreeTokenTree(node->Left);
    node->Kind = kTokenColumn;
    node->Code = 0;
    node->TableName.clear();
    references.emplace_back(node, match);
  }
  return references;
}

void TDataQuery::BindSelectItem(TResultField& field) {
  TExpToken* root = field.Expression.get();
  BindExpression(kErrSql, std::string(), "source columns", false, ResolveSourceColumn, this,
                 nullptr, root);
  // A computed item that binds to a bare column, such as (Name), becomes a plain column item with
  // its source and number. It takes the column's name unless an alias was given.
  if (field.Computed && root->Kind == kTokenColumn) {
    field.Computed = false;
    field.CorrelationName = root->TableName;
    field.ColumnName = root->ColumnName;
    field.ColumnNumber = root->FieldNumber;
    int16_t ignored = 0;
    field.Source = FindSourceColumn(root->TableName, root->ColumnName, ignored);
    if (field.NameIsDefault) field.ResultName = field.ColumnName;
  }
  field.Type = root->Type;
  field.Subtype = root->Subtype;
  field.Size = root->Size();
  field.Scale = root->Scale;
  // A computed BLOB item rules out a live result; a BLOB column taken as it stands does not.
  if (field.Computed && field.Type == kFldBlob) LiveAllowed = false;
  // A string of size 252 (251 characters plus the zero) fails, while 251 passes.
  if ((field.Type == kFldString && field.Size >= kMaxStringItemSize) ||
      (field.Type == kFldBytes && field.Size > kMaxFieldSize)) {
    RaiseSqlError("Column expression '" + field.ExpressionText + "'" +
                  " exceeds the maximum allowable field size");
  }
  if (field.Type == kFldBlob) HasBlobResult = true;
}

void TDataQuery::CheckGrouping() {
  if (!HasGroupBy) {
    // AggregateOnly holds when every item is an aggregate. RecordCountOnly narrows that further to
    // a single COUNT(*) item over exactly one table.
    AggregateOnly = !ResultFields.empty() && !HasPlainItems;
    RecordCountOnly = AggregateOnly && SourceTables.size() == 1 && ResultFields.size() == 1 &&
                      ResultFields.front()->CountAll;
    return;
  }
  // GROUP BY already yields distinct groups.
  Distinct = false;
  CheckColumnList(GroupBy, "GROUP BY");
}

template <typename Field>
void TDataQuery::CheckColumnList(std::vector<std::unique_ptr<Field>>& items, const char* clause) {
  const std::string where = std::string(" specified in ") + clause + " clause";
  CheckLimit(items.size(), std::string(clause) + " clause ");
  const auto count = static_cast<int32_t>(ResultFields.size());
  for (const std::unique_ptr<Field>& item : items) {
    // An item with no name is positional, as in ORDER BY 2. It must fall within 1..count and must
    // not name a BLOB field.
    if (item->ColumnName.empty()) {
      const int32_t number = item->ColumnNumber;
      if (number < 1 || number > count ||
          ResultFields[static_cast<size_t>(number - 1)]->Type == kFldBlob) {
        RaiseSqlError("Invalid column number '" + IntToStr(number) + "'" + where);
      }
      continue;
    }
    // Passing false means aggregate items can be found by result name only.
    const TResultField* field = FindResultField(item->CorrelationName, item->ColumnName, false);
    if (field == nullptr) {
      RaiseInvalidColumn(item->ColumnName, item->CorrelationName, std::string(clause) + " clause");
    }
    // Only GROUP BY items refuse a BLOB field found by name; an ORDER BY item found by name gets
    // no such check here.
    if constexpr (std::is_same_v<Field, TGroupByField>) {
      if (field->Type == kFldBlob)
        RaiseSqlError("Invalid BLOB column '" + item->ColumnName + "'" + where);
    }
    // Each named item is rewritten to its result number, so positional and named items then look
    // alike.
    item->ColumnNumber = field->ResultFieldNumber;
  }
}

void TDataQuery::CheckDistinct() {
  CheckLimit(ResultFields.size(), "DISTINCT clause ");
  for (const std::unique_ptr<TResultField>& field : ResultFields) {
    // DISTINCT compares whole rows, so no result field may be a BLOB.
    if (field->Type == kFldBlob) {
      RaiseSqlError("Invalid BLOB column '" + field->ResultName + "'" +
                    " specified in DISTINCT clause");
    }
  }
}

void TDataQuery::BindCondition(TExpToken* condition) {
  // This is called outside Resolve, so it sets the statement's language and sort ids for itself.
  TLanguageSwap session_language(Statement.LanguageId(), Statement.SortId());
  BindExpression(kErrSql, std::string(), kConditionContext, true, ResolveSourceColumn, this,
                 nullptr, condition);
  // The condition is bound against the source columns, and its type is known only after binding.
  if (condition->Type != kFldBoolean)
    RaiseSqlError("WHERE or JOIN clause must be a boolean expression");
}

void TDataQuery::BindUpdateValue(TExpToken* value) {
  // Update values bind against the source columns under the statement's language and sort ids.
  TLanguageSwap session_language(Statement.LanguageId(), Statement.SortId());
  BindExpression(kErrSql, std::string(), "update values", false, ResolveSourceColumn, this, nullptr,
                 value);
}

void TDataQuery::BindHaving() {
  // HAVING binds against the result fields rather than the source tables. Its aggregates have by
  // now been rewritten into references to their select items.
  BindExpression(kErrSql, std::string(), "HAVING clause", true, ResolveResultField, this, nullptr,
                 Having.get());
  if (Having->Type != kFldBoolean) RaiseSqlError("HAVING clause must be a boolean expression");
}

}  // namespace jw
