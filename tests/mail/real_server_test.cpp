// Sends mails through a real SMTP server (aiosmtpd on loopback) and reads
// what it received with Python's e-mail parser.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mail/header_text.h"
#include "mail/mime.h"
#include "platform/rtl/strings.h"
#include "tests/mail/mail_test_world.h"
#include "tests/mail/python_peer.h"
#include "tests/mail/smtp_server_peer.h"

namespace jw {
namespace {

// A mail with its MIME builder and client, sent to a real server, and the
// files it attaches, filled with random bytes.
class RealServerMail : public testing::Test {
 protected:
  // The constructor points the client at the loopback server, then hands the client to the mail
  // and the mail to the MIME builder. Every send made through mime therefore uses this one client.
  // Members are destroyed in reverse order, so mime goes before mail and mail before smtp, and no
  // object outlives one it points at.
  RealServerMail() {
    smtp.SetHostname("127.0.0.1");
    smtp.SetPort(server.Port());
    smtp.SetTimeoutMs(10000);
    mail.SetSMTP(&smtp);
    mime.SetMail(&mail);
  }

  // Written in pieces, so that making a large file costs this process no
  // memory of that size.
  std::string RandomFile(const std::string& name, size_t size) {
    // Names such as "sub/snap.jpg" hold a subfolder, so the parent folder is created before the
    // stream opens the file.
    const std::string path = files.File(name);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream file(path, std::ios::binary);
    std::string piece;
    // Each pass writes at most 1 << 16 = 65536 bytes, and done grows by what was just written. For
    // size 100000 that is 65536 bytes and then 34464. For size 0 the body never runs, but opening
    // the stream still leaves an empty file.
    for (size_t done = 0; done < size; done += piece.size()) {
      piece.resize(std::min<size_t>(size - done, 1 << 16));
      // The bytes come from the fixture's mt19937 seeded with 77, so each run writes the same
      // files. Only the low byte of each draw is kept.
      for (auto& b : piece) b = static_cast<char>(random());
      file.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    }
    return path;
  }

  // What mime_check.py finds in the n-th stored mail, whose attachments
  // are the given files.
  std::string Describe(int n, const std::vector<std::string>& paths) const {
    // The script gets the stored mail first and then each attachment path in order. The expected
    // descriptions name an attachment by its index in that list, as file=N.
    std::vector<std::string> args = {Stored(n) + ".eml"};
    args.insert(args.end(), paths.begin(), paths.end());
    return test_support::RunPython("mime_check.py", args);
  }
  // Mails are numbered from 1 in the order the server stored them. The ".eml" file holds the
  // message and the ".env" file holds the sender and recipients one per line.
  std::string Stored(int n) const { return server.Stored(n); }

