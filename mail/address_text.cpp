#include "mail/address_text.h"

#include <cctype>
#include <cstdint>
#include <utility>

namespace jw {

int NthPos(std::string_view search, std::string_view text, int n) {
  const int past_end = static_cast<int>(text.size()) + 1;
  if (n == 0) return 0;
  if (search.empty() || search.size() > text.size()) return n > 0 ? past_end : 0;
  const size_t last_start = text.size() - search.size();
  int found = 0;
  if (n > 0) {
    for (size_t i = 0; i <= last_start; ++i) {
      if (text.compare(i, search.size(), search) == 0 && ++found == n) {
        return static_cast<int>(i) + 1;
      }
    }
    return past_end;
  }
  for (size_t i = last_start + 1; i-- > 0;) {
    if (text.compare(i, search.size(), search) == 0 && ++found == -n) {
      return static_cast<int>(i) + 1;
    }
  }
  return 0;
}

std::string FileNameOf(std::string_view path) {
  size_t cut = path.find_last_of("\\/");
  if (cut == std::string_view::npos) cut = path.rfind(':');
  if (cut == std::string_view::npos) return std::string(path);
  return std::string(path.substr(cut + 1));
}

namespace {

// Where a byte of an address text stands.
enum class TPlace : uint8_t { kOutside, kQuoted, kComment };

// The place of every byte: in a quoted string (its quotes included), in a
// comment (its parentheses included; comments nest), or outside both. A
// backslash in a quoted string or comment escapes the byte after it. With
// `unclosed`, tells whether the text ends inside a quoted string or comment.
std::vector<TPlace> PlacesOf(std::string_view text, bool* unclosed = nullptr) {
  std::vector<TPlace> places(text.size(), TPlace::kOutside);
  bool quoted = false;
  int depth = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!quoted && depth == 0 && c != '"' && c != '(') continue;
    // A quoted string or comment starts here, or this byte is in one.
    const TPlace place = quoted || (depth == 0 && c == '"') ? TPlace::kQuoted : TPlace::kComment;
    places[i] = place;
    if (c == '\\' && i + 1 < text.size()) {
      places[++i] = place;
    } else if (c == '"' && depth == 0) {
      quoted = !quoted;
    } else if (c == '(' && !quoted) {
      ++depth;
    } else if (c == ')' && !quoted) {
      --depth;
    }
  }
  if (unclosed != nullptr) *unclosed = quoted || depth > 0;
  return places;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Whether the text has an "@" outside quoted strings and comments.
bool HasAddressAt(std::string_view text) {
  const std::vector<TPlace> places = PlacesOf(text);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '@' && places[i] == TPlace::kOutside) return true;
  }
  return false;
}

// The mailboxes of one part of a list, which holds no separator.
void AddMailboxes(std::string_view part, std::vector<TMailbox>& mailboxes) {
  part = TrimBlanks(part);
  if (part.empty()) return;
  const std::vector<TPlace> places = PlacesOf(part);
  size_t angle = 0;
  while (angle < part.size() && !(part[angle] == '<' && places[angle] == TPlace::kOutside)) {
    ++angle;
  }
  if (angle < part.size()) {
    size_t close = angle + 1;
    while (close < part.size() && !(part[close] == '>' && places[close] == TPlace::kOutside)) {
      ++close;
    }
    std::string_view inner = TrimBlanks(part.substr(angle + 1, close - angle - 1));
    // Doubled brackets, "<<ann@x.org>>", hold the same address.
    while (!inner.empty() && inner.front() == '<') inner.remove_prefix(1);
    while (!inner.empty() && inner.back() == '>') inner.remove_suffix(1);
    mailboxes.push_back({std::string(part), std::string(TrimBlanks(part.substr(0, angle))),
                         HasAddressAt(inner) ? std::string(inner) : std::string()});
    return;
  }
  // A bare address: the words, which blanks and comments end, that hold an
  // "@" outside their quoted strings.
  std::vector<std::pair<size_t, size_t>> addresses;
  for (size_t i = 0; i < part.size();) {
    const auto in_word = [&](size_t at) {
      return places[at] == TPlace::kQuoted ||
             (places[at] == TPlace::kOutside && !IsBlank(part[at]));
    };
    if (!in_word(i)) {
      ++i;
      continue;
    }
    const size_t start = i;
    while (i < part.size() && in_word(i)) ++i;
    if (HasAddressAt(part.substr(start, i - start))) addresses.emplace_back(start, i - start);
  }
  if (addresses.size() == 1) {
    const auto [start, size] = addresses.front();
    std::string name(TrimBlanks(part.substr(0, start)));
    const std::string_view after = TrimBlanks(part.substr(start + size));
    if (!name.empty() && !after.empty()) name += ' ';
    name += after;
    mailboxes.push_back({std::string(part), name, std::string(part.substr(start, size))});
    return;
  }
  if (addresses.empty()) mailboxes.push_back({std::string(part), std::string(part), ""});
  for (const auto& [start, size] : addresses) {
    const std::string address(part.substr(start, size));
    mailboxes.push_back({address, "", address});
  }
}

}  // namespace

std::vector<TMailbox> MailboxesOf(std::string_view text) {
  std::vector<TMailbox> mailboxes;
  const std::vector<TPlace> places = PlacesOf(text);
  bool in_angle = false;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (places[i] != TPlace::kOutside) continue;
    const char c = text[i];
    if (c == '<') in_angle = true;
    if (c == '>') in_angle = false;
    if ((c == ',' || c == ';') && !in_angle) {
      AddMailboxes(text.substr(start, i - start), mailboxes);
      start = i + 1;
    }
  }
  AddMailboxes(text.substr(start), mailboxes);
  return mailboxes;
}

bool IsPhrase(std::string_view name) {
  bool unclosed = false;
  const std::vector<TPlace> places = PlacesOf(name, &unclosed);
  if (unclosed) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (places[i] != TPlace::kOutside || IsBlank(c) || c == '.') continue;
    if (!std::isalnum(static_cast<unsigned char>(c)) &&
        std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

std::string AddressFrom(std::string_view text, int n) {
  if (n <= 0) return std::string();
  for (const TMailbox& mailbox : MailboxesOf(text)) {
    if (!mailbox.address.empty() && --n == 0) return mailbox.address;
  }
  return std::string();
}

}  // namespace jw
