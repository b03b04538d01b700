/*
 * Binds a parsed expression tree by walking it from the top. Each node gets its parent link and
 * its column names resolved through the caller's resolver, its operand types are checked, and it
 * is stamped with its result type, subtype, value size and scale. BindExpression creates one
 * Binder per call, which holds the error code, table name, context text and resolver. Binder::Bind
 * dispatches on the node kind to helpers that call Bind again on their children at depth plus one,
 * so every child is typed before its parent reads it. Errors are raised as engine errors whose
 * message ends with the context text. CheckCastArguments sizes a CAST node and is used both by the
 * binder and by other callers.
 */
#include "engine/expr/expression_binder.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/expr/expression_rewrite.h"
#include "engine/expr/expression_types.h"
#include "engine/expr/subselect_hooks.h"
#include "engine/support/field_types.h"
#include "engine/support/value_conversions.h"
#include "platform/rtl/strings.h"

namespace jw {

namespace {

// The largest length a CAST to a string or byte type accepts; for a string one more byte is added
// for the terminating zero.
constexpr int32_t kMaxCastLength = 250;

// A text BLOB counts as a string here, but other BLOB subtypes do not.
bool IsStringType(const TExpToken& node) {
  return node.Type == kFldString || (node.Type == kFldBlob && node.Subtype == kSubTypeTextBlob);
}

// The size a string result taken from the argument's text needs. A text
// BLOB's size is that of its reference in the record, not of its text, so
// its text counts as the longest string the engine holds.
int32_t TextSize(const TExpToken& argument) {
  // A negative size counts as 0.
  return argument.Type == kFldBlob ? kValueBufferSize : std::max(argument.Size(), 0);
}

bool IsTemporal(uint8_t type) {
  return type == kFldDate || type == kFldTime || type == kFldTimeStamp;
}

// A NULL literal with type 0; IF uses this test to let such a branch take the other branch's form.
bool IsNullConstant(const TExpToken* node) {
  return node->Kind == kTokenConstant && node->IsNull && node->Type == 0;
}

// Parameters are refused because their value is not known at bind time, so arguments that must be
// integer constants cannot be parameters.
bool IsIntegerConstant(const TExpToken* node) {
  return node != nullptr && node->Kind == kTokenConstant && node->Type == kFldInteger &&
         !node->IsNull && !node->IsParameter;
}

bool IsStringConstant(const TExpToken* node) {
  return node != nullptr && node->Kind == kTokenConstant && node->Type == kFldString &&
         !node->IsNull;
}

// Reads the first four bytes of the value buffer as an int32, through memcpy so the buffer's
// alignment does not matter; callers first check IsIntegerConstant.
int32_t IntegerValue(const TExpToken* node) {
  int32_t value = 0;
  std::memcpy(&value, node->Value(), sizeof value);
  return value;
}

// The word a type-mismatch message uses for a node.
const char* KindWord(const TExpToken* node) {
  switch (node->Kind) {
    case kTokenColumn:
    case kTokenSubSelect:
      return "column";
    case kTokenConstant:
      return "constant";
    case kTokenFunction:
      return "function";
    default:
      return "expression";
  }
}

// Every code not listed, including NOT BETWEEN, gets "NOT BETWEEN"; Predicate only passes LIKE, IN
// and BETWEEN codes.
const char* PredicateName(uint8_t code) {
  switch (code) {
    case kOpLike:
      return "LIKE";
    case kOpNotLike:
      return "NOT LIKE";
    case kOpInList:
    case kOpInSubSelect:
      return "IN";
    case kOpNotInList:
    case kOpNotInSubSelect:
      return "NOT IN";
    case kOpBetween:
      return "BETWEEN";
    default:
      return "NOT BETWEEN";
  }
}

// Only aggregate, UPPER/LOWER and POS/OCCURS codes are passed in, so the default is reached by
// OCCURS.
const char* FunctionName(uint8_t code) {
  switch (code) {
    case kFuncSum:
      return "SUM";
    case kFuncMin:
      return "MIN";
    case kFuncMax:
      return "MAX";
    case kFuncAvg:
      return "AVG";
    case kFuncUpper:
      return "UPPER";
    case kFuncLower:
      return "LOWER";
    case kFuncPos:
      return "POS";
    default:
      return "OCCURS";
  }
}

// The value size of a binary node's result by its type.
int32_t BinaryValueSize(uint8_t op, const TExpToken& left, const TExpToken& right, uint8_t type) {
  switch (type) {
    case kFldString:
      // Each size counts its terminating zero, so one zero is dropped: 'abc' (size 4) + 'de' (size
      // 3) gives 4 + 3 - 1 = 6, five characters and a zero. The sum is taken in 64 bits before it
      // is capped.
      if ((op & 0x7F) == kOpAdd && IsStringType(left) && IsStringType(right)) {
        // Cut to the longest string, so that a chain of n operands takes
        // memory in n, not in its square.
        return static_cast<int32_t>(
            std::min<int64_t>(int64_t{left.Size()} + right.Size() - 1, kValueBufferSize));
      }
      // A string result of another operator takes the larger operand size.
      return std::max(left.Size(), right.Size());
    default: {
      // A type without a fixed size, other than a string, gets four bytes.
      const int32_t fixed = FixedValueSize(type);
      return fixed != 0 ? fixed : 4;
    }
  }
}

// Binds one expression; the table name and context are held by reference, so the strings passed in
// must outlive the binder, as they do inside BindExpression.
class Binder {
 public:
  Binder(EngineErrorCode error_code, const std::string& table_name, const std::string& context,
         TColumnResolver resolver, void* resolver_context)
      : error_code_(error_code),
        table_name_(table_name),
        context_(context),
        resolver_(resolver),
        resolver_context_(resolver_context) {}

