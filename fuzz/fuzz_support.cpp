/*
 * Fixes one device key and one IV, seals a plaintext with the cipher under both and joins the IV
 * with the ciphertext, and builds a Device whose settings defaults hold that same key, so inputs
 * sealed here open in the targets.
 */
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "crypto/packet.h"
#include "pipeline/settings_defaults.h"

namespace quorvane::fuzz {

crypto::Bytes device_key() {
  return crypto::Bytes(32, 0x5A);
}

crypto::Bytes fixed_iv() {
  return crypto::Bytes(crypto::IV_RECORD_IV_SIZE, 0x3C);
}

crypto::Bytes sealed(const crypto::Bytes& plain) {
  const crypto::cAES_CBC_PKCS7 aes;
  return crypto::join_iv_record(fixed_iv(), aes.encode(plain, device_key(), fixed_iv()));
}

Device::Device() {
  const crypto::Bytes key = device_key();
  pipeline::write_settings_defaults(settings, video, "00000000c0ffee00",
                                    std::vector<std::uint8_t>(key.begin(), key.end()));
}

void expect(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz target expectation failed: %s\n", what);
  std::abort();
}

}  // namespace quorvane::fuzz
