#pragma once

// Local face IDs: "L" and a number of at least `no_of_digit` digits (filled
// with zeros on the left), each paired with a global ID.

#include <string>
#include <utility>
#include <vector>

namespace quorvane::enrolment {

// A local face ID and the global face ID it stands for.
using LocalGlobalIdPair = std::pair<std::string, std::string>;

// The local ID of the smallest number from 0 on whose text no pair's local ID
// equals. A `no_of_digit` of 0 or less fills nothing.
std::string get_unused_localID(const std::vector<LocalGlobalIdPair>& ref_localid_globalid_pairL,
                               int no_of_digit);

// Whether some pair's local ID is exactly `test_id` (the global IDs do not count).
bool is_ID_used(const std::string& test_id,
                const std::vector<LocalGlobalIdPair>& ref_localid_globalid_pairL);

}  // namespace quorvane::enrolment
