#include "services/email_message.h"

#include <cstdint>
#include <cstdio>
#include <random>

#include "crypto/base64.h"

namespace quorvane::services {

namespace {

constexpr std::string_view crlf = "\r\n";
// RFC 2045 keeps encoded lines at 76 characters.
constexpr std::size_t base64_line_length = 76;
// Bytes per encoded word: 45 bytes are 60 Base64 characters, so a word with
// its "=?utf-8?b?" and "?=" stays within the 75 characters RFC 2047 allows.
constexpr std::size_t encoded_word_bytes = 45;
// SMTP refuses lines longer than 998 characters.
constexpr std::size_t longest_text_line = 998;

bool printable_ascii(std::string_view text) {
  for (unsigned char c : text)
    if ((c < 0x20 && c != '\t') || c >= 0x7F) return false;
  return true;
}

// The text with every line end (CRLF, a lone CR or a lone LF) as CRLF, the
// form SMTP carries; a bare LF or CR would reach some servers as a broken line.
std::string with_crlf_line_ends(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += crlf;
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (text[i] == '\n') {
      out += crlf;
    } else {
      out += text[i];
    }
  }
  return out;
}

// 7bit fits a body of printable ASCII lines (tabs too) no longer than SMTP allows.
bool fits_7bit(std::string_view text_with_crlf) {
  std::size_t line = 0;
  for (std::size_t i = 0; i < text_with_crlf.size(); ++i) {
    const unsigned char c = text_with_crlf[i];
    if (c == '\r' && i + 1 < text_with_crlf.size() && text_with_crlf[i + 1] == '\n') {
      line = 0;
      ++i;
      continue;
    }
    if ((c < 0x20 && c != '\t') || c >= 0x7F || ++line > longest_text_line) return false;
  }
  return true;
}

std::string base64_lines(const crypto::Bytes& bytes) {
  const std::string text = crypto::base64_encode(bytes);
  std::string out;
  out.reserve(text.size() + text.size() / base64_line_length * 2 + 2);
  for (std::size_t i = 0; i < text.size(); i += base64_line_length) {
    out.append(text, i, base64_line_length);
    out += crlf;
  }
  return out;
}

// Where the UTF-8 character at `end` begins, so an encoded word never splits a
// character; `end` itself when no lead byte follows `begin` (not UTF-8).
std::size_t character_start(std::string_view text, std::size_t begin, std::size_t end) {
  std::size_t i = end;
  while (i > begin && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  return i == begin ? end : i;
}

}  // namespace

std::string receiver_email_str(const std::vector<std::string>& receiver_email_list) {
  if (receiver_email_list.size() == 1) return receiver_email_list.front();
  std::string joined;
  for (std::size_t i = 0; i < receiver_email_list.size(); ++i) {
    if (i > 0) joined += ',';
    joined += receiver_email_list[i];
  }
  return joined;
}

bool fits_in_header(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string subject_header_value(std::string_view subject) {
  if (printable_ascii(subject)) return std::string(subject);
  std::string value;
  std::size_t begin = 0;
  while (begin < subject.size()) {
    std::size_t end = std::min(subject.size(), begin + encoded_word_bytes);
    if (end < subject.size()) end = character_start(subject, begin, end);
    if (!value.empty()) value += "\r\n ";  // folding white space between words
    const crypto::Bytes piece(subject.begin() + begin, subject.begin() + end);
    value += "=?utf-8?b?" + crypto::base64_encode(piece) + "?=";
    begin = end;
  }
  return value;
}

std::string email_message_text(const std::string& sender_email,
                               const std::string& receiver_email_str, const std::string& subject,
                               const std::string& body_message,
                               const std::optional<crypto::Bytes>& jpeg_image_bytes,
                               const std::string& boundary) {
  std::string text;
  const auto header = [&text](std::string_view name, std::string_view value) {
    text.append(name).append(": ").append(value).append(crlf);
  };
  header("Content-Type", "multipart/mixed; boundary=\"" + boundary + "\"");
  header("MIME-Version", "1.0");
  header("From", sender_email);
  header("To", receiver_email_str);
  header("Subject", subject_header_value(subject));
  text += crlf;

  const std::string body = with_crlf_line_ends(body_message);
  text.append("--").append(boundary).append(crlf);
  if (fits_7bit(body)) {
    header("Content-Type", "text/plain; charset=\"us-ascii\"");
    header("Content-Transfer-Encoding", "7bit");
    text.append(crlf).append(body).append(crlf);
  } else {
    header("Content-Type", "text/plain; charset=\"utf-8\"");
    header("Content-Transfer-Encoding", "base64");
    text.append(crlf).append(base64_lines(crypto::bytes_of(body)));
  }

  if (jpeg_image_bytes) {
    text.append("--").append(boundary).append(crlf);
    header("Content-Type", "application/octet-stream");
    header("Content-Transfer-Encoding", "base64");
    header("Content-Disposition", "attachment; filename= image.jpg");
    text.append(crlf).append(base64_lines(*jpeg_image_bytes));
  }
  text.append("--").append(boundary).append("--").append(crlf);
  return text;
}

std::string new_mime_boundary() {
  std::random_device random;
  std::string boundary = "===============";
  char digits[9];
  for (int i = 0; i < 4; ++i) {
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(random()));
    boundary += digits;
  }
  return boundary + "==";
}

}  // namespace quorvane::services
