#include "mail/header_text.h"

#include <algorithm>
#include <vector>

#include "mail/address_text.h"
#include "mail/encoders.h"
#include "mail/tcpip.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/strings.h"

namespace jw {

namespace {

// Bytes of text per encoded-word: 39 bytes give 52 base64 characters and
// an encoded-word of 64, which fits a folded line after the longest field
// name it follows ("Reply-To: ") and stays below the 75 RFC 2047 allows.
constexpr size_t kEncodedWordBytes = 39;

// Characters of a percent-encoded parameter value per section; with its
// name and number a section fits a folded line.
constexpr size_t kParameterSectionOctets = 60;

bool IsControlByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (byte < 32 && byte != '\t') || byte == 127;
}

// Text that may stand in a header as it is: ASCII without control bytes.
bool IsPlainText(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) < 128 && !IsControlByte(c);
  });
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// A byte that continues a UTF-8 sequence; an encoded-word must not end
// before one, as each must decode to whole characters.
bool IsUtf8Continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The text as UTF-8 B encoded-words joined by blanks. A decoder drops the
// blanks between encoded-words, so the words decode to exactly the text.
std::string EncodedWords(std::string_view text) {
  std::string words;
  while (!text.empty()) {
    size_t size = std::min(text.size(), kEncodedWordBytes);
    size_t whole = size;
    while (whole > 0 && whole < text.size() && IsUtf8Continuation(text[whole])) --whole;
    // Bytes that are no UTF-8 are cut anywhere rather than not at all.
    if (whole > 0) size = whole;
    if (!words.empty()) words += ' ';
    words += "=?UTF-8?B?";
    words += EncodeLine6(kEncodeBase64, reinterpret_cast<const uint8_t*>(text.data()),
                         static_cast<int>(size));
    words += "?=";
    text.remove_prefix(size);
  }
  return words;
}

// A quoted string's content with its backslash escapes resolved.
std::string Unquote(std::string_view quoted) {
  std::string text;
  for (size_t i = 1; i + 1 < quoted.size(); ++i) {
    if (quoted[i] == '\\' && i + 2 < quoted.size()) ++i;
    text += quoted[i];
  }
  return text;
}

// RFC 2231 attribute characters: printable ASCII but the MIME specials,
// "*", "'" and "%", which the encoding itself uses.
bool IsAttributeChar(unsigned char c) {
  return c > 32 && c < 127 &&
         std::string_view("()<>@,;:\\\"/[]?=*'%").find(c) == std::string_view::npos;
}

std::string PercentEncoded(std::string_view value) {
  std::string encoded;
  for (char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (IsAttributeChar(byte)) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += IntToHex(int32_t{byte}, 2);
    }
  }
  return encoded;
}

// Where the value of a header line starts, the earliest place to fold it:
// the first line keeps the field name and the start of its value together.
size_t ValueStart(std::string_view line) {
  const size_t colon = line.find(':');
  return colon == std::string_view::npos ? 1 : colon + 2;
}

// The first place from `from` on where a header line may be folded: a blank
// that follows a word and that a word follows later, so that no line of the
// folded header is blank; npos when there is none.
size_t NextFoldPoint(std::string_view line, size_t from) {
  for (size_t i = std::max<size_t>(from, 1); i < line.size(); ++i) {
    if (!IsBlank(line[i]) || IsBlank(line[i - 1])) continue;
    return line.find_first_not_of(" \t", i) == std::string_view::npos ? std::string_view::npos : i;
  }
  return std::string_view::npos;
}

// The position of the fold in a line: the last fold point within the folded
// length, else the first one after it; npos when the line has none from
// `earliest` on.
size_t FoldPosition(std::string_view line, size_t earliest) {
  size_t within = std::string_view::npos;
  for (size_t i = NextFoldPoint(line, earliest); i != std::string_view::npos;
       i = NextFoldPoint(line, i + 1)) {
    if (i > kFoldedLineOctets) return within == std::string_view::npos ? i : within;
    within = i;
  }
  return within;
}

// The longest stretch of a header line between fold points: the shortest
// line folding can give it.
size_t LongestUnfoldable(std::string_view line) {
  size_t longest = 0;
  size_t start = 0;
  for (size_t i = NextFoldPoint(line, ValueStart(line)); i != std::string_view::npos;
       i = NextFoldPoint(line, i + 1)) {
    longest = std::max(longest, i - start);
    start = i;
  }
  return std::max(longest, line.size() - start);
}