  // The condition flag is true where a boolean is read as a truth value: the top of a condition,
  // or under NOT, AND and OR. Callers read a child link again after Bind returns instead of
  // keeping the pointer they passed.
  void Bind(bool condition, TExpToken* parent, TExpToken* node, int32_t depth) {
    // Nesting is counted per recursive call; chain links of a binary operator do not add depth
    // beyond one per level of Binary.
    if (depth > kMaxBoundDepth) {
      Raise("Expression nested more than " + IntToStr(kMaxBoundDepth) + " levels deep in " +
            context_);
    }
    // The parent is set before dispatch, so helpers see it while they bind.
    node->Parent = parent;
    switch (node->Kind) {
      case kTokenConstant:
        OfferConstantAsColumn(node);
        break;
      case kTokenUnary:
        Unary(condition, node, depth);
        break;
      case kTokenBinary:
      case kTokenStringCompare:
        Binary(condition, node, depth);
        break;
      case kTokenColumn:
        Column(node);
        break;
      case kTokenSubSelect:
        SubSelect(node);
        break;
      case kTokenFunction:
        Function(node, depth);
        break;
      case kTokenPredicate:
        Predicate(node, depth);
        break;
      default:
        break;
    }
    // Only after binding is the type known: a boolean column, CAST or IF standing directly under
    // the top, NOT, AND or OR is handed to CompareWithTrue.
    if (condition && node->Type == kFldBoolean && IsWrappable(node) && IsConditionParent(parent)) {
      CompareWithTrue(node);
    }
  }

  // The two empty strings leave those fields of the engine error blank.
  [[noreturn]] void Raise(const std::string& message) const {
    RaiseEngineError(error_code_, table_name_, std::string(), std::string(), message);
  }
  // prefix + " in " + context.
  [[noreturn]] void RaiseIn(const std::string& prefix) const { Raise(prefix + " in " + context_); }

 private:
  static bool IsWrappable(const TExpToken* node) {
    return node->Kind == kTokenColumn ||
           (node->Kind == kTokenFunction && (node->Code == kFuncCast || node->Code == kFuncIf));
  }

  // A null parent is the top of the expression; a boolean at the top of a condition counts as one
  // in condition position.
  static bool IsConditionParent(const TExpToken* parent) {
    if (parent == nullptr) return true;
    if (parent->Kind == kTokenUnary) return parent->Code == kOpNot;
    return parent->Kind == kTokenBinary && (parent->Code == kOpAnd || parent->Code == kOpOr);
  }

  // A string constant may name a column ('Order Date'); it keeps its
  // constant form for when it turns out to be meant as text.
  void OfferConstantAsColumn(TExpToken* node) {
    // Only a plain string literal with source text can be a column name, and only when a resolver
    // exists.
    if (node->Type != kFldString || node->IsParameter || node->IsNull || node->SourceText.empty() ||
        resolver_ == nullptr) {
      return;
    }
    // The constant's form is saved first, so a failed lookup can be undone whatever the resolver
    // wrote into the node.
    const Form saved_form = SavedForm(*node);
    node->Kind = kTokenColumn;
    node->ColumnName = ShortString(node->SourceText);
    // On success the node stays a column but remembers its constant form in the Saved fields, for
    // RevertToConstant and for evaluation without a column callback.
    if (resolver_(resolver_context_, node)) {
      node->ConstantColumn = true;
      node->SavedType = saved_form.Type;
      node->SavedSubtype = saved_form.Subtype;
      node->SavedSize = saved_form.Size;
      node->SavedScale = saved_form.Scale;
      return;
    }
    // Not a column: the node is the text constant again, with no field links.
    RestoreConstant(node, saved_form);
  }

