#pragma once

// The text of /proc/cpuinfo, whose "Serial" line names the board. Machines
// without one (every x86 machine) get a line in the board's own format derived
// from /etc/machine-id, so each machine has a serial of its own.

#include <string>
#include <string_view>

namespace quorvane::platform {

// `cpuinfo` unchanged when it has a "Serial" line; otherwise with the line
// "Serial\t\t: <16 hex digits>" derived from `machine_id` appended. An empty
// machine id adds nothing.
std::string with_board_serial(std::string cpuinfo, std::string_view machine_id);

// /proc/cpuinfo through with_board_serial, with the id of /etc/machine-id.
// Throws std::runtime_error when /proc/cpuinfo cannot be read.
std::string read_cpuinfo_text();

}  // namespace quorvane::platform
