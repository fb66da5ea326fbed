// The trigger scripts: a JSON text read as the handler reads request texts,
// then checked record by record as the identification worker will use them,
// against the pins the status LED and the shutdown button hold.

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "net/json_text.h"
#include "pipeline/script_record.h"

using namespace quorvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto value = net::parse_json_text(fuzz::text_of(data, size));
  if (!value) return 0;
  const pipeline::ReservedPins pins{18, 23};
  const pipeline::ScriptListReading reading = pipeline::read_script_list(*value, pins);
  if (reading.records) {
    fuzz::expect(value->is_array() && reading.records->size() == value->size(),
                 "one record per list entry");
    for (const auto& record : *reading.records)
      if (record.GPIO_is_used)
        fuzz::expect(record.GPIO_num != 18 && record.GPIO_num != 23, "no reserved pin is used");
  } else {
    fuzz::expect(!reading.problem.empty(), "a refused list says why");
  }
  return 0;
}
