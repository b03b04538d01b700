/*
 * Holds expression tree nodes, each owning a growable value buffer, and a process-wide,
 * lock-guarded pool that hands nodes out and takes them back for reuse. GetToken and ReleaseToken
 * go through that pool, so FreeTokenTree returns nodes to it rather than deleting them, and
 * FreeAll deletes only what is pooled. Freeing, copying, comparing and rendering trees all walk
 * with explicit stacks instead of recursion. ExpressionText turns a tree back into infix text,
 * adding parentheses by operator precedence and cutting the result to kMaxQuotedText characters.
 */
#include "engine/expr/expression_tokens.h"

#include <cstring>
#include <utility>
#include <vector>

#include "engine/support/engine_heap.h"
#include "engine/support/engine_strings.h"
#include "engine/support/support_startup.h"
#include "platform/rtl/strings.h"

namespace jw {

// Cuts to at most kMaxQuotedText characters; ExpressionText only stops growing its text once past
// that length and relies on this cut.
std::string QuotedText(std::string_view text) {
  return LeftChars(text, kMaxQuotedText);
}

namespace {

// How strongly an operator binds: OR, AND, NOT, comparisons, + and -, * and /.
int32_t Precedence(const TExpToken& node) {
  // Nodes that are not operators (constants, columns, functions, unary nodes) get 6, above every
  // operator, so they are never parenthesised as a binary operand; codes not listed, such as the
  // comparisons, get 3.
  if (node.Kind != kTokenBinary && node.Kind != kTokenStringCompare) return 6;
  switch (node.Code & 0x7F) {
    case kOpOr:
      return 1;
    case kOpAnd:
      return 2;
    case kOpAdd:
    case kOpSubtract:
      return 4;
    case kOpMultiply:
    case kOpDivide:
      return 5;
    default:
      return 3;
  }
}

}  // namespace

std::string ExpressionText(const TExpToken& root) {
  // What is still to write, the next piece last: a node, or a text when
  // node is nullptr. The walk keeps its own stack, so a long chain of
  // operators cannot exhaust the thread's.
  struct Piece {
    const TExpToken* node;
    std::string text;
  };
  // Pieces are pushed in reverse: right operand, then operator, then left operand, so the left
  // pops and is written first.
  std::vector<Piece> pieces{{&root, {}}};
  const auto write = [&pieces](std::string text) { pieces.push_back({nullptr, std::move(text)}); };
  const auto operand = [&](const TExpToken* node, bool parenthesised) {
    if (parenthesised) write(")");
    pieces.push_back({node, {}});
    if (parenthesised) write("(");
  };
  std::string out;
  // Once the text passes the limit, the loop stops and the remaining pieces are dropped.
  while (!pieces.empty() && out.size() <= static_cast<size_t>(kMaxQuotedText)) {
    Piece piece = std::move(pieces.back());
    pieces.pop_back();
    if (piece.node == nullptr) {
      out += piece.text;
      continue;
    }
    const TExpToken& node = *piece.node;
    if (node.Kind == kTokenBinary || node.Kind == kTokenStringCompare) {
      const int32_t own = Precedence(node);
      // The right side is parenthesised on equal precedence and the left only on lower: for a - (b
      // - c) the right gets parentheses, while (a - b) - c prints as a - b - c.
      operand(node.Right, Precedence(*node.Right) <= own);
      write(" " + node.SourceText + " ");
      operand(node.Left, Precedence(*node.Left) < own);
    } else if (node.Kind == kTokenUnary && node.Left != nullptr) {
      // A binary operand is parenthesised, as in NOT (a AND b); only NOT gets a space after it, so
      // a sign is written against its operand.
      operand(node.Left, Precedence(*node.Left) < 6);
      write(node.Code == kOpNot ? node.SourceText + " " : node.SourceText);
    } else if (node.Kind == kTokenFunction && node.Code == kFuncCast && node.Left != nullptr) {
      // Pushed in reverse, this pops as the function text with "(", then the operand, then " AS
      // type)".
      write(" AS " + node.TypeText + ")");
      pieces.push_back({node.Left, {}});
      write(node.SourceText + "(");
    } else if (node.Kind == kTokenFunction && node.Left != nullptr) {
      write(")");
      std::vector<const TExpToken*> arguments;
      for (const TExpToken* argument : {node.Left, node.Right, node.Third}) {
        if (argument != nullptr) arguments.push_back(argument);
      }
      // Constant arguments after the second hang on the one before (FOR).
      while (arguments.back()->Kind == kTokenConstant && arguments.back()->Right != nullptr) {
        arguments.push_back(arguments.back()->Right);
      }
      // Pushed last to first with ", " between, so the arguments pop in order.
      for (size_t i = arguments.size(); i-- > 0;) {
        pieces.push_back({arguments[i], {}});
        if (i > 0) write(", ");
      }
      write(node.SourceText + "(");
    } else {
      // A leaf, or a node with no operands, is written as its own source text.
      out += node.SourceText;
    }
  }
  return QuotedText(out);
}

TExpToken::TExpToken() {
  void* block = nullptr;
  GrowBuffer(kTokenValueInitial, kTokenValueStep, block, value_capacity_);
  value_ = static_cast<uint8_t*>(block);
}

TExpToken::~TExpToken() {
  EngineFree(value_);
}

// Grows the buffer only when the size exceeds the capacity; a smaller size keeps the capacity as
// it is.
void TExpToken::SetValueSize(int32_t size) {
  if (size > value_capacity_) {
    void* block = value_;
    GrowBuffer(size, kTokenValueStep, block, value_capacity_);
    value_ = static_cast<uint8_t*>(block);
  }
  size_ = size;
}

// Resets every field, links included, without freeing the children; whoever held them must still
// own or free them.
void TExpToken::Clear() {
  SourceText.clear();
  Kind = 0;
  Code = 0;
  OptimizeLevel = 0;
  JoinKind = 0;
  JoinCondition = 0;
  ColumnName.clear();
  FieldNumber = 0;
  TableName.clear();
  TypeText.clear();
  FieldRef = nullptr;
  QueryRef = nullptr;
  IsNull = false;
  IsParameter = false;
  PartialLength = 0;
  CaseInsensitive = false;
  Type = 0;
  Subtype = 0;
  size_ = 0;
  Scale = 0;
  ConstantColumn = false;
  SavedType = 0;
  SavedSubtype = 0;
  SavedSize = 0;
  SavedScale = 0;
  Parent = nullptr;
  Left = nullptr;
  Right = nullptr;
  Third = nullptr;
  if (value_capacity_ <= kTokenValueStep) {
    std::memset(value_, 0, value_capacity_);
    return;
  }
  // A buffer that grew for a long value goes back to the initial size, so
  // pooled nodes do not keep large blocks.
  EngineFree(value_);
  // Capacity goes to 0 with the block freed, so GrowBuffer starts from nothing and allocates a
  // fresh block of the initial size.
  value_capacity_ = 0;
  void* block = nullptr;
  GrowBuffer(kTokenValueInitial, kTokenValueStep, block, value_capacity_);
  value_ = static_cast<uint8_t*>(block);
}

// Shallow: the children and parent links are copied as pointers, so after this both nodes name the
// same children until the caller replaces them.
void TExpToken::Assign(const TExpToken& other) {
  if (&other == this) return;
  CopyValueFields(other);
  SourceText = other.SourceText;
  ColumnName = other.ColumnName;
  TableName = other.TableName;
  TypeText = other.TypeText;
  Parent = other.Parent;
  Left = other.Left;
  Right = other.Right;
  Third = other.Third;
}

void TExpToken::AssignValue(const TExpToken& other) {
  if (&other == this) return;
  CopyValueFields(other);
  SourceText.clear();
  ColumnName.clear();
  TableName.clear();
  TypeText.clear();
}

void TExpToken::CopyValueFields(const TExpToken& other) {
  if (other.value_capacity_ > value_capacity_) {
    void* block = value_;
    GrowBuffer(other.value_capacity_, kTokenValueStep, block, value_capacity_);
    value_ = static_cast<uint8_t*>(block);
  }
  // The buffer is first made at least as large as the other's, so copying the whole capacity fits;
  // bytes past the value size are carried over too.
  std::memcpy(value_, other.value_, other.value_capacity_);
  Kind = other.Kind;
  Code = other.Code;
  OptimizeLevel = other.OptimizeLevel;
  JoinKind = other.JoinKind;
  JoinCondition = other.JoinCondition;
  FieldNumber = other.FieldNumber;
  FieldRef = other.FieldRef;
  QueryRef = other.QueryRef;
  IsNull = other.IsNull;
  IsParameter = other.IsParameter;
  PartialLength = other.PartialLength;
  CaseInsensitive = other.CaseInsensitive;
  Type = other.Type;
  Subtype = other.Subtype;
  size_ = other.size_;
  Scale = other.Scale;
  ConstantColumn = other.ConstantColumn;
  SavedType = other.SavedType;
  SavedSubtype = other.SavedSubtype;
  SavedSize = other.SavedSize;
  SavedScale = other.SavedScale;
}

// Source text, field number and field and query references are not compared; value bytes count
// only for constants, and constants of size 0 or less match whatever their bytes.
bool TExpToken::SameAs(const TExpToken& other) const {
  if (Kind != other.Kind || Code != other.Code) return false;
  if (!SameText(ColumnName, other.ColumnName) || !SameText(TableName, other.TableName)) {
    return false;
  }
  if (IsParameter != other.IsParameter || PartialLength != other.PartialLength ||
      CaseInsensitive != other.CaseInsensitive) {
    return false;
  }
  if (Type != other.Type || Subtype != other.Subtype || size_ != other.size_ ||
      Scale != other.Scale) {
    return false;
  }
  if (Kind != kTokenConstant) return true;
  if (IsNull != other.IsNull) return false;
  // The size never exceeds the capacity: SetValueSize grows the buffer first.
  return size_ <= 0 || std::memcmp(value_, other.value_, size_) == 0;
}

TExpTokenStack::TExpTokenStack() {
  free_.SetCapacity(1024);
}

TExpTokenStack::~TExpTokenStack() {
  FreeAll();
}

// The node is taken off the pool under the lock and cleared after it, once only this caller holds
// it; an empty pool makes a new node. The pool gives back the most recently released node first.
TExpToken* TExpTokenStack::GetToken() {
  TExpToken* token = nullptr;
  {
    TCriticalSectionGuard guard(lock_);
    if (free_.Count() > 0) {
      token = static_cast<TExpToken*>(free_.Last());
      free_.Delete(free_.Count() - 1);
    }
  }
  if (token == nullptr) return new TExpToken();
  token->Clear();
  return token;
}

// The caller's pointer is nulled; the node keeps its contents until GetToken clears it on reuse.
void TExpTokenStack::ReleaseToken(TExpToken*& token) {
  if (token == nullptr) return;
  {
    TCriticalSectionGuard guard(lock_);
    free_.Add(token);
  }
  token = nullptr;
}

// One lock for the whole batch; null entries are skipped and the caller's pointers are left as
// they are.
void TExpTokenStack::ReleaseTokens(std::span<TExpToken* const> tokens) {
  TCriticalSectionGuard guard(lock_);
  for (TExpToken* token : tokens) {
    if (token != nullptr) free_.Add(token);
  }
}

// Deletes only pooled nodes; nodes handed out and not released are not tracked here.
void TExpTokenStack::FreeAll() {
  TCriticalSectionGuard guard(lock_);
  for (int32_t i = 0; i < free_.Count(); ++i) delete static_cast<TExpToken*>(free_.Get(i));
  free_.Clear();
}

int32_t TExpTokenStack::Count() {
  TCriticalSectionGuard guard(lock_);
  return free_.Count();
}

// A function-local static, built on first call; C++ makes that first construction thread-safe.
TExpTokenStack& ExpTokenStack() {
  static TExpTokenStack pool;
  return pool;
}

void InitExpTokenStack() {
  ExpTokenStack();
}

// Empties the pool but leaves the pool object, so nodes released later are pooled again.
void DoneExpTokenStack() {
  ExpTokenStack().FreeAll();
}

namespace {

// The pool is the first object the support library's start-up creates.
const bool token_pool_registered =
    (RegisterEngineSupportStep("token pool", InitExpTokenStack, DoneExpTokenStack), true);

}  // namespace

TExpToken* GetToken() {
  return ExpTokenStack().GetToken();
}

void ReleaseToken(TExpToken*& token) {
  ExpTokenStack().ReleaseToken(token);
}

void FreeTokenTree(TExpToken*& root) {
  if (root == nullptr) return;
  // Post-order without recursion: a node is released once its children are.
  std::vector<std::pair<TExpToken*, bool>> stack;
  stack.emplace_back(root, false);
  while (!stack.empty()) {
    auto [node, children_done] = stack.back();
    stack.pop_back();
    if (children_done) {
      ReleaseToken(node);
      continue;
    }
    stack.emplace_back(node, true);
    if (node->Third != nullptr) stack.emplace_back(node->Third, false);
    if (node->Right != nullptr) stack.emplace_back(node->Right, false);
    if (node->Left != nullptr) stack.emplace_back(node->Left, false);
  }
  root = nullptr;
}

TExpToken* CopyTokenTree(const TExpToken* node) {
  if (node == nullptr) return nullptr;
  TExpToken* root = GetToken();
  // Each entry: a source node and the copy whose links still point into the
  // source tree.
  std::vector<std::pair<const TExpToken*, TExpToken*>> stack;
  // Each copy node is taken from the pool and linked to its parent copy before it is filled, so on
  // an exception FreeTokenTree reaches every node taken so far.
  stack.emplace_back(node, root);
  try {
    while (!stack.empty()) {
      auto [source, copy] = stack.back();
      stack.pop_back();
      // Assign copies the Parent pointer as it is, so the copies' parent links still name nodes of
      // the source tree.
      copy->Assign(*source);
      copy->Left = copy->Right = copy->Third = nullptr;
      TExpToken* TExpToken::*links[] = {&TExpToken::Left, &TExpToken::Right, &TExpToken::Third};
      for (auto link : links) {
        if (source->*link == nullptr) continue;
        copy->*link = GetToken();
        stack.emplace_back(source->*link, copy->*link);
      }
    }
  } catch (...) {
    FreeTokenTree(root);
    throw;
  }
  return root;
}

// Walks both trees in step, left first; two null pointers match, one null against a node does not,
// so two null roots compare equal.
bool TokenTreesEqual(const TExpToken* a, const TExpToken* b) {
  std::vector<std::pair<const TExpToken*, const TExpToken*>> stack;
  stack.emplace_back(a, b);
  while (!stack.empty()) {
    auto [x, y] = stack.back();
    stack.pop_back();
    if (x == nullptr || y == nullptr) {
      if (x != y) return false;
      continue;
    }
    if (!x->SameAs(*y)) return false;
    stack.emplace_back(x->Third, y->Third);
    stack.emplace_back(x->Right, y->Right);
    stack.emplace_back(x->Left, y->Left);
  }
  return true;
}

}  // namespace jw
