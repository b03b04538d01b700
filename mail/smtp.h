// The SMTP client (T_SMTP): sends one composed message to a mail server over
// a T_TcpIp connection with the fixed dialogue HELO, MAIL FROM, RCPT TO,
// DATA, the dot-stuffed message, QUIT.
#pragma once

#include <string>

#include "mail/header_text.h"
#include "mail/mail_lines.h"
#include "mail/tcpip.h"
#include "platform/rtl/string_list.h"

namespace jw {

// The port of the SMTP service.
constexpr uint16_t kSmtpPort = 25;

class T_SMTP : public T_TcpIp {
 public:
  explicit T_SMTP(TComponent* owner);

  // The envelope sender: the first address of this text is used.
  const std::string& Sender() const { return sender_; }
  void SetSender(const std::string& sender) { sender_ = sender; }
  // This machine's name as sent with HELO, taken at each send.
  const std::string& LocalName() const { return local_name_; }
  // The code and text of the last reply the dialogue checked.
  int ReplyCode() const { return reply_code_; }
  const std::string& ReplyText() const { return reply_text_; }

  // The recipients the server refused in the last send, one line each:
  // "<address> code text".
  const TStringList& RefusedRecipients() const { return refused_; }

  // Free-text address lines; each line may hold several addresses,
  // separated by "," or ";" (MailboxesOf).
  TStringList& Recipients() { return recipients_; }
  // The whole message: header lines, an empty line, the body.
  TMailLines& MessageLines() { return message_lines_; }
  // Copy the list, or clear when given none.
  void SetRecipients(const TStrings* recipients);
  void SetMessageLines(const TStrings* lines);

  // Reads one reply, continuation lines included; code and text come from
  // its first line. The whole reply must come within the timeout and in at
  // most 100 lines. A reply that does not start with three digits, is
  // longer, or a connection that closes first, raises EProtocolError with
  // code 0 (for a closed connection naming the command whose reply was
  // awaited); a failed or timed-out receive raises ESocketError with its
  // WinSock number.
  void ReadReply();

  // Sends the message lines to every recipient. Nothing happens without
  // recipient lines or message lines. A sender without an e-mail address,
  // a recipient without one, or lines that name no one raise ETcpIpError
  // before anything is sent. A greeting other than 220, a refusing reply to
  // HELO, MAIL FROM or the end of the message, and any reply to DATA but
  // 354, raise EProtocolError. Recipients the server refuses are left out
  // and listed in RefusedRecipients; when it refuses all of them,
  // EProtocolError names each with the server's code and text.
  void Action() override;

 private:
  // One line of a reply, traced; raises as ReadReply says when the line
  // did not come whole.
  std::string ReadReplyLine();
  // Raises EProtocolError when the last reply is 300 or more.
  void CheckReply();
  // Sends the command and reads its reply.
  void Exchange(const std::string& command);

  std::string sender_;
  std::string local_name_;
  int reply_code_ = 0;
  std::string reply_text_;
  TStringList recipients_;
  TMailLines message_lines_;
  TStringList refused_;
  // What the reply being read answers, for the report of a closed connection.
  std::string awaited_ = "a reply";
};

}  // namespace jw