  // Type, subtype, scale and value size of a node, enough to restore a constant.
  struct Form {
    uint8_t Type, Subtype, Scale;
    int32_t Size;
  };
  static Form SavedForm(const TExpToken& node) {
    return Form{node.Type, node.Subtype, node.Scale, node.Size()};
  }

  // Clears every column link, so no field number or reference survives from the failed or undone
  // lookup.
  static void RestoreConstant(TExpToken* node, const Form& form) {
    node->Kind = kTokenConstant;
    node->ColumnName.clear();
    node->FieldNumber = 0;
    node->FieldRef = nullptr;
    node->ConstantColumn = false;
    node->Type = form.Type;
    node->Subtype = form.Subtype;
    node->Scale = form.Scale;
    node->SetValueSize(form.Size);
  }

  // A column that was written as a string constant becomes that constant
  // again.
  static void RevertToConstant(TExpToken* node) {
    // The Saved fields are read here, before they are cleared on the next line.
    RestoreConstant(node,
                    Form{node->SavedType, node->SavedSubtype, node->SavedScale, node->SavedSize});
    // Clearing them marks the node as an ordinary constant again.
    node->SavedType = node->SavedSubtype = node->SavedScale = 0;
    node->SavedSize = 0;
  }

  // Only NOT passes the condition flag down; the operand of any other unary operator is bound as a
  // value.
  void Unary(bool condition, TExpToken* node, int32_t depth) {
    TExpToken* operand = node->Left;
    Bind(condition && node->Code == kOpNot, node, operand, depth + 1);
    operand = node->Left;
    if (!IsValidUnaryOperandType(node->Code, operand->Type)) {
      RaiseIn("Type mismatch between '" + QuotedText(node->SourceText) + "'" + " operator and " +
              "'" + QuotedText(operand->SourceText) + "'");
    }
    node->Type = UnaryResultType(node->Code, operand->Type);
    node->Subtype = UnaryResultSubtype(node->Code, operand->Subtype);
    // The result keeps the operand's size and scale: negating an 8-byte float gives an 8-byte
    // float.
    node->SetValueSize(operand->Size());
    node->Scale = operand->Scale;
  }

  // A string constant facing a date, time or timestamp takes that type, its
  // text read in the current locale's formats.
  void ConvertDateText(TExpToken* text_side, const TExpToken* other) {
    // The date text is read by TextToDateTimeValue; on failure the binder raises with the
    // constant's text.
    if (!TextToDateTimeValue(text_side->Value(), other->Type)) {
      RaiseIn("Date, time, or timestamp expression expected, instead found '" +
              QuotedText(text_side->SourceText) + "'");
    }
    // On success the constant takes the other side's type, size and scale, so the comparison is
    // between like values.
    text_side->Type = other->Type;
    text_side->SetValueSize(other->Size());
    text_side->Scale = other->Scale;
  }

  // Only a non-NULL string literal beside a date, time or timestamp is converted; a string column
  // is left alone.
  static bool IsDateTextPair(const TExpToken* text_side, const TExpToken* other) {
    return text_side->Kind == kTokenConstant && text_side->Type == kFldString &&
           !text_side->IsNull && IsTemporal(other->Type);
  }

  static bool IsBinaryKind(const TExpToken* node) {
    return node->Kind == kTokenBinary || node->Kind == kTokenStringCompare;
  }

  static bool IsLogical(const TExpToken* node) {
    return node->Code == kOpAnd || node->Code == kOpOr;
  }

