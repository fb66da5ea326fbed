#include <iostream>
#include <sstream>

#include "quorvane/callback.h"
#include "runtime/number_text.h"

namespace quorvane {

namespace {

using runtime::float_text;
using runtime::quoted_text;

void print_pair(std::ostream& out, const std::string& label, const std::string& value) {
  out << '(' << quoted_text(label) << ", " << value << ")\n";
}

std::string truth_text(bool value) {
  return value ? "True" : "False";
}

}  // namespace

void example_callback_function(const CallbackRecord& data_dict) {
  int passed = 0;
  for (bool ok : data_dict.face_is_dimensional_check_passed_list) passed += ok ? 1 : 0;

  std::ostringstream out;
  const Image& image = data_dict.image;
  // Appended: GCC 12 at -O3 warns falsely (-Wrestrict) on "literal" + std::string.
  print_pair(out, "Returned image shape :",
             std::string("(")
                 .append(std::to_string(image.height))
                 .append(", ")
                 .append(std::to_string(image.width))
                 .append(", ")
                 .append(std::to_string(image.channels))
                 .append(")"));
  print_pair(out, "No of face detected :", std::to_string(data_dict.face_id_list.size()));
  print_pair(out, "No of faces passed dimensional check :", std::to_string(passed));
  // .at() so a record with lists of unequal length fails loudly instead of reading past one.
  for (std::size_t i = 0; i < data_dict.face_id_list.size(); ++i) {
    print_pair(out, "This face id :", quoted_text(data_dict.face_id_list[i]));
    print_pair(out, "This face confidence percentage :",
               float_text(data_dict.face_confidence_percentage_list.at(i)));
    print_pair(out,
               "This face's mouth is covered :", truth_text(data_dict.face_is_masked_list.at(i)));
    const auto& box = data_dict.face_bbox_minXminYmaxXmaxY_list.at(i);
    // Appended: GCC 12 at -O3 warns falsely (-Wrestrict) on "literal" + std::string.
    std::string bbox = "[";
    for (std::size_t k = 0; k < 4; ++k) bbox.append(k > 0 ? ", " : "").append(float_text(box[k]));
    print_pair(out, "This face's bbox minXminYmaxXmaxY :", bbox.append("]"));
  }
  std::cout << out.str() << std::flush;
}

}  // namespace quorvane
