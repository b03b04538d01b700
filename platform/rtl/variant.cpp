/*
 * Conversions between a variant's stored type and the C++ types, array building with a nesting
 * bound, and a total ordering across all types. Each As* method first tries TryOrdinalValue for
 * empty, booleans and the integer types, then handles its own cases, and ends in CastError.
 * VarCompare ranks the two values first (empty, null, single value, array), then compares within
 * the rank. Numbers go through the Number form and CompareNumbers, and a string against a number
 * is read as a number before falling back to text. Array depth is kept in nesting_, set by ArrayOf
 * and SetElement, so recursion stays bounded.
 */
#include "platform/rtl/variant.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "platform/rtl/date_format.h"
#include "platform/rtl/format.h"
#include "platform/rtl/strings.h"

namespace jw {

namespace {

// The type of every array ArrayOf builds; VarTypeAsText names it "Array Variant".
constexpr TVarType kVariantArray = static_cast<TVarType>(varArray | varVariant);

// Arrays nest at most this deep, so that comparing, copying and freeing
// them, which recurse into the elements, stay far within the stack.
constexpr int kMaxArrayNesting = 100;

// Raised by both ArrayOf and SetElement, so a too-deep array is never built.
[[noreturn]] void RaiseNestingError() {
  throw EVariantError(Format("Variant arrays nest deeper than %d levels", kMaxArrayNesting));
}

// Both names come from VarTypeAsText; converting null to Int64 gives "(Null) into type (Int64)".
[[noreturn]] void CastError(TVarType from, TVarType to) {
  throw EVariantError(Format("Could not convert variant of type (%s) into type (%s)",
                             VarTypeAsText(from), VarTypeAsText(to)));
}

// A double rounded to an integer, ties to even; false outside int64 or NaN.
bool TryRoundDouble(double value, int64_t& result) {
  // Round's EConvertError becomes false, so AsInt64 can try another reading or raise its own cast
  // error naming the right types.
  try {
    result = Round(value);
  } catch (const EConvertError&) {
    return false;
  }
  return true;
}

// A number as the comparison sees it: an exact integer, an exact currency
// amount or a double.
struct Number {
  // Kept apart so integers and currency compare exactly and only meet floating point when one side
  // is a double.
  enum Kind { kInt, kCurrency, kDouble } kind;
  int64_t integer = 0;  // kInt: the value; kCurrency: the raw count
  double real = 0;
};

// Used only after CompareNumbers has handled NaN, where every comparison is false.
int Sign(long double a, long double b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}
int Sign(int64_t a, int64_t b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

// With a double on either side, both become long double; a currency amount becomes its raw count
// divided by Currency::kScale.
int CompareNumbers(const Number& a, const Number& b) {
  if (a.kind == Number::kDouble || b.kind == Number::kDouble) {
    auto as_long_double = [](const Number& n) -> long double {
      switch (n.kind) {
        case Number::kInt:
          return static_cast<long double>(n.integer);
        case Number::kCurrency:
          return static_cast<long double>(n.integer) / Currency::kScale;
        case Number::kDouble:
          break;
      }
      return n.real;
    };
    const long double x = as_long_double(a);
    const long double y = as_long_double(b);
    // NaN equals NaN (1 - 1 = 0), and NaN against a number gives 1 - 0 = 1, so NaN sorts after
    // every number.
    if (std::isnan(x) || std::isnan(y)) return std::isnan(x) - std::isnan(y);
    return Sign(x, y);
  }
  // Two integers or two raw currency counts compare exactly, with no scaling.
  if (a.kind == b.kind) return Sign(a.integer, b.integer);
  // An integer against a currency amount: scale the integer when it fits,
  // else its magnitude exceeds every amount.
  const bool a_is_int = a.kind == Number::kInt;
  const int64_t whole = a_is_int ? a.integer : b.integer;
  const int64_t raw = a_is_int ? b.integer : a.integer;
  // Integers within plus or minus kLimit can be multiplied by kScale without overflowing int64;
  // larger ones lie beyond every raw count.
  constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / Currency::kScale;
  int result;
  if (whole > kLimit) {
    result = 1;
  } else if (whole < -kLimit) {
    result = -1;
  } else {
    result = Sign(whole * Currency::kScale, raw);
  }
  // The result was worked out as integer against currency, so it is negated when a was the
  // currency.
  return a_is_int ? result : -result;
}

// Booleans count as -1 or 0, as in TryOrdinalValue. The integer types fall to the default, using
// int_ as it is.
Number ToNumber(TVarType type, int64_t integer, double real) {
  switch (type) {
    case varBoolean:
      return {Number::kInt, integer != 0 ? -1 : 0, 0};
    case varCurrency:
      return {Number::kCurrency, integer, 0};
    case varDouble:
    case varDate:
      return {Number::kDouble, 0, real};
    default:
      return {Number::kInt, integer, 0};
  }
}

// Reads text as a number of the other operand's family: a date text against
// a date, else integer text, else float text.
bool TryTextAsNumber(const std::string& text, TVarType other, Number& result) {
  double real = 0;
  // Date text is read as a date only against a date; against any other number a date text reads as
  // neither an integer nor a float, so the caller compares it as text.
  if (other == varDate && TryStrToDateTime(text, real)) {
    result = {Number::kDouble, 0, real};
    return true;
  }
  int64_t integer = 0;
  // Integer text is tried before float text so that large int64 values stay exact.
  if (TryStrToInt64(text, integer)) {
    result = {Number::kInt, integer, 0};
    return true;
  }
  if (TryStrToFloat(text, real)) {
    result = {Number::kDouble, 0, real};
    return true;
  }
  return false;
}

// VarCompare orders by this rank before anything else: empty 0, null 1, single values 2, arrays 3.
int Rank(TVarType type) {
  if (type == varEmpty) return 0;
  if (type == varNull) return 1;
  if (type & varArray) return 3;
  return 2;
}

// std::string::compare may return any magnitude; it is cut down to -1, 0 or 1.
int CompareBytes(const std::string& a, const std::string& b) {
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

// A boolean is stored as 1 or 0; the numeric conversions and ToNumber turn true into -1.
Variant::Variant(bool value) : type_(varBoolean), int_(value ? 1 : 0) {}
Variant::Variant(int16_t value) : type_(varSmallint), int_(value) {}
Variant::Variant(uint16_t value) : type_(varWord), int_(value) {}
Variant::Variant(int value) : type_(varInteger), int_(value) {}
// long and long long both become varInt64.
Variant::Variant(long value) : type_(varInt64), int_(value) {}
Variant::Variant(long long value) : type_(varInt64), int_(value) {}
Variant::Variant(double value) : type_(varDouble), double_(value) {}
Variant::Variant(Currency value) : type_(varCurrency), int_(value.Raw()) {}
// A null pointer gives an empty string rather than undefined behaviour.
Variant::Variant(const char* value) : type_(varString), string_(value ? value : "") {}
Variant::Variant(std::string value) : type_(varString), string_(std::move(value)) {}

Variant Variant::Null() {
  Variant v;
  v.type_ = varNull;
  return v;
}

Variant Variant::FromDateTime(TDateTime value) {
  // Built as a double and then retyped, so the day count sits in double_, where the date branches
  // read it.
  Variant v(value);
  v.type_ = varDate;
  return v;
}

Variant Variant::ArrayOf(std::vector<Variant> elements) {
  Variant v;
  v.type_ = kVariantArray;
  // An empty array has depth 1; ArrayOf({1, ArrayOf({2})}) gets 2, one more than its deepest
  // element.
  int nesting = 1;
  for (const Variant& element : elements) nesting = std::max(nesting, element.nesting_ + 1);
  if (nesting > kMaxArrayNesting) RaiseNestingError();
  v.nesting_ = static_cast<uint8_t>(nesting);
  v.elements_ = std::move(elements);
  return v;
}

bool Variant::TryOrdinalValue(int64_t& value) const {
  switch (type_) {
    case varEmpty:
      value = 0;
      return true;
    case varBoolean:
      value = int_ != 0 ? -1 : 0;
      return true;
    case varSmallint:
    case varInteger:
    case varWord:
    case varInt64:
      value = int_;
      return true;
    default:
      return false;
  }
}

// Order: ordinal types, currency, double or date rounded ties to even, then string as integer
// text, else float text rounded ("2.5" gives 2).
int64_t Variant::AsInt64() const {
  int64_t result = 0;
  if (TryOrdinalValue(result)) return result;
  switch (type_) {
    case varCurrency:
      return Round(Currency::FromRaw(int_));
    case varDouble:
    case varDate:
      if (TryRoundDouble(double_, result)) return result;
      break;
    case varString: {
      double real = 0;
      if (TryStrToInt64(string_, result)) return result;
      if (TryStrToFloat(string_, real) && TryRoundDouble(real, result)) return result;
      break;
    }
    default:
      break;
  }
  CastError(type_, varInt64);
}

// The Int64 error is raised again naming Integer; a value such as 3000000000 converts as int64 but
// fails the range check here.
int32_t Variant::AsInteger() const {
  int64_t value = 0;
  try {
    value = AsInt64();
  } catch (const EVariantError&) {
    CastError(type_, varInteger);
  }
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
    CastError(type_, varInteger);
  }
  return static_cast<int32_t>(value);
}

double Variant::AsDouble() const {
  int64_t ordinal = 0;
  // A double that is not exact for an int64 beyond 2^53 is rounded to the nearest double.
  if (TryOrdinalValue(ordinal)) return static_cast<double>(ordinal);
  switch (type_) {
    case varCurrency:
      return Currency::FromRaw(int_).ToDouble();
    case varDouble:
    case varDate:
      return double_;
    case varString: {
      double result = 0;
      if (TryStrToFloat(string_, result)) return result;
      break;
    }
    default:
      break;
  }
  CastError(type_, varDouble);
}

// The integer and currency types are true when their stored value is not zero, whatever its sign.
bool Variant::AsBoolean() const {
  switch (type_) {
    case varEmpty:
      return false;
    case varBoolean:
      return int_ != 0;
    case varSmallint:
    case varInteger:
    case varWord:
    case varInt64:
    case varCurrency:
      return int_ != 0;
    case varDouble:
    case varDate:
      return double_ != 0;
    case varString: {
      // The words are matched before numbers, in any case, so "TRUE" is true and "0" is false.
      if (SameText(string_, "True")) return true;
      if (SameText(string_, "False")) return false;
      double result = 0;
      if (TryStrToFloat(string_, result)) return result != 0;
      break;
    }
    default:
      break;
  }
  CastError(type_, varBoolean);
}

// Overflow and conversion failures from Currency are swallowed so that every failure ends in the
// same cast error.
Currency Variant::AsCurrency() const {
  try {
    int64_t ordinal = 0;
    if (TryOrdinalValue(ordinal)) return Currency::FromInt64(ordinal);
    switch (type_) {
      case varCurrency:
        return Currency::FromRaw(int_);
      case varDouble:
      case varDate:
        return Currency::FromDouble(double_);
      case varString: {
        Currency result;
        if (TryStrToCurr(string_, result)) return result;
        break;
      }
      default:
        break;
    }
  } catch (const EIntOverflow&) {
  } catch (const EConvertError&) {
  }
  CastError(type_, varCurrency);
}

std::string Variant::AsString() const {
  switch (type_) {
    case varEmpty:
      return "";
    case varBoolean:
      return int_ != 0 ? "True" : "False";
    case varSmallint:
    case varInteger:
    case varWord:
    case varInt64:
      return IntToStr(int_);
    case varCurrency:
      return CurrToStr(Currency::FromRaw(int_));
    case varDouble:
      return FloatToStr(double_);
    case varDate:
      // DateTimeToStr raises for a day count outside the calendar; the break turns that into a
      // cast error naming String.
      try {
        return DateTimeToStr(double_);
      } catch (const EConvertError&) {
        // a day count outside the calendar
      }
      break;
    case varString:
      return string_;
    default:
      break;
  }
  CastError(type_, varString);
}

// Null and arrays are caught here, so the error names Date rather than the Double that AsDouble
// would name; empty gives 0.
TDateTime Variant::AsDateTime() const {
  switch (type_) {
    case varString: {
      TDateTime result = 0;
      if (TryStrToDateTime(string_, result)) return result;
      break;
    }
    case varNull:
      break;
    default:
      if (type_ & varArray) break;
      return AsDouble();
  }
  CastError(type_, varDate);
}

int Variant::ArrayIndex(int index) const {
  if (!(type_ & varArray)) throw EVariantError("Variant is not an array");
  if (index < 0 || index >= static_cast<int>(elements_.size())) {
    throw EVariantError("Variant or safe array index out of bounds");
  }
  return index;
}

const Variant& Variant::operator[](int index) const {
  return elements_[static_cast<std::size_t>(ArrayIndex(index))];
}

// The checks run before the element is replaced, so a raise leaves the array as it was.
void Variant::SetElement(int index, Variant value) {
  const auto at = static_cast<std::size_t>(ArrayIndex(index));
  // The other elements keep their depth, so the new value can only deepen
  // the array, or, replacing its deepest element, make it shallower.
  int nesting = value.nesting_ + 1;
  if (nesting > kMaxArrayNesting) RaiseNestingError();
  for (std::size_t i = 0; i < elements_.size(); ++i) {
    if (i != at) nesting = std::max(nesting, elements_[i].nesting_ + 1);
  }
  elements_[at] = std::move(value);
  nesting_ = static_cast<uint8_t>(nesting);
}

// This follows VarCompare's rules, so 1 == "1" and NaN == NaN are both true.
bool operator==(const Variant& a, const Variant& b) {
  return VarCompare(a, b) == 0;
}

bool VarIsArray(const Variant& value) {
  return (value.VarType() & varArray) != 0;
}

// Arrays have one dimension starting at 0, so any dim other than 1 is an error.
int VarArrayLowBound(const Variant& value, int dim) {
  if (!VarIsArray(value)) throw EVariantError("Variant is not an array");
  if (dim != 1) throw EVariantError("Variant array bounds error");
  return 0;
}

// An empty array gives 0 + 0 - 1 = -1.
int VarArrayHighBound(const Variant& value, int dim) {
  return VarArrayLowBound(value, dim) + value.ElementCount() - 1;
}

int VarCompare(const Variant& a, const Variant& b) {
  const int rank_a = Rank(a.type_);
  const int rank_b = Rank(b.type_);
  if (rank_a != rank_b) return rank_a < rank_b ? -1 : 1;
  // Empty equals empty and null equals null.
  if (rank_a < 2) return 0;
  if (rank_a == 3) {
    // Arrays compare element by element, so {1, 2} is less than {1, 3}, and a shorter array with
    // an equal start sorts first. Recursion depth is bounded by nesting_.
    const std::size_t common = std::min(a.elements_.size(), b.elements_.size());
    for (std::size_t i = 0; i < common; ++i) {
      if (const int c = VarCompare(a.elements_[i], b.elements_[i]); c != 0) return c;
    }
    return Sign(static_cast<int64_t>(a.elements_.size()), static_cast<int64_t>(b.elements_.size()));
  }
  const bool a_text = a.type_ == varString;
  const bool b_text = b.type_ == varString;
  if (a_text && b_text) return CompareBytes(a.string_, b.string_);
  if (!a_text && !b_text) {
    // Two booleans compare as stored, 0 and 1, so false sorts before true; as -1 and 0, true would
    // sort first.
    if (a.type_ == varBoolean && b.type_ == varBoolean) {
      return Sign(a.int_, b.int_);
    }
    return CompareNumbers(ToNumber(a.type_, a.int_, a.double_),
                          ToNumber(b.type_, b.int_, b.double_));
  }
  // One string, one number.
  const Variant& text = a_text ? a : b;
  const Variant& number = a_text ? b : a;
  Number parsed{};
  int result;
  // "10" against 9 compares 10 with 9 and gives 1; "abc" against 5 reads as no number and compares
  // "abc" with "5" by bytes.
  if (TryTextAsNumber(text.string_, number.type_, parsed)) {
    result = CompareNumbers(parsed, ToNumber(number.type_, number.int_, number.double_));
  } else {
    std::string number_text;
    try {
      number_text = number.AsString();
    } catch (const EVariantError&) {
      // A date outside the calendar has no date text, so its day count is printed as a float
      // instead.
      number_text = FloatToStr(number.double_);  // a date outside the calendar
    }
    result = CompareBytes(text.string_, number_text);
  }
  // The result was worked out as text against number, so it is negated when the text was b.
  return a_text ? result : -result;
}

std::string VarToStr(const Variant& value) {
  return VarIsNull(value) ? std::string() : value.AsString();
}

std::string VarTypeAsText(TVarType type) {
  // The array flag is stripped and the element type named after "Array ".
  if (type & varArray) return "Array " + VarTypeAsText(static_cast<TVarType>(type & ~varArray));
  switch (type) {
    case varEmpty:
      return "Empty";
    case varNull:
      return "Null";
    case varSmallint:
      return "Smallint";
    case varInteger:
      return "Integer";
    case varDouble:
      return "Double";
    case varCurrency:
      return "Currency";
    case varDate:
      return "Date";
    case varBoolean:
      return "Boolean";
    case varVariant:
      return "Variant";
    case varWord:
      return "Word";
    case varInt64:
      return "Int64";
    case varString:
      return "String";
    default:
      break;
  }
  return "Unknown";
}

}  // namespace jw