  // A chain of binary operators down the left operands (a + b + c ..., a
  // long OR) is flat in the text: it is walked without recursion, and its
  // length does not count as nesting depth. Operands bind left before right,
  // from the bottom of the chain up.
  void Binary(bool condition, TExpToken* node, int32_t depth) {
    // Each entry pairs a chain link with the condition flag it was reached with.
    std::vector<std::pair<TExpToken*, bool>> chain;  // a node and its condition flag
    for (TExpToken* link = node;; link = link->Left) {
      chain.emplace_back(link, condition);
      // The flag carries down only through AND and OR. In a = 1 OR b = 2 OR c, the top OR and the
      // inner OR keep it, but the operands of a = 1 are bound as values.
      condition = condition && IsLogical(link);
      if (!IsBinaryKind(link->Left)) {
        // The leftmost operand, which ends the chain, is bound first.
        Bind(condition, link, link->Left, depth + 1);
        break;
      }
      // Links are not passed to Bind, so their parent is set here.
      link->Left->Parent = link;
    }
    // Walking back up binds each right operand and then checks its link. For (a + b) + c this
    // gives a, b, a + b, c, then the top, so the inner link is typed before the top reads it.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      TExpToken* link = it->first;
      Bind(it->second && IsLogical(link), link, link->Right, depth + 1);
      CheckBinary(link);
    }
  }

  // Checks and types one binary node whose operands are already bound.
  void CheckBinary(TExpToken* node) {
    TExpToken* left = node->Left;
    TExpToken* right = node->Right;
    if (left->Kind == kTokenColumn && right->Kind == kTokenColumn) {
      // When both sides resolved as columns and one was written as text, only one goes back to
      // text, the right one first. In 'Name' = 'Order Date' with both resolving, the right side
      // becomes text again.
      if (right->ConstantColumn) {
        RevertToConstant(right);
      } else if (left->ConstantColumn) {
        RevertToConstant(left);
      }
    }
    // Typing runs both ways; a parameter facing another untyped parameter stays untyped.
    TypeParameter(left, *right);
    TypeParameter(right, *left);
    if (IsDateTextPair(left, right)) {
      ConvertDateText(left, right);
    } else if (IsDateTextPair(right, left)) {
      ConvertDateText(right, left);
    }
    // IsValidOperandTypes takes left type, left subtype, right subtype, right type in that order;
    // a type of 0 stands for a mismatch here.
    const uint8_t type =
        IsValidOperandTypes(node->Code, left->Type, left->Subtype, right->Subtype, right->Type)
            ? BinaryResultType(node->Code, left->Type, right->Type)
            : 0;
    if (type == 0) {
      RaiseIn("Type mismatch between " + std::string(KindWord(left)) + " " + "'" +
              QuotedText(left->SourceText) + "'" + " and " + KindWord(right) + " " + "'" +
              QuotedText(right->SourceText) + "'");
    }
    node->Type = type;
    node->Subtype =
        BinaryResultSubtype(node->Code, left->Type, left->Subtype, right->Subtype, right->Type);
    // The size comes from the result type, after the type has been chosen.
    node->SetValueSize(BinaryValueSize(node->Code, *left, *right, type));
    // Only BCD keeps a scale, the larger of the two operands: scale 2 with scale 4 gives 4.
    node->Scale = type == kFldBcd ? std::max(left->Scale, right->Scale) : 0;
  }

  // A parameter not yet bound has no type; beside a typed operand it takes
  // that operand's form, and its value is converted to that form (or
  // refused) when it is bound.
  static void TypeParameter(TExpToken* node, const TExpToken& other) {
    // Only an untyped, non-NULL parameter constant is typed, and only from an operand that has a
    // type.
    if (node->Kind != kTokenConstant || !node->IsParameter || node->Type != 0 || node->IsNull ||
        other.Type == 0) {
      return;
    }
    node->Type = other.Type;
    node->Subtype = other.Subtype;
    node->SetValueSize(other.Size());
    node->Scale = other.Scale;
  }

  void RaiseInvalidColumn(const TExpToken* node) const {
    RaiseIn("Invalid column name '" + QuotedText(node->ColumnName) + "'" +
            " or table correlation name " + "'" + QuotedText(node->TableName) + "'" + " specified");
  }

  void Column(TExpToken* node) {
    // A column node with no name is left as it is.
    if (node->ColumnName.empty()) return;
    // Without a resolver every named column is invalid.
    if (resolver_ == nullptr || !resolver_(resolver_context_, node)) RaiseInvalidColumn(node);
  }

  void SubSelect(TExpToken* node) {
    TSubSelectHooks* hooks = SubSelectHooks();
    // Without registered sub-select hooks a sub-select is reported as an invalid column.
    if (hooks == nullptr) RaiseInvalidColumn(node);
    // A sub-select used as a value must yield exactly one column.
    if (hooks->SubSelectColumnCount(node->QueryRef) != 1) {
      Raise("More than 1 column for sub-select  specified in " + context_);
    }
    // The hooks type the node from the sub-select's single column, or refuse it.
    if (!hooks->BindSubSelectColumn(node->QueryRef, *node)) RaiseInvalidColumn(node);
  }

