// Text functions of the mail transport: the n-th occurrence of a text, the
// file-name part of a path, and the mailboxes of a free-text address list
// such as "Ann <ann@x.org>; bob@y.org", read as RFC 5322 reads them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace jw {

// For n > 0, the 1-based position of the n-th occurrence of `search` in
// `text`, occurrences counted from the start and allowed to overlap; when
// there are fewer, text.size() + 1. For n < 0, the position of the |n|-th
// occurrence counted from the end, 0 when there are fewer. For n = 0, 0.
// An empty search text has no occurrences.
int NthPos(std::string_view search, std::string_view text, int n);

// The part of a path after its last "\" or "/", else after its last ":",
// else the whole path.
std::string FileNameOf(std::string_view path);

// One mailbox of an address list.
struct TMailbox {
  // The mailbox as written, without the blanks around it.
  std::string text;
  // What names the owner: the text before "<", or the words and comments
  // beside a bare address; without the blanks around it.
  std::string name;
  // The address the mail goes to; empty when the mailbox names none.
  std::string address;
};

// The mailboxes of a free-text address list. Mailboxes are separated by ","
// or ";" outside quoted strings, comments and angle brackets; blank parts
// name no one and are left out. The address is what stands in angle
// brackets, else each blank-separated word with an "@" outside its quoted
// strings (so "a@x.org b@y.org" names two); an "@" in a quoted string or a
// comment never makes an address.
std::vector<TMailbox> MailboxesOf(std::string_view text);

// Whether a display name may stand before "<address>" as it is: ASCII
// words (with ".", as in "J. Smith"), quoted strings and comments, each
// closed. Specials such as "@" or ":" outside quotes make it no phrase.
bool IsPhrase(std::string_view name);

// The n-th address of a free-text address list (MailboxesOf), counting only
// mailboxes that name one; empty when the list has no n-th address.
std::string AddressFrom(std::string_view text, int n);

}  // namespace jw