  // This address is the one the last test expects the server to refuse with "550 No such user
  // here".
  test_support::SmtpServerPeer server{"nobody@y.org"};
  test_support::FixedWorld world;
  test_support::TempFolder files;
  std::mt19937 random{77};
  T_SMTP smtp{nullptr};
  T_Mail mail{nullptr};
  T_Mime mime{nullptr};
};

TEST_F(RealServerMail, MimeMailWithPictureAndAttachmentsParsesCleanly) {
  // A port of 0 means the server never started; ASSERT stops the test here instead of failing at
  // every send.
  ASSERT_NE(server.Port(), 0);
  // The first file, a .jpg, becomes the inline picture inside multipart/related, and the rest
  // become attachments. The sizes 44, 45 and 46 leave remainders 2, 0 and 1 when divided by 3, the
  // base64 group size. The size 100000 spans two written pieces.
  const std::vector<std::string> paths = {
      RandomFile("sub/snap.jpg", 3000), RandomFile("empty.bin", 0), RandomFile("one.bin", 1),
      RandomFile("sub/f44.dat", 44),    RandomFile("f45.JPG", 45),  RandomFile("f46", 46),
      RandomFile("big.bin", 100000),
  };
  mail.SetFrom("Ann <ann@x.org>");
  mail.SetSubject("A note");
  // One Add may hold several addresses separated by commas; the envelope lists each one
  // separately.
  mail.Recipients().Add("Bob <bob@y.org>, carol@z.org");
  mail.Recipients().Add("frank@u.org");
  mail.CC().Add("dave@w.org");
  mail.CC().Add("Gil <gil@t.org>");
  // A blind copy reaches the envelope, where it comes last, but adds no header: the expected
  // header list has no BCC.
  mail.BCC().Add("eve@v.org");
  // Body lines starting with a dot come back unchanged as the multipart preamble. Any dot stuffing
  // on the wire must therefore have been undone.
  mail.Body().Add(".x");
  mail.Body().Add(".");
  for (const auto& path : paths) mime.AttachFile(path);
  mime.BuildAndSend();
  // Reply code and text are those of the server's answer to the end of the message data.
  EXPECT_EQ(smtp.ReplyCode(), 250);
  EXPECT_EQ(smtp.ReplyText(), "Message accepted for delivery");

  // The envelope is the bare sender followed by the recipients in To, CC, BCC order, with display
  // names dropped.
  EXPECT_EQ(test_support::ReadFileBytes(Stored(1) + ".env"),
            "ann@x.org\nbob@y.org\ncarol@z.org\nfrank@u.org\ndave@w.org\ngil@t.org\neve@v.org\n");
  // The picture comes back as EmailImage.jpg with content ID jotterwick, whatever the file was
  // called. The .JPG name is typed image/jpeg despite its upper case, and a name without an
  // extension is typed application/octet-stream. The boundaries are compared as exact strings.
  const std::string expected =
      "defects 0\n"
      "headers From,Message-ID,Date,Subject,To,CC,MIME-Version,Content-Type\n"
      "longest-line 74\n"
      "blank-header-lines 0\n"
      "subject 'A note'\n"
      "from 'Ann' ann@x.org\n"
      "to 'Bob' bob@y.org | '' carol@z.org | '' frank@u.org\n"
      "cc '' dave@w.org | 'Gil' gil@t.org\n"
      "structure multipart/mixed(multipart/related(text/html,image/jpeg),"
      "application/octet-stream,application/octet-stream,application/octet-stream,"
      "image/jpeg,application/octet-stream,application/octet-stream)\n"
      "boundary 17053128000501A8C0==\n"
      "preamble '.x\\r\\n.\\r\\n'\n"
      "epilogue ''\n"
      "inner-boundary 1389780000-BOUNDARY2-==\n"
      "html '<HTML>\\r\\n<CENTER>\\r\\n<IMG src=\"cid:jotterwick\" alt=\"EmailImage.jpg\">\\r\\n"
      "<BR><FONT color=#0c66f0 size=2>Jotterwick 1.0 from\\r\\n"
      "<A HREF=\"https://www.brightfern.example/jotterwick\">Brightfern </A></FONT>\\r\\n"
      "</CENTER>\\r\\n</HTML>\\r\\n'\n"
      "part image/jpeg inline 'EmailImage.jpg' <jotterwick> base64 "
      "params=[('filename', 'EmailImage.jpg')] file=0 bytes=3000\n"
      "part application/octet-stream attachment 'empty.bin' None base64 "
      "params=[('filename', 'empty.bin')] file=1 bytes=0\n"
      "part application/octet-stream attachment 'one.bin' None base64 "
      "params=[('filename', 'one.bin')] file=2 bytes=1\n"
      "part application/octet-stream attachment 'f44.dat' None base64 "
      "params=[('filename', 'f44.dat')] file=3 bytes=44\n"
      "part image/jpeg attachment 'f45.JPG' None base64 "
      "params=[('filename', 'f45.JPG')] file=4 bytes=45\n"
      "part application/octet-stream attachment 'f46' None base64 "
      "params=[('filename', 'f46')] file=5 bytes=46\n"
      "part application/octet-stream attachment 'big.bin' None base64 "
      "params=[('filename', 'big.bin')] file=6 bytes=100000\n";
  EXPECT_EQ(Describe(1, paths), expected);
  // Calling rfind with position 0 can only match at 0, so this is a prefix test. On failure it
  // shows the first 300 bytes.
  const std::string raw = test_support::ReadFileBytes(Stored(1) + ".eml");
  EXPECT_EQ(
      raw.rfind(
          "From: Ann <ann@x.org>\r\nMessage-ID: <1705312800.5EED5EED@myhost.example>\r\n"
          "Date: Mon, 15 Jan 2024 10:00:00 +1000\r\nSubject: A note\r\n"
          "To: Bob <bob@y.org>, carol@z.org, frank@u.org\r\nCC: dave@w.org, Gil <gil@t.org>\r\n",
          0),
      0u)
      << raw.substr(0, 300);
}

#if !defined(__SANITIZE_ADDRESS__)
// A figure of this process's memory from /proc/self/status, in kB.
long StatusKb(const std::string& name) {
  // Each line reads "Name:   value kB". stol skips the blanks and stops at " kB". If the file
  // can't be opened or the field is absent, the loop ends and -1 is returned.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(name + ":")) return std::stol(line.substr(name.size() + 1));
  }
  return -1;
}

#endif

// A 20 MB attachment is held once as read and once as the mail's copy; its
// encoded form never exists whole, and all of it is given back once the mail
// and its builder are freed.
TEST_F(RealServerMail, LargeAttachmentCostsAboutTwiceItsSize) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator keeps freed memory and adds shadow memory";
#else
  ASSERT_NE(server.Port(), 0);
  // The size is 20 << 20 = 20971520 bytes, so size_kb below is 20480.
  const size_t size = 20 << 20;
  const std::vector<std::string> paths = {RandomFile("snap.jpg", 300), RandomFile("big.bin", size)};
  // The start figure is taken before the peak is reset. Both limits below are measured as growth
  // above it.
  const long resident_before_kb = StatusKb("VmRSS");
  // Writing 5 to clear_refs starts the peak resident size afresh.
  std::ofstream("/proc/self/clear_refs") << "5";
  {
    // The client, mail and builder live only inside this block, so by the final VmRSS reading all
    // of them have been destroyed.
    T_SMTP client(nullptr);
    client.SetHostname("127.0.0.1");
    client.SetPort(server.Port());
    // The timeout is longer than the fixture's 10000 ms because this message is far larger.
    client.SetTimeoutMs(60000);
    T_Mail big(nullptr);
    big.SetSMTP(&client);
    big.SetFrom("ann@x.org");
    big.Recipients().Add("bob@y.org");
    T_Mime builder(nullptr);
    builder.SetMail(&big);
    for (const auto& path : paths) builder.AttachFile(path);
    builder.BuildAndSend();
    EXPECT_EQ(client.ReplyCode(), 250);
  }
  // VmHWM is the peak resident size since the reset. The limit works out to 3 × 20480 = 61440 kB
  // above the start.
  const long peak_kb = StatusKb("VmHWM") - resident_before_kb;
  const long size_kb = static_cast<long>(size >> 10);
  EXPECT_LE(peak_kb, 3 * size_kb) << "peak above the start, in kB";
  // After the block, growth must stay under 20480 / 2 = 10240 kB, so the copies of the attachment
  // must have been freed.
  EXPECT_LE(StatusKb("VmRSS") - resident_before_kb, size_kb / 2) << "resident after, in kB";
  const std::string found = Describe(1, paths);
  // big.bin is index 1 in paths, hence file=1. Its decoded length must equal the size written.
  EXPECT_NE(found.find("file=1 bytes=" + std::to_string(size) + "\n"), std::string::npos) << found;
  EXPECT_NE(found.find("defects 0\n"), std::string::npos) << found;
  // The measured figures are printed for information only and are not checked.
  std::cout << "peak " << peak_kb << " kB above " << resident_before_kb << " kB for a " << size_kb
            << " kB attachment; resident after " << StatusKb("VmRSS") << " kB\n";
#endif
}