  // Arguments that must be constants are checked, not bound: a string
  // constant there is text, never a column name.
  static void Adopt(TExpToken* node, TExpToken* argument) {
    // Only the parent link is set; the argument is neither resolved nor typed.
    if (argument != nullptr) argument->Parent = node;
  }

  void Function(TExpToken* node, int32_t depth) {
    TExpToken* argument = node->Left;
    switch (node->Code) {
      case kFuncSum:
      case kFuncMin:
      case kFuncMax:
      case kFuncAvg: {
        // An aggregate argument is bound as a value, so a boolean column there is not wrapped.
        Bind(false, node, argument, depth + 1);
        argument = node->Left;
        const uint8_t t = argument->Type;
        // The ranges rely on the order of the type codes from kFldSmallInt to kFldBcd and from
        // kFldTime to kFldWord.
        if (!(t == kFldDate || (t >= kFldSmallInt && t <= kFldBcd) ||
              (t >= kFldTime && t <= kFldWord))) {
          RaiseIn(std::string(FunctionName(node->Code)) + " aggregate function " +
                  "must contain a numeric, date, time, or timestamp expression");
        }
        // The result takes the argument's form, so SUM over an integer column is a 4-byte integer.
        TakeForm(node, argument);
        return;
      }
      case kFuncCount:
        // COUNT with no argument or with "*" is not bound, because "*" would not resolve as a
        // column.
        if (argument != nullptr &&
            !(argument->Kind == kTokenColumn && argument->ColumnName == "*")) {
          Bind(false, node, argument, depth + 1);
        } else {
          Adopt(node, argument);
        }
        node->Type = kFldInteger;
        node->SetValueSize(4);
        return;
      case kFuncUpper:
      case kFuncLower:
        Bind(false, node, argument, depth + 1);
        argument = node->Left;
        if (!IsStringType(*argument)) {
          RaiseIn("Type mismatch between " + std::string(FunctionName(node->Code)) +
                  " function and function argument");
        }
        // A text BLOB argument makes the result a text BLOB; for a string argument the node's own
        // type stays as it is.
        if (argument->Type == kFldBlob) {
          node->Type = kFldBlob;
          node->Subtype = kSubTypeTextBlob;
        }
        node->SetValueSize(argument->Size());
        return;
      case kFuncSubstring:
        Substring(node, depth);
        return;
      case kFuncReplace:
        Bind(false, node, argument, depth + 1);
        if (!IsStringType(*node->Left))
          RaiseIn("IN argument of REPLACE function must be a string or memo");
        // Search and replacement texts are adopted, not bound, so they are never looked up as
        // columns.
        Adopt(node, node->Right);
        if (!IsStringConstant(node->Right)) {
          RaiseIn("Search argument of REPLACE function must be a string constant");
        }
        Adopt(node, node->Right->Right);
        if (!IsStringConstant(node->Right->Right)) {
          RaiseIn("WITH argument of REPLACE function must be a string constant");
        }
        // The result is sized from the string argument, or as the longest string for a text BLOB.
        node->SetValueSize(TextSize(*node->Left));
        return;
      case kFuncPos:
      case kFuncOccurs: {
        const std::string name = FunctionName(node->Code);
        Bind(false, node, argument, depth + 1);
        if (!IsStringType(*node->Left))
          RaiseIn("Type mismatch between " + name + " function and IN argument");
        Adopt(node, node->Right);
        if (!IsStringConstant(node->Right)) {
          RaiseIn("Search string argument of " + name + " function must be a string constant");
        }
        node->Type = kFldInteger;
        node->SetValueSize(4);
        return;
      }
      case kFuncTrimLeading:
      case kFuncTrimTrailing:
      case kFuncTrimBoth:
        Bind(false, node, argument, depth + 1);
        if (!IsStringType(*node->Left))
          RaiseIn("FROM argument of TRIM function must be a string or memo");
        Adopt(node, node->Right);
        // The trim character must be exactly one character: its value's strlen must be 1.
        if (!IsStringConstant(node->Right) ||
            std::strlen(reinterpret_cast<const char*>(node->Right->Value())) != 1) {
          RaiseIn("Trim character argument of TRIM function must be a single character constant");
        }
        node->SetValueSize(TextSize(*node->Left));
        return;
      case kFuncCast:
        Bind(false, node, argument, depth + 1);
        argument = node->Left;
        // The node's own type is the AS target, set before binding.
        if (!IsCastAllowed(node->Type, argument->Type)) {
          RaiseIn("Type mismatch between " + std::string(KindWord(argument)) + " " + "'" +
                  QuotedText(argument->SourceText) + "'" + " and AS argument");
        }
        // Length, scale and BLOB arguments are checked and the size is set by the shared routine.
        CheckCastArguments(error_code_, table_name_, context_, node);
        return;
      case kFuncIf:
        If(node, depth);
        return;
      case kFuncAbs: {
        Bind(false, node, argument, depth + 1);
        argument = node->Left;
        const uint8_t t = argument->Type;
        // ABS accepts the integer and float codes from kFldSmallInt to kFldBcd and kFldWord; dates
        // and times are refused.
        if (!((t >= kFldSmallInt && t <= kFldBcd) || t == kFldWord)) {
          RaiseIn("Expression argument of ABS function must be an integer or floating-point type");
        }
        TakeForm(node, argument);
        return;
      }
      case kFuncRound:
        Bind(false, node, argument, depth + 1);
        if (node->Left->Type != kFldFloat && node->Left->Type != kFldBcd) {
          RaiseIn("Expression argument of ROUND function must be a floating-point type");
        }
        if (node->Right != nullptr) {
          Adopt(node, node->Right);
          if (!IsIntegerConstant(node->Right)) {
            RaiseIn("Decimal places argument of ROUND function must be an integer constant");
          }
          // The places argument must lie within 0 to 32; -1 or 33 raises.
          const int32_t places = IntegerValue(node->Right);
          if (places < 0 || places > 32) {
            RaiseIn(
                "Decimal places argument of ROUND function must be an integer constant "
                "between 0 and 32");
          }
        }
        // ROUND always yields an 8-byte float, even for a BCD argument.
        node->Type = kFldFloat;
        node->SetValueSize(8);
        return;
      default:
        // The EXTRACT codes form one range; any other unknown code leaves the node untouched.
        if (node->Code >= kFuncExtractYear && node->Code <= kFuncExtractSecond) {
          Bind(false, node, argument, depth + 1);
          if (!IsTemporal(node->Left->Type)) {
            RaiseIn("FROM argument of EXTRACT function must be a date, time, or timestamp");
          }
          node->Type = kFldInteger;
          node->SetValueSize(4);
        }
        return;
    }
  }

