/*
 * Composes an internet message and hands it to an SMTP client. T_MailNews::Action checks the
 * header values, builds the standard fields, the lines already in Lines and the extra Header
 * lines, then rewrites Lines as folded header lines, an empty line and the body, raw or
 * quoted-printable. T_Mail::Action first puts its To and CC fields into Lines, fills the client's
 * recipients and sender, then copies the composed lines to the client and sends.
 */
#include "mail/mail_message.h"

#include <algorithm>
#include <cmath>

#include "mail/address_text.h"
#include "mail/encoders.h"
#include "mail/header_text.h"
#include "mail/mail_date.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/random.h"
#include "platform/rtl/strings.h"

namespace jw {

namespace {

void CopyOrClear(TStrings& target, const TStrings* source) {
  if (source != nullptr) {
    target.Assign(*source);
  } else {
    target.Clear();
  }
}

void RefuseLineBreaksIn(const TStrings& lines, const std::string& what) {
  for (int i = 0; i < lines.Count(); ++i) RefuseLineBreaks(lines.Strings(i), what);
}

void RefuseControlBytesIn(const TStrings& lines, const std::string& what) {
  for (int i = 0; i < lines.Count(); ++i) RefuseControlBytes(lines.Strings(i), what);
}

// Whether the extra header lines hold the named field.
bool HasField(const TStrings& header, const std::string& name) {
  const std::string start = LowerCase(name) + ":";
  for (int i = 0; i < header.Count(); ++i) {
    // Compared in lower case, so "content-type: text/html" counts for "Content-Type"; the colon
    // must follow the name directly, so "Content-Type : x" is not found.
    if (LowerCase(header.Strings(i)).starts_with(start)) return true;
  }
  return false;
}

// Every address line in one field, as a message may hold one To and one CC
// field only; blank lines name no one.
std::string JoinedAddressLines(const TStrings& lines) {
  std::string list;
  for (int i = 0; i < lines.Count(); ++i) {
    const std::string line = Trim(lines.Strings(i));
    if (line.empty()) continue;
    if (!list.empty()) list += ", ";
    list += line;
  }
  return list;
}

}  // namespace

bool TravelsRaw(const TMailLines& lines) {
  bool raw = true;
  lines.ForEach([&raw](const std::string& line) {
    // Once one line fails, raw stays false, though every line is still visited; a line of 998
    // bytes passes, one of 999 does not.
    raw = raw && line.size() <= kMaxHeaderLineOctets &&
          std::none_of(line.begin(), line.end(),
                       [](char c) { return c == '\0' || static_cast<unsigned char>(c) >= 128; });
  });
  return raw;
}

void AddQuotedPrintable(TMailLines& target, const TMailLines& source) {
  source.ForEach([&target](const std::string& line) {
    for (const std::string& encoded : QuotedPrintableLine(line)) target.Add(encoded);
  });
}

int64_t LocalSecondsSince1970() {
  // Now minus the 1970 date is a count of days with a fraction; times kSecsPerDay and rounded it
  // gives seconds, so half a day later gives half of kSecsPerDay.
  return std::llround((Now() - EncodeDate(1970, 1, 1)) * kSecsPerDay);
}

T_MailNews::T_MailNews(TComponent* owner) : TComponent(owner) {}

void T_MailNews::SetBody(const TStrings* body) {
  CopyOrClear(body_, body);
}

void T_MailNews::SetHeader(const TStrings* header) {
  CopyOrClear(header_, header);
}

std::string MessageId() {
  // Each Random(0x10000) value is padded to four hex digits, so the part after the dot has eight,
  // e.g. 0x1A and 0xBEEF give 001ABEEF.
  return "<" + IntToStr(LocalSecondsSince1970()) + "." + IntToHex(int32_t{Random(0x10000)}, 4) +
         IntToHex(int32_t{Random(0x10000)}, 4) + "@" + LocalHostName() + ">";
}

void T_MailNews::Action() {
  RefuseLineBreaks(from_, "From");
  RefuseLineBreaks(sender_, "Sender");
  RefuseLineBreaks(subject_, "Subject");
  RefuseControlBytes(references_, "References");
  RefuseLineBreaks(reply_to_, "Reply-To");
  // AddressField and ExtraHeaderField below may still raise, but lines_ is cleared only after
  // every field is built, so a raise leaves it as it was.
  RefuseControlBytesIn(header_, "header line");
  TStringList fields;
  fields.Add(AddressField("From", from_));
  fields.Add("Message-ID: " + MessageId());
  fields.Add("Date: " + InternetDate(Now()));
  fields.Add(UnstructuredField("Subject", subject_));
  // The lines already in lines_, such as the To and CC fields T_Mail adds, land after Subject and
  // are folded with the rest.
  fields.AddStrings(lines_);
  if (!sender_.empty()) fields.Add(AddressField("Sender", sender_));
  if (!references_.empty()) fields.Add("References: " + references_);
  if (!reply_to_.empty()) fields.Add(AddressField("Reply-To", reply_to_));
  for (int i = 0; i < header_.Count(); ++i) fields.Add(ExtraHeaderField(header_.Strings(i)));
  // A body that a MIME header does not describe, with bytes a mail server
  // need not carry, goes out as quoted-printable UTF-8 text.
  const bool encode_body = !HasField(header_, "Content-Type") && !TravelsRaw(body_);
  if (encode_body) {
    if (!HasField(header_, "MIME-Version")) fields.Add("MIME-Version: 1.0");
    fields.Add("Content-Type: text/plain; charset=\"UTF-8\"");
    fields.Add("Content-Transfer-Encoding: quoted-printable");
  }
  lines_.Clear();
  for (int i = 0; i < fields.Count(); ++i) AddFoldedHeaderLine(lines_, fields.Strings(i));
  lines_.Add("");
  if (encode_body) {
    AddQuotedPrintable(lines_, body_);
  } else {
    lines_.AddLines(body_);
  }
}

T_Mail::T_Mail(TComponent* owner) : T_MailNews(owner) {}

T_Mail::~T_Mail() {
  SetSMTP(nullptr);
}

void T_Mail::SetSMTP(T_SMTP* smtp) {
  if (smtp_ == smtp) return;
  // Registering makes Notification run when the client is freed; the destructor passes nullptr so
  // the registration is taken back.
  if (smtp_ != nullptr) RemoveFreeNotification(smtp_);
  smtp_ = smtp;
  if (smtp_ != nullptr) FreeNotification(smtp_);
}

void T_Mail::Notification(TComponent* component, TOperation operation) {
  T_MailNews::Notification(component, operation);
  if (operation == opRemove && component == smtp_) smtp_ = nullptr;
}

void T_Mail::SetRecipients(const TStrings* recipients) {
  CopyOrClear(recipients_, recipients);
}

void T_Mail::SetCC(const TStrings* cc) {
  CopyOrClear(cc_, cc);
}

void T_Mail::SetBCC(const TStrings* bcc) {
  CopyOrClear(bcc_, bcc);
}

void T_Mail::Action() {
  if (smtp_ == nullptr) return;
  // These lines go to the client unchanged below, not through AddressField, so they are checked
  // here.
  RefuseLineBreaksIn(recipients_, "recipient line");
  RefuseLineBreaksIn(cc_, "CC line");
  RefuseLineBreaksIn(bcc_, "BCC line");
  // Without an address MAIL FROM would name the null reverse path, and the
  // From field would name no one.
  if (AddressFrom(From(), 1).empty()) throw ETcpIpError("No address in sender \"" + From() + "\"");
  const std::string to = JoinedAddressLines(recipients_);
  const std::string cc = JoinedAddressLines(cc_);
  // BCC lines alone are enough to send; the To field then becomes the empty group.
  if (to.empty() && cc.empty() && JoinedAddressLines(bcc_).empty()) {
    throw ETcpIpError("No recipient address");
  }
  // The client's sender is filled only when empty, and Cleanup empties it again, so a sender the
  // caller set on the client stays.
  const bool fill_sender = smtp_->Sender().empty();
  if (fill_sender) smtp_->SetSender(Sender().empty() ? From() : Sender());
  // Whatever happens, the next send starts from empty composed lines and
  // from the sender the caller gave.
  struct Cleanup {
    T_Mail& mail;
    bool clear_sender;
    ~Cleanup() {
      mail.Lines().Clear();
      if (clear_sender && mail.smtp_ != nullptr) mail.smtp_->SetSender("");
    }
  } cleanup{*this, fill_sender};

  // Recipients that are not to be shown, or that are all copies, are named
  // by an empty group.
  if (disclose_receipts_ || to.empty()) {
    Lines().Add("To: undisclosed-recipients:;");
  } else {
    Lines().Add(AddressField("To", to));
  }
  // The envelope list starts as the raw recipient lines and gets the CC and BCC lines appended one
  // by one; BCC lines never reach the header.
  smtp_->SetRecipients(&recipients_);
  if (!cc.empty()) Lines().Add(AddressField("CC", cc));
  for (int i = 0; i < cc_.Count(); ++i) smtp_->Recipients().Add(cc_.Strings(i));
  for (int i = 0; i < bcc_.Count(); ++i) smtp_->Recipients().Add(bcc_.Strings(i));
  T_MailNews::Action();
  smtp_->MessageLines().AssignLines(Lines());
  smtp_->Action();
}

}  // namespace jw
