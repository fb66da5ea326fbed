/*
 * Checks with_board_serial. Cpuinfo text that already has a board serial comes back unchanged.
 * Text without one gets a Serial line in the board's format, appended after the kernel's own text,
 * whose value depends on the machine id but is not its leading characters. An empty or blank
 * machine id adds nothing. A trailing newline on the id makes no difference.
 */
#include "platform/cpu_serial.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quorvane::platform {
namespace {

const char* const pi_cpuinfo =
    "processor\t: 0\nmodel name\t: ARMv7 Processor rev 4 (v7l)\n"
    "Hardware\t: BCM2835\nRevision\t: a02082\nSerial\t\t: 00000000a1b2c3d4\n";
const char* const x86_cpuinfo = "processor\t: 0\nvendor_id\t: GenuineIntel\n";

// True when `text` ends in the board's serial line: "Serial", two tabs, ": ", 16 hex digits.
bool ends_in_serial_line(const std::string& text) {
  const std::string label = "\nSerial\t\t: ";
  // The label is 11 characters and is followed by 16 hex digits and a newline, so `at` sits 28
  // characters before the end. The size check runs before `at` is used.
  const std::size_t at = text.size() - label.size() - 17;
  if (text.size() < label.size() + 17 || text.compare(at, label.size(), label) != 0) return false;
  const std::string digits = text.substr(at + label.size(), 16);
  return text.back() == '\n' && std::all_of(digits.begin(), digits.end(), [](char c) {
           return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f');
         });
}

TEST(BoardSerial, ABoardSerialIsKept) {
  EXPECT_EQ(with_board_serial(pi_cpuinfo, "0123456789abcdef0123456789abcdef"), pi_cpuinfo);
}

TEST(BoardSerial, MachinesWithoutOneGetTheirOwnInTheBoardFormat) {
  const std::string a = with_board_serial(x86_cpuinfo, "0123456789abcdef0123456789abcdef\n");
  const std::string b = with_board_serial(x86_cpuinfo, "fedcba9876543210fedcba9876543210\n");
  EXPECT_TRUE(ends_in_serial_line(a)) << a;
  EXPECT_TRUE(ends_in_serial_line(b)) << b;
  EXPECT_NE(a, b);
  EXPECT_EQ(a.rfind(x86_cpuinfo, 0), 0u);  // the kernel's text stays in front
  // The same id with and without its trailing newline gives the same text.
  EXPECT_EQ(a, with_board_serial(x86_cpuinfo, "0123456789abcdef0123456789abcdef"));
  // The machine id itself is not what becomes the serial.
  EXPECT_EQ(a.find("0123456789abcdef\n"), std::string::npos);
}

TEST(BoardSerial, NoMachineIdAddsNothing) {
  EXPECT_EQ(with_board_serial(x86_cpuinfo, ""), x86_cpuinfo);
  EXPECT_EQ(with_board_serial(x86_cpuinfo, " \n"), x86_cpuinfo);
}

TEST(BoardSerial, ThisMachineHasASerialLine) {
  const std::string text = read_cpuinfo_text();
  EXPECT_NE(text.find("\nSerial"), std::string::npos);
}

}  // namespace
}  // namespace quorvane::platform