  // Copies all four parts of the form, so the node sizes its value exactly like its source.
  static void TakeForm(TExpToken* node, const TExpToken* from) {
    node->Type = from->Type;
    node->Subtype = from->Subtype;
    node->SetValueSize(from->Size());
    node->Scale = from->Scale;
  }

  // SUBSTRING's FROM and FOR must be positive integer constants.
  void Substring(TExpToken* node, int32_t depth) {
    Bind(false, node, node->Left, depth + 1);
    if (!IsStringType(*node->Left)) {
      RaiseIn("Expression argument of SUBSTRING function must be a string or memo");
    }
    TExpToken* from = node->Right;
    Adopt(node, from);
    if (!IsIntegerConstant(from))
      RaiseIn("FROM argument of SUBSTRING function must be an integer constant");
    // FROM is 1-based; 0 and negatives are refused here.
    if (IntegerValue(from) <= 0) {
      RaiseIn("FROM argument of SUBSTRING function must be an integer constant greater than 0");
    }
    TExpToken* count = from->Right;
    if (count != nullptr) {
      Adopt(node, count);
      if (!IsIntegerConstant(count))
        RaiseIn("FOR argument of SUBSTRING function must be an integer constant");
      if (IntegerValue(count) <= 0) {
        RaiseIn("FOR argument of SUBSTRING function must be an integer constant greater than 0");
      }
      // No substring is longer than its argument; the cap also keeps a
      // length near the integer limit from overflowing the size. A memo's
      // substring longer than a string can be is one more than the longest
      // string, which a result column refuses instead of cutting it.
      node->SetValueSize(std::min(IntegerValue(count), TextSize(*node->Left)) + 1);
    } else {
      // A start past the end leaves room for the terminating zero only.
      node->SetValueSize(std::max(TextSize(*node->Left) - IntegerValue(from) + 1, 1));
    }
    node->Type = kFldString;
  }

