// The lowest level of the expression grammar: functions, aggregates,
// constants, column references, parameters, parenthesised expressions, and
// the data-type clause of CAST and the SQL table definitions.
#include <cstring>
#include <utility>

#include "engine/expr/expression_parser.h"
#include "engine/expr/subselect_hooks.h"
#include "engine/support/engine_strings.h"
#include "engine/support/field_types.h"
#include "engine/support/value_conversions.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/numbers.h"
#include "platform/rtl/strings.h"

namespace jw {

namespace {

// A keyword and the node code it parses to; the three tables below are searched by keyword.
struct NamedCode {
  const char* name;
  uint8_t code;
};

// Aggregate names, matched against the upper-cased identifier; each becomes a function node with
// that code and one argument.
constexpr NamedCode kAggregates[] = {{"SUM", kFuncSum},
                                     {"AVG", kFuncAvg},
                                     {"MIN", kFuncMin},
                                     {"MAX", kFuncMax},
                                     {"COUNT", kFuncCount}};

// EXTRACT's part keywords. The code of the matching part becomes the EXTRACT node's own function
// code, so the node stores no separate EXTRACT code.
constexpr NamedCode kExtractParts[] = {{"YEAR", 53},      {"MONTH", 54}, {"DAY", 55},
                                       {"DAYOFWEEK", 56}, {"HOUR", 57},  {"MINUTE", 58},
                                       {"SECOND", 59}};

// TRIM's kind keywords, one of which must follow "TRIM("; its code becomes the node's function
// code.
constexpr NamedCode kTrimKinds[] = {
    {"LEADING", kFuncTrimLeading}, {"TRAILING", kFuncTrimTrailing}, {"BOTH", kFuncTrimBoth}};

// How a data-type keyword takes its arguments.
enum class TypeArgs { kNone, kOptionalPair, kLength, kOptionalLength, kPair };

// One data-type keyword: the field type and subtype it sets on the node, how it takes arguments,
// and its name in messages.
struct DataTypeKeyword {
  const char* keyword;
  uint8_t type;
  uint8_t subtype;
  TypeArgs args;
  const char* name;  // as the messages name it
};

// DataType scans this table in order and takes the first keyword that matches. NUMERIC takes the
// float type like FLOAT, while DECIMAL takes BCD. INT is INTEGER. AUTOINC and MONEY differ from
// INTEGER and FLOAT only in subtype. Names are empty where a type takes no arguments, since no
// argument message uses them.
constexpr DataTypeKeyword kDataTypes[] = {
    {"SMALLINT", kFldSmallInt, 0, TypeArgs::kNone, ""},
    {"WORD", kFldWord, 0, TypeArgs::kNone, ""},
    {"INTEGER", kFldInteger, 0, TypeArgs::kNone, ""},
    {"INT", kFldInteger, 0, TypeArgs::kNone, ""},
    {"AUTOINC", kFldInteger, kSubTypeAutoInc, TypeArgs::kNone, ""},
    {"DECIMAL", kFldBcd, 0, TypeArgs::kOptionalPair, "DECIMAL"},
    {"NUMERIC", kFldFloat, 0, TypeArgs::kOptionalPair, "NUMERIC"},
    {"FLOAT", kFldFloat, 0, TypeArgs::kOptionalPair, "FLOAT"},
    {"MONEY", kFldFloat, kSubTypeMoney, TypeArgs::kNone, ""},
    {"CHARACTER", kFldString, 0, TypeArgs::kLength, "CHARACTER or CHAR"},
    {"CHAR", kFldString, 0, TypeArgs::kLength, "CHARACTER or CHAR"},
    {"VARCHAR", kFldString, 0, TypeArgs::kLength, "VARCHAR"},
    {"DATE", kFldDate, 0, TypeArgs::kNone, ""},
    {"TIME", kFldTime, 0, TypeArgs::kNone, ""},
    {"TIMESTAMP", kFldTimeStamp, 0, TypeArgs::kNone, ""},
    {"BOOLEAN", kFldBoolean, 0, TypeArgs::kNone, ""},
    {"BYTES", kFldBytes, 0, TypeArgs::kOptionalLength, "BYTES"},
    {"BLOB", kFldBlob, 0, TypeArgs::kPair, "BLOB"},
};

// Writes exactly sizeof(T) bytes, so the argument's type fixes the stored width: the booleans
// below are cast to int16_t to be stored in two bytes.
template <typename T>
void StoreValue(TExpToken& node, T value) {
  node.SetValueSize(sizeof(T));
  std::memcpy(node.Value(), &value, sizeof(T));
}

}  // namespace

// Counts one more level of recursion for the parser. It raises once nesting_ has reached
// kMaxExpressionNesting, before counting it, which bounds how deep parentheses and function
// arguments may nest.
TExpressionParser::Nesting::Nesting(TExpressionParser& parser) : parser_(parser) {
  if (parser_.nesting_ >= kMaxExpressionNesting) {
    parser_.RaiseIn("Expression nested more than " + IntToStr(kMaxExpressionNesting) +
                    " levels deep");
  }
  ++parser_.nesting_;
}

// Parses one primary from the current token, choosing by token class; each case consumes the
// tokens it uses and then returns its node or raises.
TExpressionParser::Tree TExpressionParser::Primary(uint8_t flags) {
  // Held for the whole call, so every nested Primary, including those reached through parentheses
  // and function arguments, counts against the nesting limit.
  const Nesting level(*this);
  switch (token_class_) {
    case kClassIdentifier:
      return IdentifierPrimary(flags);
    case kClassBracketed:
    case kClassString: {
      // Saved because NextToken replaces token_class_, and the choice between column and constant
      // is made only after peeking at the next token.
      const uint8_t token_class = token_class_;
      std::string text = GetTokenText();
      NextToken();
      // A bracketed or quoted name followed by '.' is a table name, as in "T".Name or [T].Name.
      if (IsSymbol('.')) return ColumnReference(text, flags);
      // A bracketed name alone is always a column, so it can name a column that shares a function
      // or keyword name, such as [UPPER]; a quoted string alone is a constant.
      if (token_class == kClassBracketed) {
        Tree column = NewNode(kTokenColumn, 0, text);
        column->ColumnName = ShortString(text);
        return column;
      }
      Tree constant = NewNode(kTokenConstant, 0, text);
      if (text.empty()) {
        constant->IsNull = true;  // '' is the NULL constant
        return constant;
      }
      constant->Type = kFldString;
      // The size counts the terminating zero: 'abc' is stored in 4 bytes.
      constant->SetValueSize(static_cast<int32_t>(text.size()) + 1);
      std::memcpy(constant->Value(), text.c_str(), text.size() + 1);
      return constant;
    }
    case kClassCharCode:
    case kClassInteger:
    case kClassFloat:
      // Numbers and # character codes are read from the current token by Constant, which also
      // advances past it.
      return Constant(token_class_);
    case '(': {
      NextToken();
      // Parentheses leave no node of their own; the inner tree is returned in their place, and it
      // may be a full expression, not only an additive one.
      Tree inner = Expression(flags);
      Expect(')', "Right parentheses expected, instead found '");
      return inner;
    }
    case '*': {
      if ((flags & kParseAllColumns) == 0) RaiseIn("* (all columns) symbol is not allowed");
      NextToken();
      // The bare * becomes a column node with no table name.
      Tree column = NewNode(kTokenColumn, 0, "*");
      column->ColumnName = "*";
      return column;
    }
    case '?': {
      if ((flags & kParseParameters) == 0) RaiseIn("Parameters are not allowed");
      // A parameter is a constant node marked IsParameter. It is handed to the sub-select hooks,
      // when any are set, before its token is consumed; the hooks get a raw pointer while the
      // returned Tree keeps ownership.
      Tree parameter = NewNode(kTokenConstant, 0, "?");
      parameter->IsParameter = true;
      if (TSubSelectHooks* hooks = SubSelectHooks()) hooks->AddParameter(owner_, parameter.get());
      NextToken();
      return parameter;
    }
    default:
      RaiseFoundIn("Unknown or unexpected symbol '");
  }
}

// Reads a character code, integer or float token into a constant node and consumes the token.
TExpressionParser::Tree TExpressionParser::Constant(uint8_t token_class) {
  const std::string text = GetTokenText();
  Tree constant = NewNode(kTokenConstant, 0, text);
  if (token_class == kClassCharCode) {
    // The token's text must start with '#', and the digits after it give the code: #65 yields a
    // one-byte string with code 65 followed by a zero, size 2.
    if (text.empty() || text[0] != '#') RaiseIn("Internal character constant parse error");
    int32_t code = -1;
    // code starts at -1, so a failed read and any value outside 0 to 255 both raise.
    if (!TryStrToInt(text.substr(1), code) || code < 0 || code > 255) {
      RaiseIn("Character constants (#) must be within the range of " + std::string("0") + " to " +
              "255");
    }
    constant->Type = kFldString;
    constant->SetValueSize(2);
    constant->Value()[0] = static_cast<uint8_t>(code);
    constant->Value()[1] = 0;
    NextToken();
    return constant;
  }
  // An integer token whose text IsValidIntegerText rejects falls to the float test, and still
  // becomes a float constant if it reads as one; a float token goes straight to that test.
  if (token_class == kClassInteger && IsValidIntegerText(text)) {
    constant->Type = kFldInteger;
    // The stored width is that of StrToInt's result, through StoreValue.
    StoreValue(*constant, StrToInt(text));
  } else if (IsValidFloatText(text)) {
    constant->Type = kFldFloat;
    StoreValue(*constant, StrToFloat(text));
  } else {
    RaiseIn("Constant '" + QuotedText(text) + "'" + " is not a valid number ");
  }
  NextToken();
  return constant;
}

// Entered with '.' as the current token and with first, the table part, already consumed. The
// result is a column node whose text is the whole "first.second".
TExpressionParser::Tree TExpressionParser::ColumnReference(const std::string& first,
                                                           uint8_t flags) {
  NextToken();  // the '.'
  std::string second;
  // The column part may be a plain, bracketed or quoted name, or * when the flags admit all
  // columns.
  if (IsSymbol(kClassIdentifier) || IsSymbol(kClassBracketed) || IsSymbol(kClassString)) {
    second = GetTokenText();
  } else if (IsSymbol('*')) {
    if ((flags & kParseAllColumns) == 0) RaiseIn("* (all columns) symbol is not allowed");
    second = "*";
  } else {
    RaiseFound(
        "Symbol or string expression expected after table correlation name separator '.', "
        "instead found '");
  }
  NextToken();
  Tree column = NewNode(kTokenColumn, 0, first + "." + second);
  column->ColumnName = ShortString(second);
  // The table part is stored as BaseFileName gives it, while the node text keeps first unchanged.
  column->TableName = ShortString(BaseFileName(first));
  return column;
}

// Tries the identifier, upper-cased so that case does not matter, against the aggregates, the
// built-in functions and the constant keywords in turn; each node keeps the spelling as written. A
// name matching none of them is a column name.
TExpressionParser::Tree TExpressionParser::IdentifierPrimary(uint8_t flags) {
  const std::string name = GetTokenText();
  const std::string upper = UpperCase(name);

  for (const NamedCode& aggregate : kAggregates) {
    if (upper != aggregate.name) continue;
    if ((flags & kParseAggregates) == 0) RaiseIn("Aggregate functions are not allowed");
    NextToken();
    Expect('(', "Left parentheses expectedafter aggregate function '" + name + "'" +
                    ", instead found " + "'");
    Tree node = NewNode(kTokenFunction, aggregate.code, name);
    // The argument is parsed by Additive, not by Expression as CAST and IF do. release hands
    // ownership of the child to the node's raw pointer.
    node->Left = Additive(flags).release();
    Expect(')', "Right parentheses expected after aggregate " + name +
                    " function argument, instead found " + "'");
    return node;
  }

  if (upper == "LOWER" || upper == "UPPER") {
    const std::string& word = upper;
    NextToken();
    Expect('(', "Left parentheses expectedafter " + word + " keyword, instead found '");
    // The node is typed as a string at parse time.
    Tree node =
        NewNode(kTokenFunction, upper == "UPPER" ? kFuncUpper : kFuncLower, name, kFldString);
    node->Left = Additive(flags).release();
    Expect(')', "Right parentheses expected after " + word + " function argument, instead found '");
    return node;
  }

  if (upper == "SUBSTRING") {
    NextToken();
    Expect('(', "Left parentheses expected after SUBSTRING keyword, instead found '");
    Tree node = NewNode(kTokenFunction, kFuncSubstring, name, kFldString);
    node->Left = Additive(flags).release();
    ExpectKeyword("FROM",
                  "FROM keyword expected after first SUBSTRING function argument, "
                  "instead found '");
    // The start and the optional FOR length are primaries, so an arithmetic expression there needs
    // parentheses.
    Tree start = Primary(flags);
    if (IsKeyword("FOR")) {
      NextToken();
      Tree length = Primary(flags);
      // The length is chained onto the start node, and the start goes to Right; Left holds the
      // string.
      Chain(*start, std::move(length),
            "FROM argument of SUBSTRING function must be an integer "
            "constant");
    }
    node->Right = start.release();
    Expect(')', "Right parentheses expected after SUBSTRING function arguments, instead found '");
    return node;
  }

  if (upper == "REPLACE") {
    NextToken();
    Expect('(', "Left parentheses expected after REPLACE keyword, instead found '");
    Tree node = NewNode(kTokenFunction, kFuncReplace, name, kFldString);
    // The search and replacement values are chained together on Right; the string they are
    // replaced in, parsed as a primary after IN, goes to Left.
    Tree search = Additive(flags);
    ExpectKeyword("WITH",
                  "WITH keyword expected after first REPLACE function argument, instead "
                  "found '");
    Tree replacement = Additive(flags);
    Chain(*search, std::move(replacement),
          "Search argument of REPLACE function must be a string constant");
    node->Right = search.release();
    ExpectKeyword("IN",
                  "IN keyword expected after second REPLACE function argument, instead "
                  "found '");
    node->Left = Primary(flags).release();
    Expect(')', "Right parentheses expected after REPLACE function arguments, instead found '");
    return node;
  }

  if (upper == "POS" || upper == "OCCURS") {
    const std::string& word = upper;
    NextToken();
    Expect('(', "Left parentheses expected after " + word + " keyword, instead found '");
    Tree node = NewNode(kTokenFunction, upper == "POS" ? kFuncPos : kFuncOccurs, name, kFldInteger);
    // The searched-for value goes to Right and the string searched goes to Left, the reverse of
    // the written order POS(x IN s).
    node->Right = Additive(flags).release();
    ExpectKeyword(
        "IN", "IN keyword expected after first " + word + " function argument, instead found '");
    node->Left = Primary(flags).release();
    Expect(')',
           "Right parentheses expected after " + word + " function arguments, instead found '");
    return node;
  }

  if (upper == "CAST") {
    NextToken();
    Expect('(', "Left parentheses expected after CAST keyword, instead found '");
    Tree node = NewNode(kTokenFunction, kFuncCast, name);
    // The value cast may be any expression. DataType then consumes the type clause, setting the
    // node's type, subtype, TypeText and argument chain on Right, and raises if no type keyword
    // follows.
    node->Left = Expression(flags).release();
    ExpectKeyword("AS", "AS keyword expected after first CAST function argument, instead found '");
    DataType(*node, flags, false);
    Expect(')', "Right parentheses expected after CAST function arguments, instead found '");
    return node;
  }

  if (upper == "TRIM") {
    NextToken();
    Expect('(', "Left parentheses expected after TRIM keyword, instead found '");
    uint8_t code = 0;
    // The kind keyword is required, and the NextToken below consumes it: TRIM(BOTH ' ' FROM name)
    // leaves ' ' on Right and name on Left.
    for (const NamedCode& kind : kTrimKinds) {
      if (IsKeyword(kind.name)) code = kind.code;
    }
    if (code == 0) {
      RaiseFound("LEADING, TRAILING, or BOTH keyword expected after TRIM keyword, instead found '");
    }
    NextToken();
    Tree node = NewNode(kTokenFunction, code, name, kFldString);
    node->Right = Primary(flags).release();
    ExpectKeyword("FROM",
                  "FROM keyword expected after second TRIM function argument, instead "
                  "found '");
    node->Left = Additive(flags).release();
    Expect(')', "Right parentheses expected after TRIM function arguments, instead found '");
    return node;
  }

  if (upper == "EXTRACT") {
    NextToken();
    Expect('(', "Left parentheses expected after EXTRACT keyword, instead found '");
    uint8_t code = 0;
    for (const NamedCode& part : kExtractParts) {
      if (IsKeyword(part.name)) code = part.code;
    }
    if (code == 0) {
      RaiseFound(
          "YEAR, MONTH, DAY, DAYOFWEEK, HOUR, MINUTE, or SECOND keyword expected after EXTRACT "
          "keyword, instead found '");
    }
    // Consumes the part keyword: EXTRACT(YEAR FROM d) gives a node coded with the YEAR entry's
    // code, with d on Left.
    NextToken();
    Tree node = NewNode(kTokenFunction, code, name, kFldInteger);
    ExpectKeyword("FROM",
                  "FROM keyword expected after second EXTRACT function argument, "
                  "instead found '");
    node->Left = Primary(flags).release();
    Expect(')', "Right parentheses expected after EXTRACT function arguments, instead found '");
    return node;
  }

  if (upper == "ABS") {
    NextToken();
    Expect('(', "Left parentheses expectedafter ABS keyword, instead found '");
    Tree node = NewNode(kTokenFunction, kFuncAbs, name);
    node->Left = Additive(flags).release();
    // The result takes its argument's type, subtype, size and scale as the argument node holds
    // them at parse time.
    node->Type = node->Left->Type;
    node->Subtype = node->Left->Subtype;
    node->SetValueSize(node->Left->Size());
    node->Scale = node->Left->Scale;
    Expect(')', "Right parentheses expected after ABS function argument, instead found '");
    return node;
  }

  if (upper == "ROUND") {
    NextToken();
    Expect('(', "Left parentheses expectedafter ROUND keyword, instead found '");
    // ROUND is typed float; Right stays empty unless TO supplies the digits.
    Tree node = NewNode(kTokenFunction, kFuncRound, name, kFldFloat);
    node->Left = Additive(flags).release();
    if (IsKeyword("TO")) {
      NextToken();
      node->Right = Additive(flags).release();
    }
    Expect(')', "Right parentheses expected after ROUND function arguments, instead found '");
    return node;
  }

  if (upper == "IF") {
    NextToken();
    Expect('(', "Left parentheses expectedafter IF keyword, instead found '");
    Tree node = NewNode(kTokenFunction, kFuncIf, name);
    // The condition is a full expression on Left; THEN goes to Right and ELSE to Third, both
    // parsed by Additive.
    node->Left = Expression(flags).release();
    ExpectKeyword("THEN",
                  "THEN keyword expected after first IF function argument, instead "
                  "found '");
    node->Right = Additive(flags).release();
    ExpectKeyword("ELSE",
                  "ELSE keyword expected after second IF function argument, instead "
                  "found '");
    node->Third = Additive(flags).release();
    Expect(')', "Right parentheses expected after IF function arguments, instead found '");
    return node;
  }

  if (upper == "TRUE" || upper == "FALSE") {
    Tree constant = NewNode(kTokenConstant, 0, name, kFldBoolean);
    // Booleans are stored as a 16-bit 1 or 0.
    StoreValue(*constant, static_cast<int16_t>(upper == "TRUE" ? 1 : 0));
    NextToken();
    return constant;
  }
  if (upper == "NULL") {
    // NULL has no type of its own, like the '' constant above.
    Tree constant = NewNode(kTokenConstant, 0, name);
    constant->IsNull = true;
    NextToken();
    return constant;
  }
  if (upper == "CURRENT_DATE" || upper == "CURRENT_TIME" || upper == "CURRENT_TIMESTAMP") {
    // The clock is read when the expression is parsed, so the constant holds that moment rather
    // than the time of evaluation.
    const TTimeStamp now = DateTimeToTimeStamp(Now());
    Tree constant = NewNode(kTokenConstant, 0, name);
    if (upper == "CURRENT_DATE") {
      constant->Type = kFldDate;
      StoreValue(*constant, now.Date);
    } else if (upper == "CURRENT_TIME") {
      constant->Type = kFldTime;
      StoreValue(*constant, now.Time);
    } else {
      constant->Type = kFldTimeStamp;
      // The timestamp is stored as TimeStampToMSecs gives it; the date and time are stored at the
      // widths of the TTimeStamp fields.
      StoreValue(*constant, TimeStampToMSecs(now));
    }
    NextToken();
    return constant;
  }

  // The name is consumed before the look-ahead. A '(' after it means a function name not listed
  // above, and a '.' means a table-qualified column.
  NextToken();
  if (IsSymbol('(')) {
    RaiseIn("Unknown or unexpected function '" + QuotedText(name) + "'" + " found");
  }
  if (IsSymbol('.')) return ColumnReference(name, flags);
  Tree column = NewNode(kTokenColumn, 0, name);
  column->ColumnName = ShortString(name);
  return column;
}

// Parses the data-type clause at the current token into node. With optional set, a missing type
// keyword returns and leaves node as it was; otherwise it raises.
void TExpressionParser::DataType(TExpToken& node, uint8_t flags, bool optional) {
  const DataTypeKeyword* found = nullptr;
  for (const DataTypeKeyword& entry : kDataTypes) {
    if (IsKeyword(entry.keyword)) {
      found = &entry;
      break;
    }
  }
  if (found == nullptr) {
    if (optional) return;
    RaiseFound("SQL data type keyword expected, instead found '");
  }
  // Marks where the keyword starts, so TypeText can take the clause's source text from there to
  // the end of its last token: DECIMAL(10, 2) is kept as written, with line breaks removed.
  const size_t type_start = token_start_;
  NextToken();
  const std::string name = found->name;
  // The arguments are held here until the clause is complete, so a fault
  // leaves the node as it was.
  Tree first;
  Tree second;
  switch (found->args) {
    case TypeArgs::kNone:
      break;
    case TypeArgs::kOptionalPair:
      // DECIMAL, NUMERIC and FLOAT take no arguments, (precision) or (precision, scale).
      if (!IsSymbol('(')) break;
      NextToken();
      first = Primary(flags);
      if (IsSymbol(',')) {
        NextToken();
        second = Primary(flags);
        Expect(')', "Right parentheses expected after " + name +
                        " data type arguments, instead found '");
      } else if (IsSymbol(')')) {
        NextToken();  // a precision alone: scale 0
      } else {
        RaiseFound("Comma expected after first " + name + " argument, instead found '");
      }
      break;
    // CHAR, CHARACTER and VARCHAR require one argument; BYTES may omit it; BLOB requires two.
    case TypeArgs::kLength:
      Expect('(', "Left parentheses expected after " + name + " data type, instead found '");
      first = Primary(flags);
      Expect(')',
             "Right parentheses expected after " + name + " data type arguments, instead found '");
      break;
    case TypeArgs::kOptionalLength:
      if (!IsSymbol('(')) break;
      NextToken();
      first = Primary(flags);
      Expect(')',
             "Right parentheses expected after " + name + " data type arguments, instead found '");
      break;
    case TypeArgs::kPair:
      Expect('(', "Left parentheses expected after " + name + " data type, instead found '");
      first = Primary(flags);
      Expect(',', "Comma expected after first " + name + " argument, instead found '");
      second = Primary(flags);
      Expect(')',
             "Right parentheses expected after " + name + " data type arguments, instead found '");
      break;
  }
  // A second argument is chained onto the first, which then goes to Right; the message is the one
  // Chain raises with.
  if (second.get() != nullptr) {
    Chain(*first, std::move(second),
          found->type == kFldBlob
              ? "First BLOB type argument must be an integer with the value of 0"
              : "Precision argument must be an integer");
  }
  if (first.get() != nullptr) node.Right = first.release();
  node.TypeText =
      StripLineBreaks(std::string_view(text_).substr(type_start, previous_end_ - type_start));
  // Type and subtype are set last, after all arguments have been parsed, so a raise while parsing
  // the arguments leaves them unchanged.
  node.Type = found->type;
  node.Subtype = found->subtype;
}

}  // namespace jw
