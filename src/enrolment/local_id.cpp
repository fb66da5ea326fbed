/*
 * Finds the first free local ID by counting up from zero and testing each candidate against every
 * pair's local ID with a linear scan. The loop has no end condition of its own: it stops at the
 * first unused text.
 */
#include "enrolment/local_id.h"

namespace quorvane::enrolment {

std::string get_unused_localID(const std::vector<LocalGlobalIdPair>& ref_localid_globalid_pairL,
                               int no_of_digit) {
  for (long long test_no = 0;; ++test_no) {
    const std::string digits = std::to_string(test_no);
    // The padding count is worked out in signed arithmetic. For example, 7 with no_of_digit 3
    // gives a delta of 2 and "L007". 1234 gives a negative delta, so no zeros are added and the
    // result is "L1234".
    const long long delta_digit = no_of_digit - static_cast<long long>(digits.size());
    // Appended: GCC 12 at -O3 warns falsely (-Wrestrict) on "literal" + std::string.
    const std::string propose_name =
        std::string("L")
            .append(delta_digit > 0 ? static_cast<std::size_t>(delta_digit) : 0, '0')
            .append(digits);
    if (!is_ID_used(propose_name, ref_localid_globalid_pairL)) return propose_name;
  }
}

bool is_ID_used(const std::string& test_id,
                const std::vector<LocalGlobalIdPair>& ref_localid_globalid_pairL) {
  for (const auto& localid_globalid_pair : ref_localid_globalid_pairL)
    if (localid_globalid_pair.first == test_id) return true;
  return false;
}

}  // namespace quorvane::enrolment
