// The names of a query's result fields: a default for every field that AS
// did not name, at most kMaxFieldNameLength characters each, and no two
// alike without regard to case.
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "engine/core/data_file_format.h"
#include "engine/sql/data_query.h"
#include "platform/rtl/strings.h"

namespace jw {
namespace {

// By aggregate kind, kAggregateNone first.
constexpr const char* kAggregatePrefixes[] = {"",        "Sum Of ",     "Min Of ",
                                              "Max Of ", "Average Of ", "Count Of "};

// The last characters of a name that does not fit.
std::string LastCharacters(const std::string& name, size_t length) {
  return name.size() > length ? name.substr(name.size() - length) : name;
}

std::string DefaultName(const TResultField& field) {
  if (field.Computed) {
    return field.Aggregate == kAggregateNone
               ? "Expression"
               : kAggregatePrefixes[field.Aggregate] + std::string("Expr");
  }
  return kAggregatePrefixes[field.Aggregate] + field.ColumnName;
}

}  // namespace

void TDataQuery::NameResultFields() {
  constexpr auto kLength = static_cast<size_t>(kMaxFieldNameLength);
  // The names given so far and, by name that clashed, the last number it
  // took, all upper-cased: names compare without regard to case, and a name
  // is never tried twice, so a long select list is named in linear time.
  std::unordered_set<std::string> taken;
  std::unordered_map<std::string, int32_t> last_clash;
  for (const std::unique_ptr<TResultField>& item : ResultFields) {
    TResultField& field = *item;
    if (field.NameIsDefault) field.ResultName = DefaultName(field);
    field.ResultName = LastCharacters(field.ResultName, kLength);
    // A later field with an earlier field's name takes a number.
    const std::string base = field.ResultName;
    std::string key = UpperCase(base);
    if (taken.contains(key)) {
      int32_t& clash = last_clash[key];
      do {
        const std::string suffix = "_" + IntToStr(++clash);
        field.ResultName = LastCharacters(base, kLength - suffix.size()) + suffix;
        key = UpperCase(field.ResultName);
      } while (taken.contains(key));
    }
    taken.insert(std::move(key));
  }
}

}  // namespace jw