// Whether text in a header line must go out as encoded-words: it holds a
// control byte or a byte from 128 up, or a stretch that no fold brings
// within the longest line. Encoded-words may be cut anywhere.
bool MustEncode(std::string_view line, std::string_view text) {
  return !IsPlainText(text) || LongestUnfoldable(line) > kMaxHeaderLineOctets;
}

// A display name as it may stand before "<address>": as written when it is
// a phrase of ASCII words, quoted strings and comments; quoted when it holds
// specials such as "@" or ":"; as encoded-words when it is not ASCII (its
// quotes taken off) or too long for any line.
std::string DisplayName(std::string_view prefix, std::string_view name) {
  if (MustEncode(std::string(prefix) + std::string(name), name)) {
    const bool quoted = name.size() >= 2 && name.front() == '"' && name.back() == '"';
    return EncodedWords(quoted ? Unquote(name) : name);
  }
  if (IsPhrase(name)) return std::string(name);
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

void RefuseLineBreaks(const std::string& text, const std::string& what) {
  if (text.find_first_of("\r\n") != std::string::npos) throw ETcpIpError("Line break in " + what);
}

void RefuseControlBytes(const std::string& text, const std::string& what) {
  RefuseLineBreaks(text, what);
  if (std::any_of(text.begin(), text.end(), IsControlByte)) {
    throw ETcpIpError("Control character in " + what);
  }
}

std::string UnstructuredField(std::string_view name, std::string_view text) {
  const std::string line = std::string(name) + ": " + std::string(text);
  // Text that reads as an encoded-word would reach the reader decoded.
  if (MustEncode(line, text) || text.find("=?") != std::string_view::npos) {
    return std::string(name) + ": " + EncodedWords(text);
  }
  return line;
}

std::string ExtraHeaderField(std::string_view line) {
  const size_t colon = line.find(':');
  const std::string_view name = line.substr(0, colon);
  if (colon == std::string_view::npos || name.empty() ||
      !std::all_of(name.begin(), name.end(), [](char c) { return c > 32 && c < 127; })) {
    throw ETcpIpError("Bad field name in header line \"" + std::string(line) +
                      "\": a name is printable ASCII without blanks or colons");
  }
  std::string_view value = line.substr(colon + 1);
  if (!MustEncode(line, value)) return std::string(line);
  while (!value.empty() && IsBlank(value.front())) value.remove_prefix(1);
  return UnstructuredField(name, value);
}

std::string AddressField(std::string_view name, std::string_view list) {
  const std::string prefix = std::string(name) + ": ";
  std::string field = prefix;
  for (const TMailbox& mailbox : MailboxesOf(list)) {
    RefuseControlBytes(mailbox.text, std::string(name) + " address");
    if (mailbox.address.empty()) {
      throw ETcpIpError("No address in " + std::string(name) + " \"" + mailbox.text + "\"");
    }
    if (field.size() > prefix.size()) field += ", ";
    if (mailbox.name.empty()) {
      field += mailbox.address;
    } else {
      field += DisplayName(prefix, mailbox.name) + " <" + mailbox.address + ">";
    }
  }
  return field;
}

std::string MimeParameter(std::string_view name, std::string_view value) {
  if (IsPlainText(value)) {
    std::string quoted = std::string(name) + "=\"";
    for (char c : value) {
      if (c == '"' || c == '\\') quoted += '\\';
      quoted += c;
    }
    return quoted + "\"";
  }
  // Sections end between characters, so each decodes on its own.
  std::vector<std::string> sections = {"UTF-8''"};
  for (size_t start = 0; start < value.size();) {
    size_t end = start + 1;
    while (end < value.size() && IsUtf8Continuation(value[end])) ++end;
    const std::string character = PercentEncoded(value.substr(start, end - start));
    if (sections.back().size() + character.size() > kParameterSectionOctets) {
      sections.emplace_back();
    }
    sections.back() += character;
    start = end;
  }
  if (sections.size() == 1) return std::string(name) + "*=" + sections[0];
  std::string parameter;
  for (size_t i = 0; i < sections.size(); ++i) {
    if (i > 0) parameter += "; ";
    parameter += std::string(name) + "*" + IntToStr(static_cast<int32_t>(i)) + "*=" + sections[i];
  }
  return parameter;
}

void AddFoldedHeaderLine(TStrings& lines, std::string_view line) {
  size_t earliest = ValueStart(line);
  while (line.size() > kFoldedLineOctets) {
    const size_t fold = FoldPosition(line, earliest);
    if (fold == std::string_view::npos) break;
    lines.Add(std::string(line.substr(0, fold)));
    line.remove_prefix(fold);
    earliest = 1;
  }
  lines.Add(std::string(line));
}

}  // namespace jw
