#pragma once

// The e-mail of a trigger script as it goes to the SMTP server: a MIME
// multipart/mixed message with a plain-text body and, when there is one, the
// JPEG of the drawn frame as a Base64 attachment.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/bytes.h"

namespace quorvane::services {

// The "To" value: the one receiver as it is, otherwise every receiver joined by
// "," (no blank; an empty list gives an empty text).
std::string receiver_email_str(const std::vector<std::string>& receiver_email_list);

// True when `text` may stand in a header line: no CR, LF or NUL, which would
// let a script add headers or SMTP commands of its own.
bool fits_in_header(std::string_view text);

// The Subject value as it is written: the text itself when it is printable
// ASCII, otherwise UTF-8 encoded words (RFC 2047), folded between words.
std::string subject_header_value(std::string_view subject);

// The whole message with CRLF line ends. The header values must fit in a
// header (see fits_in_header). `boundary` separates the parts; it must occur
// nowhere in the content.
std::string email_message_text(const std::string& sender_email,
                               const std::string& receiver_email_str, const std::string& subject,
                               const std::string& body_message,
                               const std::optional<crypto::Bytes>& jpeg_image_bytes,
                               const std::string& boundary);

// A fresh random boundary.
std::string new_mime_boundary();

}  // namespace quorvane::services