  // The condition is bound with the flag set, so a boolean column used as the condition is
  // wrapped; the branches are bound as values.
  void If(TExpToken* node, int32_t depth) {
    Bind(true, node, node->Left, depth + 1);
    if (node->Left->Type != kFldBoolean) {
      RaiseIn("First expression argument of IF function must be a boolean type");
    }
    Bind(false, node, node->Right, depth + 1);
    Bind(false, node, node->Third, depth + 1);
    TExpToken* then_part = node->Right;
    TExpToken* else_part = node->Third;
    const bool then_null = IsNullConstant(then_part);
    const bool else_null = IsNullConstant(else_part);
    // Two NULL branches leave no type to take, so they are refused.
    if (then_null && else_null) {
      Raise("At least one of the second and third IF expression arguments in " + context_ +
            " must be a non-NULL value");
    }
    // A NULL branch takes the other branch's form, so the type test that follows passes.
    if (then_null) TakeForm(then_part, else_part);
    if (else_null) TakeForm(else_part, then_part);
    // Branches must match in type and subtype; sizes and scales may differ.
    if (then_part->Type != else_part->Type || then_part->Subtype != else_part->Subtype) {
      RaiseIn("Type mismatch between second and third IF expression arguments");
    }
    node->Type = then_part->Type;
    node->Subtype = then_part->Subtype;
    // The result is as large as the larger branch, with the larger scale.
    node->SetValueSize(std::max(then_part->Size(), else_part->Size()));
    node->Scale = std::max(then_part->Scale, else_part->Scale);
  }

  void Predicate(TExpToken* node, int32_t depth) {
    // The name is taken once for the messages raised below.
    const std::string name = PredicateName(node->Code);
    Bind(false, node, node->Left, depth + 1);
    TExpToken* operand = node->Left;
    // Raises a mismatch naming the expression that failed.
    auto mismatch = [&](const TExpToken* with) {
      RaiseIn("Type mismatch between " + name + " operator and expression " + "'" +
              QuotedText(with->SourceText) + "'");
    };
    switch (node->Code) {
      case kOpLike:
      case kOpNotLike: {
        if (!IsStringType(*operand)) mismatch(operand);
        TExpToken* pattern = node->Right;
        Adopt(node, pattern);
        // A LIKE pattern must be a literal constant, checked but not bound; a parameter constant
        // passes if it is a string.
        if (pattern->Kind != kTokenConstant) RaiseConstantExpected(name, pattern);
        if (pattern->Type != kFldString) mismatch(pattern);
        break;
      }
      case kOpInSubSelect:
      case kOpNotInSubSelect: {
        // The sub-select is bound like any operand, and its column must compare with the left side
        // as = would.
        Bind(false, node, node->Right, depth + 1);
        const TExpToken* sub_select = node->Right;
        if (!IsValidOperandTypes(kOpEqual, operand->Type, operand->Subtype, sub_select->Subtype,
                                 sub_select->Type)) {
          mismatch(sub_select);
        }
        break;
      }
      default:
        // IN lists and BETWEEN bounds: constants chained through their
        // right links.
        for (TExpToken* item = node->Right; item != nullptr; item = item->Right) {
          Adopt(node, item);
          ListItem(name, operand, item, mismatch);
        }
        break;
    }
    // Every predicate yields a 2-byte boolean with no scale.
    node->Type = kFldBoolean;
    node->Subtype = 0;
    node->SetValueSize(2);
    node->Scale = 0;
  }

  [[noreturn]] void RaiseConstantExpected(const std::string& name, const TExpToken* found) const {
    RaiseIn("Constant expression expected after " + name + " operator, " + "instead found " + "'" +
            QuotedText(found->SourceText) + "'");
  }

  // Types one IN or BETWEEN item without Bind, so a string item is never resolved as a column.
  template <typename Mismatch>
  void ListItem(const std::string& name, const TExpToken* operand, TExpToken* item,
                Mismatch mismatch) {
    // A signed literal such as -5 arrives as a unary node over a constant; it is typed here as
    // Unary would type it.
    if (item->Kind == kTokenUnary && (item->Code == kOpNegate || item->Code == kOpPlusSign) &&
        item->Left != nullptr && item->Left->Kind == kTokenConstant) {
      TExpToken* constant = item->Left;
      constant->Parent = item;
      if (!IsValidUnaryOperandType(item->Code, constant->Type)) mismatch(item);
      item->Type = UnaryResultType(item->Code, constant->Type);
      item->Subtype = UnaryResultSubtype(item->Code, constant->Subtype);
      item->SetValueSize(constant->Size());
      item->Scale = constant->Scale;
    } else if (item->Kind != kTokenConstant) {
      RaiseConstantExpected(name, item);
    } else if (IsDateTextPair(item, operand)) {
      ConvertDateText(item, operand);
    }
    // Each item must be comparable with the operand as = would require.
    if (!IsValidOperandTypes(kOpEqual, operand->Type, operand->Subtype, item->Subtype,
                             item->Type)) {
      mismatch(item);
    }
  }

