#pragma once

// Texts from outside (file and folder names, error texts) as an information
// line shows them: a line holds exactly one line, whatever the text holds.

#include <string>

namespace quorvane::runtime {

// The text with each control character written as \xNN, so no file name can
// start or forge an information line.
std::string shown(const std::string& text);
// An error text as shown: without the whitespace it ends in (OpenCV's texts
// end in a line break), which would otherwise show as a stray \x0A.
std::string shown_error(const std::string& text);
bool has_control_characters(const std::string& text);

}  // namespace quorvane::runtime
