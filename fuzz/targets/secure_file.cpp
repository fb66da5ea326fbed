// The stored objects of settings.dat and scripts.dat once decrypted: magic,
// version, the digest in the files' form, and CBOR, unpickled as the secure-file reader does, then
// used as the handler uses them at start (the settings merged over the defaults, the scripts
// checked), and every tagged numeric array in them read back.

#include "crypto/secure_file.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "crypto/tagged_array.h"
#include "fuzz/fuzz_support.h"
#include "pipeline/script_record.h"
#include "remote/startup_settings.h"

using namespace quorvane;

namespace {

void read_tagged_arrays(const nlohmann::ordered_json& obj) {
  std::vector<const nlohmann::ordered_json*> pending{&obj};
  while (!pending.empty()) {
    const nlohmann::ordered_json& value = *pending.back();
    pending.pop_back();
    if (crypto::is_tagged_array(value)) {
      try {
        const crypto::ArrayValues values = crypto::values_from_tagged_array(value);
        const cv::Mat mat = crypto::mat_from_tagged_array(value);
        fuzz::expect(mat.total() * static_cast<std::size_t>(mat.channels()) == values.values.size(),
                     "the Mat holds every element");
      } catch (const std::invalid_argument&) {
      }
    }
    if (value.is_structured())
      for (const auto& item : value) pending.push_back(&item);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nlohmann::ordered_json obj;
  try {
    obj = crypto::unpickle_bytes_to_obj(fuzz::bytes_of(data, size));
  } catch (const std::exception&) {
    return 0;  // the reader reports an unreadable file and the defaults stay
  }
  fuzz::Device device;
  remote::merge_stored_settings(device.settings, device.video, obj, device.info, 1.7e9);
  const pipeline::ReservedPins pins{18, 23};
  pipeline::read_script_list(obj, pins);
  read_tagged_arrays(obj);
  // What was read is stored again in the same form and reads back.
  const auto again = crypto::unpickle_bytes_to_obj(crypto::pickle_obj_to_bytes(obj));
  fuzz::expect(again.type() == obj.type(), "a stored object reads back");
  const auto digested = crypto::unpickle_bytes_to_obj(crypto::pickle_obj_to_digested_bytes(obj));
  fuzz::expect(digested.type() == obj.type(), "a stored object with its digest reads back");
  return 0;
}
