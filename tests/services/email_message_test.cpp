/*
 * Checks how an alert mail is put together: the receiver list is joined with commas into the To
 * value, header text holding CR, LF or NUL is refused, a non-ASCII subject becomes folded base64
 * words of whole UTF-8 characters, and the message is multipart with a text part and an optional
 * attachment part, CRLF line ends and the given boundary.
 */
#include "services/email_message.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "crypto/base64.h"

namespace quorvane::services {
namespace {

TEST(EmailMessage, ReceiverListBecomesTheToValue) {
  const struct {
    std::vector<std::string> list;
    std::string to;
  } cases[] = {
      {{}, ""},
      {{"a@x.org"}, "a@x.org"},
      {{"a@x.org", "b@y.org", "c@z.org"}, "a@x.org,b@y.org,c@z.org"},
      {{"Name <a@x.org>"}, "Name <a@x.org>"},
  };
  for (const auto& c : cases) EXPECT_EQ(receiver_email_str(c.list), c.to);
}

TEST(EmailMessage, HeaderFieldsRefuseLineBreaksAndNul) {
  const struct {
    std::string text;
    bool fits;
  } cases[] = {
      {"plain subject\twith a tab", true}, {"", true},      {"Hi\r\nBcc: victim@x.org", false},
      {"Hi\nBcc: victim@x.org", false},    {"Hi\r", false}, {std::string("Hi\0there", 8), false},
  };
  for (const auto& c : cases) EXPECT_EQ(fits_in_header(c.text), c.fits) << c.text;
}

// Decodes "=?utf-8?b?...?=" words separated by folding white space.
std::string decoded_words(const std::string& value) {
  std::string out;
  std::size_t at = 0;
  // Each word is "=?utf-8?b?" (10 characters), base64 and "?=", at most 75 characters long; the
  // loop decodes each word and joins the bytes.
  while ((at = value.find("=?utf-8?b?", at)) != std::string::npos) {
    const std::size_t end = value.find("?=", at + 10);
    const std::string word = value.substr(at, end + 2 - at);
    EXPECT_LE(word.size(), 75u) << word;
    const std::string payload = value.substr(at + 10, end - at - 10);
    std::string bytes(payload.size(), '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                            reinterpret_cast<const unsigned char*>(payload.data()),
                            static_cast<int>(payload.size()));
    // EVP_DecodeBlock counts padding as decoded zero bytes, so subtracting the number of trailing
    // '=' gives the real length; for example, "QUI=" decodes to 3 bytes, less 1 gives 2.
    n -= static_cast<int>(payload.size() - payload.find_last_not_of('=') - 1);
    // Every word is whole UTF-8: no word ends inside a character.
    EXPECT_NE(static_cast<unsigned char>(bytes[n - 1]) & 0xC0, 0x80u) << word;
    out += bytes.substr(0, n);
    at = end + 2;
  }
  return out;
}

TEST(EmailMessage, NonAsciiSubjectIsEncodedInWholeCharacters) {
  EXPECT_EQ(subject_header_value("Door 3: alice seen"), "Door 3: alice seen");
  const std::string subject = "Tür 3: Jürgen gesehen — Überwachung ✓ 你好世界 and some more words";
  const std::string value = subject_header_value(subject);
  // Every byte of the encoded value is ASCII.
  for (unsigned char c : value) EXPECT_LT(c, 0x80);
  EXPECT_NE(value.find("\r\n "), std::string::npos);  // folded: longer than one word
  EXPECT_EQ(decoded_words(value), subject);
}

TEST(EmailMessage, LayoutWithAttachment) {
  const crypto::Bytes jpeg(60, 0xFF);
  const std::string text =
      email_message_text("cam@x.org", "a@x.org,b@y.org", "Seen", "Line one\nLine two",
                         crypto::Bytes(jpeg), "BOUNDARY");
  const std::string base64 = crypto::base64_encode(jpeg);
  // The attachment's base64 is cut into lines of 76 characters: 60 bytes encode to 80 characters,
  // one line of 76 and one of 4.
  EXPECT_EQ(text,
            "Content-Type: multipart/mixed; boundary=\"BOUNDARY\"\r\n"
            "MIME-Version: 1.0\r\n"
            "From: cam@x.org\r\n"
            "To: a@x.org,b@y.org\r\n"
            "Subject: Seen\r\n"
            "\r\n"
            "--BOUNDARY\r\n"
            "Content-Type: text/plain; charset=\"us-ascii\"\r\n"
            "Content-Transfer-Encoding: 7bit\r\n"
            "\r\n"
            "Line one\r\nLine two\r\n"
            "--BOUNDARY\r\n"
            "Content-Type: application/octet-stream\r\n"
            "Content-Transfer-Encoding: base64\r\n"
            "Content-Disposition: attachment; filename= image.jpg\r\n"
            "\r\n" +
                base64.substr(0, 76) + "\r\n" + base64.substr(76) +
                "\r\n"
                "--BOUNDARY--\r\n");
}

TEST(EmailMessage, NoAttachmentGivesOnePartAndAnEmptyOneStillAttaches) {
  // std::nullopt leaves the attachment part out, but empty Bytes still writes the attachment
  // headers with an empty body.
  const std::string without = email_message_text("s", "r", "x", "b", std::nullopt, "B");
  EXPECT_EQ(without.find("application/octet-stream"), std::string::npos);
  const std::string empty = email_message_text("s", "r", "x", "b", crypto::Bytes{}, "B");
  EXPECT_NE(empty.find("Content-Disposition: attachment; filename= image.jpg\r\n\r\n--B--\r\n"),
            std::string::npos);
}

TEST(EmailMessage, BodyOutsideSevenBitGoesAsUtf8Base64) {
  const struct {
    std::string body;
    bool seven_bit;
  } cases[] = {
      {"plain\r\nold\rmac\nunix", true}, {"Grüße", false},  {std::string(998, 'a'), true},
      {std::string(999, 'a'), false},    {"bell\a", false},
  };
  // A body goes as 7bit us-ascii only when its lines fit in 998 characters and it holds no byte
  // like ü or a bell; otherwise it goes as UTF-8 base64, checked by the body's first 8 encoded
  // characters after the blank line.
  for (const auto& c : cases) {
    const std::string text = email_message_text("s", "r", "x", c.body, std::nullopt, "B");
    EXPECT_EQ(text.find("charset=\"us-ascii\"") != std::string::npos, c.seven_bit) << c.body;
    if (!c.seven_bit) {
      EXPECT_NE(
          text.find("\r\n\r\n" + crypto::base64_encode(crypto::bytes_of(c.body)).substr(0, 8)),
          std::string::npos);
    }
  }
}

TEST(EmailMessage, EveryLineEndBecomesCrlf) {
  const std::string text = email_message_text("s", "r", "x", "a\r\nb\rc\nd\n", std::nullopt, "B");
  // A lone CR, a lone LF and CRLF each become one CRLF, and one more CRLF comes before the closing
  // boundary.
  EXPECT_NE(text.find("\r\n\r\na\r\nb\r\nc\r\nd\r\n\r\n--B--"), std::string::npos);
}

TEST(EmailMessage, BoundariesDiffer) {
  // Two calls give two different boundaries.
  EXPECT_NE(new_mime_boundary(), new_mime_boundary());
}

}  // namespace
}  // namespace quorvane::services