  // The error code given to every raised error.
  EngineErrorCode error_code_;
  // Both strings are references to the caller's strings.
  const std::string& table_name_;
  const std::string& context_;
  TColumnResolver resolver_;
  void* resolver_context_;
};

}  // namespace

// A null tree is left unbound; otherwise binding starts at depth 0 with the given parent.
void BindExpression(EngineErrorCode error_code, const std::string& table_name,
                    const std::string& context_text, bool condition, TColumnResolver resolver,
                    void* resolver_context, TExpToken* parent, TExpToken* node) {
  if (node == nullptr) return;
  Binder(error_code, table_name, context_text, resolver, resolver_context)
      .Bind(condition, parent, node, 0);
}

// The length argument is node->Right and the scale or BLOB kind argument is its Right; both are
// adopted, never bound.
void CheckCastArguments(EngineErrorCode error_code, const std::string& table_name,
                        const std::string& context_text, TExpToken* node) {
  auto raise = [&](const std::string& message) {
    RaiseEngineError(error_code, table_name, std::string(), std::string(), message);
  };
  TExpToken* first = node->Right;
  TExpToken* second = first != nullptr ? first->Right : nullptr;
  if (first != nullptr) first->Parent = node;
  if (second != nullptr) second->Parent = node;
  const TExpToken* argument = node->Left;
  // With no length, the cast keeps the argument's positive size or gets 10. CAST(x AS CHAR(20))
  // gives 20 + 1 = 21 with the string's zero.
  auto length_or_default = [&](int32_t extra) {
    if (first == nullptr)
      return argument != nullptr && argument->Size() > 0 ? argument->Size() : 10;
    if (!IsIntegerConstant(first)) raise("Length argument must be an integer in " + context_text);
    const int32_t length = IntegerValue(first);
    if (length < 1 || length > kMaxCastLength) {
      raise("Length argument must be an integer greater than 0 and less than or equal to " +
            IntToStr(kMaxCastLength) + " in " + context_text);
    }
    return length + extra;
  };
  // Scale is cleared first; only a float or BCD cast sets it again.
  node->Scale = 0;
  switch (node->Type) {
    case kFldString:
      node->SetValueSize(length_or_default(1));
      return;
    case kFldDate:
    case kFldInteger:
    case kFldTime:
      node->SetValueSize(4);
      return;
    case kFldBoolean:
    case kFldSmallInt:
    case kFldWord:
      node->SetValueSize(2);
      return;
    case kFldTimeStamp:
      node->SetValueSize(8);
      return;
    case kFldFloat:
    case kFldBcd:
      node->SetValueSize(8);
      if (second != nullptr) {
        // The scale must be an integer constant from 0 to 255, and at most 4 for BCD.
        if (!IsIntegerConstant(second) || IntegerValue(second) < 0 || IntegerValue(second) > 255) {
          raise("Scale argument must be an integer in " + context_text);
        }
        if (node->Type == kFldBcd && IntegerValue(second) > 4) {
          raise("Scale argument must be an integer less than or equal to 4 for the BCD data type " +
                context_text);
        }
        node->Scale = static_cast<uint8_t>(IntegerValue(second));
      }
      return;
    case kFldBytes:
    case kFldType15:
      node->SetValueSize(length_or_default(0));
      return;
    case kFldBlob: {
      // A BLOB cast keeps the argument's size, or 0 with no argument.
      node->SetValueSize(argument != nullptr ? argument->Size() : 0);
      // Both BLOB arguments must be integer constants.
      if (!IsIntegerConstant(first)) {
        raise("First BLOB type argument must be an integer with the value of 0 in " + context_text);
      }
      if (!IsIntegerConstant(second))
        raise("BLOB type argument must be an integer in " + context_text);
      const int32_t kind = IntegerValue(second);
      // Only kinds 1, 2, 3, 5 and 7 are accepted; the subtype is the kind plus 21, so kind 1 gives
      // subtype 22.
      if (kind != 1 && kind != 2 && kind != 3 && kind != 5 && kind != 7) {
        raise("BLOB type argument must be an integer equal to 1,2,3,5, or 7 in " + context_text);
      }
      node->Subtype = static_cast<uint8_t>(kind + 21);
      return;
    }
    default:
      // Any other target type keeps the size it already had.
      return;
  }
}

}  // namespace jw
