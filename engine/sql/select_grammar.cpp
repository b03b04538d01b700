// The grammar of SELECT, clause by clause: the select list and its items,
// INTO, FROM with its joins, WHERE, GROUP BY, HAVING, ORDER BY and the
// options that follow them.
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/expr/expression_parser.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/support/field_types.h"
#include "platform/rtl/strings.h"

namespace jw {

// A node counts as an aggregate only when it is a function call whose code is SUM, MIN, MAX, AVG
// or COUNT; every other node, and every other function, gives kAggregateNone.
uint8_t AggregateKind(const TExpToken& node) {
  if (node.Kind != kTokenFunction) return kAggregateNone;
  switch (node.Code) {
    case kFuncSum:
      return kAggregateSum;
    case kFuncMin:
      return kAggregateMin;
    case kFuncMax:
      return kAggregateMax;
    case kFuncAvg:
      return kAggregateAvg;
    case kFuncCount:
      return kAggregateCount;
    default:
      return kAggregateNone;
  }
}

namespace {

// WHERE and every ON condition share this message, so an empty condition reads the same in either
// clause.
constexpr const char* kConditionEmpty = "WHERE or JOIN clause is empty";

// Whether the tree holds an aggregate anywhere; walks without recursion, as
// a long chain of operators may be deeper than the stack.
bool ContainsAggregate(const TExpToken* root) {
  // An explicit stack of pending nodes stands in for recursion; children are pushed in any order
  // because the walk stops at the first aggregate met.
  std::vector<const TExpToken*> pending;
  if (root != nullptr) pending.push_back(root);
  while (!pending.empty()) {
    const TExpToken* node = pending.back();
    pending.pop_back();
    if (AggregateKind(*node) != kAggregateNone) return true;
    for (const TExpToken* child : {node->Left, node->Right, node->Third}) {
      if (child != nullptr) pending.push_back(child);
    }
  }
  return false;
}

// The words that continue a SELECT after a table of its FROM list, so none of
// them is taken for a correlation name: those of the grammar, FULL (refused
// as a join of its own), and LANGUAGE and NOJOINOPTIMIZE; the last two
// continue the INSERT around a SELECT part.
constexpr const char* kFromFollowers[] = {
    "LEFT", "RIGHT",     "INNER", "JOIN",     "WHERE",          "ORDER",     "GROUP", "HAVING",
    "WITH", "ENCRYPTED", "FULL",  "LANGUAGE", "NOJOINOPTIMIZE", "NOAUTOINC", "COMMIT"};
// When the SELECT is not part of an INSERT, FromClause drops this many entries from the end of
// kFromFollowers, so those words may then serve as correlation names.
constexpr size_t kInsertFollowers = 2;

// The table's correlation name joins those of the tables listed before it,
// kept upper-cased (names compare without regard to case), so that a long
// FROM list is checked in linear time.
void CheckDuplicateCorrelation(const TDataQuery& query, const TSourceTable& table,
                               std::unordered_set<std::string>& correlations) {
  // The insert fails for a name already in the set; for example, FROM Orders o JOIN Items O fails
  // on the second table because both names become "O".
  if (!correlations.insert(UpperCase(table.CorrelationName)).second) {
    query.Statement.Parser().RaiseParseError("Duplicate table correlation name '" +
                                             QuotedText(table.CorrelationName) + "'" +
                                             " found in source tables");
  }
}

bool IsComparison(const TExpToken& node) {
  // A range test, so it relies on the comparison operator codes running contiguously from kOpEqual
  // to kOpLessOrEqual.
  return node.Kind == kTokenBinary && node.Code >= kOpEqual && node.Code <= kOpLessOrEqual;
}

bool ContainsColumn(const TExpToken* root) {
  std::vector<const TExpToken*> pending;
  if (root != nullptr) pending.push_back(root);
  while (!pending.empty()) {
    const TExpToken* node = pending.back();
    pending.pop_back();
    // Stops at the first column reference, so a side made only of literals or parameters gives
    // false and its comparison is not marked with a join kind.
    if (node->Kind == kTokenColumn) return true;
    for (const TExpToken* child : {node->Left, node->Right, node->Third}) {
      if (child != nullptr) pending.push_back(child);
    }
  }
  return false;
}

// Every node of an ON condition is marked as a join condition of its
// join's kind; each comparison between column expressions, reached through
// AND and OR, takes the kind as its join kind too.
void MarkJoinCondition(TExpToken* root, uint8_t join_kind) {
  // The first pass marks every node, operands included; the second descends only through AND and
  // OR, so a comparison under NOT or inside a function keeps JoinKind unset.
  std::vector<TExpToken*> pending{root};
  while (!pending.empty()) {
    TExpToken* node = pending.back();
    pending.pop_back();
    node->JoinCondition = join_kind;
    for (TExpToken* child : {node->Left, node->Right, node->Third}) {
      if (child != nullptr) pending.push_back(child);
    }
  }
  std::vector<TExpToken*> logical{root};
  while (!logical.empty()) {
    TExpToken* node = logical.back();
    logical.pop_back();
    if (node->Kind == kTokenBinary && (node->Code == kOpAnd || node->Code == kOpOr)) {
      logical.push_back(node->Left);
      logical.push_back(node->Right);
    } else if (IsComparison(*node) && ContainsColumn(node->Left) && ContainsColumn(node->Right)) {
      node->JoinKind = join_kind;
    }
  }
}

}  // namespace

void TDataQuery::ParseSelect() {
  TExpressionParser& parser = Parser();
  parser.NextToken();  // SELECT
  // ALL is skipped before DISTINCT is tested, so either keyword or both in that order are taken.
  if (parser.IsKeyword("ALL")) parser.NextToken();
  if (parser.IsKeyword("DISTINCT")) {
    Distinct = true;
    parser.NextToken();
  }
  SelectItem();
  while (parser.IsSymbol(',')) {
    parser.NextToken();
    SelectItem();
  }

  if (parser.IsKeyword("INTO")) {
    parser.NextToken();
    const char* message = "Result table name expected in INTO clause, instead found '";
    if (parser.IsKeyword("MEMORY")) {
      IntoMemory = true;
      message = "Result table name expected in INTO MEMORY clause, instead found '";
      parser.NextToken();
    }
    // The result name may be an identifier or a quoted string.
    if (!parser.IsSymbol(kClassIdentifier) && !parser.IsSymbol(kClassString)) RaiseFound(message);
    ResultTableName = ShortString(parser.GetTokenText());
    // A SELECT INTO writes its rows to the named table, so it never yields a live result.
    RequestLive = false;
    parser.NextToken();
  }

  FromClause();

  WhereClause();
  // The clauses are checked in one fixed order; a keyword out of that order is not consumed here
  // and is left for Terminate.
  if (parser.IsKeyword("GROUP")) {
    parser.NextToken();
    ExpectKeyword("BY", "BY keyword expected after GROUP keyword, instead found '");
    HasGroupBy = true;
    ColumnList(GroupBy,
               "Column name or column number expected in GROUP BY clause, instead found '");
  }
  if (parser.IsKeyword("HAVING")) {
    parser.NextToken();
    // Only HAVING admits aggregates among the conditions; WHERE and ON conditions are parsed
    // without kParseAggregates.
    Having = ClauseExpression(kParseAggregates, "HAVING clause", "HAVING clause is empty");
    HasHaving = true;
  }
  if (parser.IsKeyword("ORDER")) {
    parser.NextToken();
    ExpectKeyword("BY", "BY keyword expected after ORDER keyword, instead found '");
    HasOrderBy = true;
    ColumnList(OrderBy,
               "Column name or column number expected in ORDER BY clause, instead found '");
    if (parser.IsKeyword("NOCASE")) {
      OrderByNoCase = true;
      parser.NextToken();
    }
  }
  if (parser.IsKeyword("WITH")) {
    parser.NextToken();
    ExpectKeyword("LOCKS", "LOCKS keyword expected after WITH keyword, instead found '");
    WithLocks = true;
  }
  LanguageClause(Options);
  EncryptionClause(Options);
  if (parser.IsKeyword("NOJOINOPTIMIZE")) {
    NoJoinOptimize = true;
    parser.NextToken();
  }
  // A sub-select stops here without Terminate, leaving the closing token to the enclosing
  // expression.
  if (!SubSelect) Terminate("SELECT");
}

void TDataQuery::SelectItem() {
  TExpressionParser& parser = Parser();
  auto field = std::make_unique<TResultField>();
  field->Query = this;
  field->Expression =
      ClauseExpression(kParseAggregates | kParseAllColumns | kParseExtended,
                       "source column expression", "Source column expression is empty");
  field->ExpressionText = ExpressionText();
  // ClassifyItem runs before the alias is read, so it sets a plain column's default ResultName,
  // which an alias then replaces.
  ClassifyItem(*field);

  bool named = false;
  if (parser.IsKeyword("AS")) {
    parser.NextToken();
    if (!IsName()) RaiseFound("Symbol or string expected after AS keyword, instead found '");
    named = true;
  } else if (IsName() && !parser.IsKeyword("INTO") && !parser.IsKeyword("FROM")) {
    named = true;
  }
  if (named) {
    std::string name = parser.GetTokenText();
    parser.NextToken();
    // In an alias of the form x.y, only y is kept as the result name.
    if (parser.IsSymbol('.')) {
      parser.NextToken();
      if (!IsName()) {
        RaiseFound("Symbol or string expected after table correlation name, instead found '");
      }
      name = parser.GetTokenText();
      parser.NextToken();
    }
    field->ResultName = ShortString(name);
    field->NameIsDefault = false;
  }
  ResultFields.push_back(std::move(field));
}

void TDataQuery::ClassifyItem(TResultField& field) {
  const TExpToken& node = *field.Expression;
  if (node.Kind == kTokenColumn) {
    field.CorrelationName = node.TableName;
    field.ColumnName = node.ColumnName;
    // A bare * keeps whatever default ResultName the field starts with.
    if (node.ColumnName != "*") field.ResultName = node.ColumnName;
    return;
  }
  const uint8_t aggregate = AggregateKind(node);
  if (aggregate != kAggregateNone) {
    // The argument is checked for aggregates, so SUM(MAX(a)) raises here.
    if (ContainsAggregate(node.Left)) {
      Parser().RaiseParseError("Aggregate functions cannot be nested");
    }
    field.Aggregate = aggregate;
    HasAggregates = true;
    HasAvg = HasAvg || aggregate == kAggregateAvg;
    // SUM(a) keeps the column's names and is not computed; SUM(a * 2) leaves this branch and is
    // marked both aggregate and computed.
    if (node.Left->Kind == kTokenColumn) {
      field.CorrelationName = node.Left->TableName;
      field.ColumnName = node.Left->ColumnName;
      return;
    }
  } else if (ContainsAggregate(&node)) {
    Parser().RaiseParseError("Aggregate functions cannot be used within expressions");
  }
  field.Computed = true;
  HasComputed = true;
}

void TDataQuery::FromClause() {
  TExpressionParser& parser = Parser();
  ExpectKeyword("FROM", "FROM keyword expected, instead found '");
  const std::span<const char* const> words(
      kFromFollowers, std::size(kFromFollowers) - (insert_part_ ? 0 : kInsertFollowers));
  std::string message = "Table name expected after FROM keyword, instead found '";
  // A single set spans the whole FROM list, so a name clashes whether it comes from a comma-listed
  // table or from a joined one.
  std::unordered_set<std::string> correlations;
  for (;;) {
    CheckDuplicateCorrelation(*this, TableReference(message, words), correlations);
    JoinClauses(correlations);
    if (!parser.IsSymbol(',')) break;
    parser.NextToken();
    // A comma-separated table also counts as a join, the same as an explicit JOIN.
    HasJoins = true;
    message = "Table name expected, instead found '";
  }
}

void TDataQuery::JoinClauses(std::unordered_set<std::string>& correlations) {
  TExpressionParser& parser = Parser();
  for (;;) {
    // Each pass reads one join and returns at the first token that starts none, leaving that token
    // to FromClause.
    uint8_t kind = 0;
    if (parser.IsKeyword("JOIN")) {
      kind = kJoinInner;
    } else if (parser.IsKeyword("INNER")) {
      kind = kJoinInner;
      parser.NextToken();
      if (!parser.IsKeyword("JOIN")) {
        RaiseFound("JOIN keyword expected after INNER keyword, instead found '");
      }
    } else if (parser.IsKeyword("LEFT") || parser.IsKeyword("RIGHT")) {
      kind = parser.IsKeyword("LEFT") ? kJoinLeft : kJoinRight;
      parser.NextToken();
      if (parser.IsKeyword("OUTER")) parser.NextToken();
      if (!parser.IsKeyword("JOIN")) {
        RaiseFound(kind == kJoinLeft
                       ? "JOIN keyword expected after LEFT or OUTER keyword, instead found '"
                       : "JOIN keyword expected after RIGHT or OUTER keyword, instead found '");
      }
    } else if (parser.IsKeyword("FULL")) {
      parser.RaiseParseError(
          "Full outer joins are currently not supported in Quire SQL SELECT statements");
    } else {
      return;
    }
    parser.NextToken();  // JOIN
    HasJoins = true;
    static constexpr const char* kOn[] = {"ON"};
    // The table listed before the join is captured before TableReference appends the joined table
    // to SourceTables.
    TSourceTable* before = SourceTables.back().get();
    CheckDuplicateCorrelation(
        *this, TableReference("Table name expected after JOIN keyword, instead found '", kOn),
        correlations);
    // A right join's entry names the table listed before it; any other join names the newly joined
    // table. For FROM A RIGHT JOIN B, SourceTables becomes [B, A] and the join entry is {right,
    // A}.
    Joins.push_back({kind, kind == kJoinRight ? before : SourceTables.back().get()});
    if (kind == kJoinRight) {
      // The right join's table leads: it is the left join of the other side.
      std::unique_ptr<TSourceTable> moved = std::move(SourceTables.back());
      SourceTables.pop_back();
      SourceTables.insert(SourceTables.begin(), std::move(moved));
    }
    ExpectKeyword("ON", "ON keyword expected in JOIN clause, instead found '");
    TTokenTree condition =
        ClauseExpression(kParseExtended | kParseParameters, kConditionContext, kConditionEmpty);
    MarkJoinCondition(condition.get(), kind);
    // The ON condition is ANDed into the same Condition as WHERE; only its JoinCondition and
    // JoinKind marks keep it apart.
    AddCondition(std::move(condition));
  }
}

void TDataQuery::WhereClause() {
  if (!Parser().IsKeyword("WHERE")) return;
  Parser().NextToken();
  AddCondition(ClauseExpression(kParseExtended | kParseParameters | kParseSubSelects,
                                kConditionContext, kConditionEmpty));
}

void TDataQuery::AddCondition(TTokenTree condition) {
  HasCondition = true;
  // The first condition is taken as it is; each later one becomes the right side of a new AND, so
  // ON c1, ON c2 and then WHERE w build ((c1 AND c2) AND w).
  if (!Condition) {
    Condition = std::move(condition);
    return;
  }
  TTokenTree node(GetToken());
  node->Kind = kTokenBinary;
  node->Code = kOpAnd;
  node->SourceText = "AND";
  node->Type = kFldBoolean;
  // release() passes both subtrees to the raw Left and Right pointers of the new node, which
  // Condition then owns.
  node->Left = Condition.release();
  node->Right = condition.release();
  Condition = std::move(node);
}

template <typename Field>
void TDataQuery::ColumnList(std::vector<std::unique_ptr<Field>>& items,
                            const std::string& message) {
  TExpressionParser& parser = Parser();
  for (;;) {
    auto item = std::make_unique<Field>();
    item->Query = this;
    if (parser.IsSymbol(kClassInteger)) {
      int32_t number = 0;
      // A number that does not parse, or one above INT16_MAX, becomes INT16_MAX; for example,
      // 99999 is stored as 32767.
      if (!TryStrToInt(parser.GetTokenText(), number) || number > INT16_MAX) number = INT16_MAX;
      item->ColumnNumber = static_cast<int16_t>(number);
      parser.NextToken();
    } else if (IsName()) {
      std::string name = parser.GetTokenText();
      parser.NextToken();
      // The correlation name is set only when a dot follows, so a bare column leaves
      // CorrelationName empty.
      if (parser.IsSymbol('.')) {
        parser.NextToken();
        if (!IsName()) RaiseFound(message);
        item->CorrelationName = ShortString(name);
        name = parser.GetTokenText();
        parser.NextToken();
      }
      item->ColumnName = ShortString(name);
    } else {
      RaiseFound(message);
    }
    // Only ORDER BY items take a direction; in GROUP BY, ASC or DESC is not consumed and ends the
    // statement's parse there.
    if constexpr (std::is_same_v<Field, TOrderByField>) {
      if (parser.IsKeyword("ASC") || parser.IsKeyword("ASCENDING")) {
        parser.NextToken();
      } else if (parser.IsKeyword("DESC") || parser.IsKeyword("DESCENDING")) {
        item->Descending = true;
        parser.NextToken();
      }
    }
    items.push_back(std::move(item));
    if (!parser.IsSymbol(',')) return;
    parser.NextToken();
  }
}

}  // namespace jw