// Non-ASCII text in the subject, the display names and the file names, a
// quote in a file name and subjects of 2,000 characters: the parser gives
// back every text and parameter exactly, and no line is longer than
// RFC 5322 allows.
TEST_F(RealServerMail, HeaderTextAndFileNamesComeBackExactly) {
  ASSERT_NE(server.Port(), 0);
  std::string accents;
  // In a UTF-8 source each "é" is two bytes, so accents is 100 characters in 200 bytes.
  for (int i = 0; i < 100; ++i) accents += "é";
  // The names cover letters beyond ASCII with a blank, a quote and semicolon that would end a
  // quoted parameter early, a 104-character name, and a plain name with a blank.
  const std::vector<std::string> paths = {
      RandomFile("snap.jpg", 300),      RandomFile("Ærø 東京.bin", 10),
      RandomFile("q\"; x=\"y.bin", 11), RandomFile(accents + ".txt", 12),
      RandomFile("plain name.bin", 13),
  };
  mail.SetFrom("Jürgen Müller <jm@x.org>");
  mail.SetSubject("Grüße aus Köln — 東京 ✓");
  // The quoted display name holds a comma. The expected To line shows it is not split into two
  // addresses.
  mail.Recipients().Add("\"Zoë, Ærø\" <zoe@y.org>, bob@y.org");
  mail.CC().Add("Ĳssel Ölund <ij@z.org>");
  for (const auto& path : paths) mime.AttachFile(path);
  mime.BuildAndSend();
  const std::string description = Describe(1, paths);
  const std::string expected_start =
      "defects 0\n"
      "headers From,Message-ID,Date,Subject,To,CC,MIME-Version,Content-Type\n"
      "longest-line 74\n"
      "blank-header-lines 0\n"
      "subject 'Grüße aus Köln — 東京 ✓'\n"
      "from 'Jürgen Müller' jm@x.org\n"
      "to 'Zoë, Ærø' zoe@y.org | '' bob@y.org\n"
      "cc 'Ĳssel Ölund' ij@z.org\n";
  // Only the start of the description is compared. The boundary and HTML lines in between are left
  // unchecked here.
  EXPECT_EQ(description.substr(0, expected_start.size()), expected_start) << description;
  const std::string expected_parts =
      "part image/jpeg inline 'EmailImage.jpg' <jotterwick> base64 "
      "params=[('filename', 'EmailImage.jpg')] file=0 bytes=300\n"
      "part application/octet-stream attachment 'Ærø 東京.bin' None base64 "
      "params=[('filename', 'Ærø 東京.bin')] file=1 bytes=10\n"
      "part application/octet-stream attachment 'q\"; x=\"y.bin' None base64 "
      "params=[('filename', 'q\"; x=\"y.bin')] file=2 bytes=11\n"
      "part application/octet-stream attachment '" +
      accents + ".txt' None base64 params=[('filename', '" + accents +
      ".txt')] file=3 bytes=12\n"
      "part application/octet-stream attachment 'plain name.bin' None base64 "
      "params=[('filename', 'plain name.bin')] file=4 bytes=13\n";
  // Without this ASSERT, a short description would make the start position below wrap around as an
  // unsigned value, and substr would throw.
  ASSERT_GE(description.size(), expected_parts.size());
  EXPECT_EQ(description.substr(description.size() - expected_parts.size()), expected_parts)
      << description;

  // Long subjects: ASCII words stay readable and are only folded; text with
  // letters beyond ASCII, and a word no line can hold, become encoded-words.
  std::string words, foreign, unbroken(2000, 'x');
  // Words are added until the text reaches 2000 characters, then it is cut to exactly 2000. The
  // last word may be cut partway.
  for (int i = 0; words.size() < 2000; ++i) words += "word" + std::to_string(i) + " ";
  words.resize(2000);
  while (foreign.size() < 2000) foreign += "Straße ";
  // sizeof counts the terminating NUL, so 1 is subtracted. Passing the length keeps the embedded
  // NUL, which a plain char pointer would stop at.
  const char kControl[] = "NUL \0, escape \x1b and delete \x7f";
  const std::string control(kControl, sizeof kControl - 1);
  // Each subject is paired with whether the raw Subject header must begin as a UTF-8 base64
  // encoded-word. Only the all-ASCII words subject stays plain.
  const std::vector<std::pair<std::string, bool>> subjects = {
      {words, false}, {foreign, true}, {unbroken, true}, {control, true}};
  // Mail 1 was sent above, so ++n numbers these four sends 2 to 5.
  int n = 1;
  for (const auto& [subject, encoded] : subjects) {
    mail.SetSubject(subject);
    mime.BuildAndSend();
    const std::string found = Describe(++n, paths);
    // The description prints these three bytes as \xNN escapes, so the expected subject is escaped
    // the same way. Each search restarts at 0, which is harmless because the escapes hold none of
    // the raw bytes.
    std::string shown = subject;
    for (const auto& [byte, escape] :
         {std::pair{'\0', "\\x00"}, {'\x1b', "\\x1b"}, {'\x7f', "\\x7f"}}) {
      for (size_t at; (at = shown.find(byte)) != std::string::npos;) shown.replace(at, 1, escape);
    }
    EXPECT_NE(found.find("\nsubject '" + shown + "'\n"), std::string::npos) << found;
    EXPECT_NE(found.find("defects 0\n"), std::string::npos) << found;
    const std::string raw = test_support::ReadFileBytes(Stored(n) + ".eml");
    EXPECT_EQ(raw.find("\r\nSubject: =?UTF-8?B?") != std::string::npos, encoded);
    size_t longest = 0;
    // Every CRLF-ended line of the whole message is measured, body and base64 parts included. The
    // last line, if it has no CRLF, ends at raw.size() through the min with npos.
    for (size_t at = 0, end; at < raw.size(); at = end + 2) {
      end = std::min(raw.find("\r\n", at), raw.size());
      longest = std::max(longest, end - at);
    }
    // Both limits must hold for each line.
    EXPECT_LE(longest, kMaxHeaderLineOctets);
    EXPECT_LE(longest, kFoldedLineOctets);
  }
}

