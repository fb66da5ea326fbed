#include "quorvane/constants.h"

namespace quorvane {

// Constant-initialised: loading the library computes nothing.
constinit const DecodeKey EMBBEDING_DECODE_KEY = {{
#include "constants/decode_key_data.inc"
}};

}  // namespace quorvane