// Mails addressed, headed and written in ways users and address books do:
// each reaches exactly the addresses meant, reads back as written, and the
// server takes it; or the send fails with a message that says why.
TEST_F(RealServerMail, EveryMailReachesWhomItNamesAndReadsAsWritten) {
  ASSERT_NE(server.Port(), 0);
  const std::string picture = RandomFile("snap.jpg", 300);
  std::string sixty;
  // The sixty addresses are joined by bare commas, with no blank anywhere.
  for (int i = 0; i < 60; ++i) {
    sixty += (i > 0 ? "," : "") + ("recipient" + std::to_string(i) + "@y.example.org");
  }
  // The expected envelope is the sender followed by each address on its own line.
  std::string sixty_envelope = "ann@x.org\n" + sixty + "\n";
  std::replace(sixty_envelope.begin(), sixty_envelope.end(), ',', '\n');
  // Folded, the blank at its end would be a line of its own.
  const std::string long_subject = std::string(75, 'x') + " ";
  // The subject is a, then 1200 blanks, then b, 1202 characters in all.
  const std::string blanks = "a" + std::string(1200, ' ') + "b";
  const std::string long_line(1500, 'x');
  // Each case sets up a fresh mail through set and gives what must come of sending it. A non-empty
  // error means nothing may be stored.
  const struct {
    std::string what;
    std::function<void(T_Mail&)> set;
    std::string envelope;            // the sender and recipients the server got
    std::vector<std::string> found;  // lines the parser's description holds
    std::string error = "";          // the message the send raises instead
    bool mime = false;               // sent as a MIME mail with a picture
    std::string refused = "";        // the recipients the server refused
  } cases[] = {
      {"recipients separated by ;",
       [](T_Mail& m) { m.Recipients().Add("a@y.org; Bob <b@y.org>;"); },
       "ann@x.org\na@y.org\nb@y.org\n",
       {"to '' a@y.org | 'Bob' b@y.org"}},
      {"copies only",
       [](T_Mail& m) { m.CC().Add("c@y.org"); },
       "ann@x.org\nc@y.org\n",
       {"headers From,Message-ID,Date,Subject,To,CC", "to ", "cc '' c@y.org"}},
      {"blind copies only",
       [](T_Mail& m) { m.BCC().Add("d@y.org"); },
       "ann@x.org\nd@y.org\n",
       {"headers From,Message-ID,Date,Subject,To", "to "}},
      {"recipients not disclosed",
       [](T_Mail& m) {
         m.Recipients().Add("a@y.org");
         m.SetDisclose_Receipts(true);
       },
       "ann@x.org\na@y.org\n",
       {"headers From,Message-ID,Date,Subject,To", "to "}},
      {"no recipient", [](T_Mail& m) { m.Recipients().Add(" "); }, "", {}, "No recipient address"},
      {"no sender",
       [](T_Mail& m) {
         // The empty sender must be refused before anything is sent, so nothing is stored.
         m.SetFrom("");
         m.Recipients().Add("a@y.org");
       },
       "",
       {},
       "No address in sender \"\""},
      {"field name with a blank",
       [](T_Mail& m) {
         m.Recipients().Add("a@y.org");
         // This case sends through the MIME builder, and the bad field name must still be caught
         // there.
         m.Header().Add("X Note: 1");
       },
       "",
       {},
       "Bad field name in header line \"X Note: 1\": a name is printable ASCII without blanks or "
       "colons",
       true},
      {"field name beyond ASCII",
       [](T_Mail& m) {
         m.Recipients().Add("a@y.org");
         m.Header().Add("Grüße: 1");
       },
       "",
       {},
       "Bad field name in header line \"Grüße: 1\": a name is printable ASCII without blanks or "
       "colons"},
      {"header value beyond ASCII",
       [](T_Mail& m) {
         m.Recipients().Add("a@y.org");
         m.Header().Add("X-Note: Grüße");
         // Without a blank after the colon, the value that looks like an encoded-word must come
         // back as written.
         m.Header().Add("X-Plain:as=?is?=");
       },
       "ann@x.org\na@y.org\n",
       {"x-note 'Grüße'", "x-plain 'as=?is?='"}},
      {"control byte in a display name",
       [](T_Mail& m) { m.Recipients().Add("Bo\x01b <b@y.org>"); },
       "",
       {},
       "Control character in To address"},
      {"NUL in the body",
       [](T_Mail& m) {
         m.Recipients().Add("a@y.org");
         // The length 4 keeps the NUL. The NUL, the "=" and the trailing blank must all come back
         // byte for byte.
         m.Body().Add(std::string("a\0b=", 4));
         m.Body().Add("Grüße ");
       },
       "ann@x.org\na@y.org\n",
       {"text 'a\\x00b=\\r\\nGrüße \\r\\n'"}},
      {"connection dropped at a recipient",
       [](T_Mail& m) { m.Recipients().Add("hangup@y.org"); },
       "",
       {},
       "Connection closed by server while waiting for the reply to DATA"},
      {"one recipient refused",
       [](T_Mail& m) { m.Recipients().Add("nobody@y.org, b@y.org"); },
       "ann@x.org\nb@y.org\n",
       {"to '' nobody@y.org | '' b@y.org"},
       "",
       false,
       "<nobody@y.org> 550 No such user here"},
      {"every recipient refused",
       [](T_Mail& m) { m.Recipients().Add("nobody@y.org"); },
       "",
       {},
       "Recipient refused: <nobody@y.org> 550 No such user here"},
      {"@ in display names and comments",
       [](T_Mail& m) {
         // None of the @ signs in quoted names or comments may be taken as an address. The
         // envelope holds only ann, b, c and d.
         m.SetFrom("\"boss@corp.example\" <ann@x.org>");
         m.Recipients().Add("\"carol@z.example\" <b@y.org>, c@y.org (eve@z.example)");
         m.CC().Add("dave@z.example <d@y.org>");
       },
       "ann@x.org\nb@y.org\nc@y.org\nd@y.org\n",
       {"from 'boss@corp.example' ann@x.org", "to 'carol@z.example' b@y.org | '' c@y.org",
        "cc 'dave@z.example' d@y.org"}},
      {"subject ending in a blank",
       [&](T_Mail& m) {
         m.Recipients().Add("a@y.org");
         m.SetSubject(long_subject);
       },
       "ann@x.org\na@y.org\n",
       {"subject '" + long_subject + "'"}},
      {"a run of 1,200 blanks in the subject",
       [&](T_Mail& m) {
         m.Recipients().Add("a@y.org");
         m.SetSubject(blanks);
       },
       "ann@x.org\na@y.org\n",
       {"subject '" + blanks + "'"}},
      {"sixty recipients without blanks",
       [&](T_Mail& m) { m.Recipients().Add(sixty); },
       sixty_envelope,
       {"subject 'Note'"}},
      {"body line of 1,500 octets",
       [&](T_Mail& m) {
         m.Recipients().Add("a@y.org");
         m.Body().Add(long_line);
       },
       "ann@x.org\na@y.org\n",
       {"text '" + long_line + "\\r\\n'"}},
      {"preamble line of 1,500 octets",
       [&](T_Mail& m) {
         m.Recipients().Add("a@y.org");
         // The setup is the same as the body case, but the mail goes through the builder, so the
         // long line becomes the preamble. The structure must show no extra part.
         m.Body().Add(long_line);
       },
       "ann@x.org\na@y.org\n",
       {"structure multipart/mixed(multipart/related(text/html,image/jpeg))"},
       "",
       true},
      {"subject that reads as an encoded-word",
       [](T_Mail& m) {
         m.Recipients().Add("a@y.org");
         // The subject must read back as these characters, not as what the encoded-word would
         // decode to.
         m.SetSubject("=?UTF-8?B?SGk=?=");
       },
       "ann@x.org\na@y.org\n",
       {"subject '=?UTF-8?B?SGk=?='"}},
  };
  // Each case gets a fresh mail and builder but shares the fixture's smtp, so RefusedRecipients
  // reflects the latest send.
  for (const auto& c : cases) {
    T_Mail sent(nullptr);
    sent.SetSMTP(&smtp);
    sent.SetFrom("Ann <ann@x.org>");
    sent.SetSubject("Note");
    c.set(sent);
    T_Mime builder(nullptr);
    builder.SetMail(&sent);
    // The picture is attached in every case, but it is sent only when c.mime picks the builder.
    builder.AttachFile(picture);
    // Counting the stored files each time keeps the numbering right even when an earlier case
    // stored nothing.
    int stored = 0;
    while (std::filesystem::exists(Stored(stored + 1) + ".eml")) ++stored;
    std::string error;
    try {
      c.mime ? builder.BuildAndSend() : sent.Action();
    } catch (const ETcpIpError& e) {
      error = e.Message();
    }
    EXPECT_EQ(error, c.error) << c.what;
    // A mail must be stored exactly when no error was expected.
    const bool delivered = std::filesystem::exists(Stored(++stored) + ".eml");
    EXPECT_EQ(delivered, c.error.empty()) << c.what;
    if (!delivered) continue;
    const std::string found = Describe(stored, {picture});
    EXPECT_EQ(test_support::ReadFileBytes(Stored(stored) + ".env"), c.envelope) << c.what;
    // This is empty for every case but the one with a refused recipient.
    EXPECT_EQ(Trim(smtp.RefusedRecipients().Text()), c.refused) << c.what;
    for (const std::string& line : c.found) {
      // Newlines on both sides make each expected text match a whole line of the description.
      EXPECT_NE(found.find("\n" + line + "\n"), std::string::npos) << c.what << ": " << line << "\n"
                                                                   << found;
    }
    EXPECT_NE(found.find("defects 0\n"), std::string::npos) << c.what << "\n" << found;
    EXPECT_NE(found.find("blank-header-lines 0\n"), std::string::npos) << c.what << "\n" << found;
    // The dialogue has no 8-bit extension: every byte must be ASCII.
    const std::string raw = test_support::ReadFileBytes(Stored(stored) + ".eml");
    // Where char is signed, bytes from 0x80 upward compare below zero, so this checks that every
    // byte is ASCII.
    EXPECT_TRUE(std::all_of(raw.begin(), raw.end(), [](char b) { return b >= 0; })) << c.what;
  }
}

}  // namespace
}  // namespace jw
