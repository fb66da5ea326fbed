// The sealed record of every encrypted request: length field, IV, ciphertext,
// opened under the device key as the handler opens it. Then the input as a
// plaintext: sealed and opened again, it must come back unchanged.

#include <cstddef>
#include <cstdint>

#include "crypto/cipher.h"
#include "crypto/packet.h"
#include "fuzz/fuzz_support.h"

using namespace quorvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const crypto::cAES_CBC_PKCS7 aes;
  static const crypto::Bytes key = fuzz::device_key();
  const crypto::Bytes input = fuzz::bytes_of(data, size);

  const auto parts = crypto::split_iv_record(input);
  if (parts) {
    fuzz::expect(parts->iv_bytes.size() == crypto::IV_RECORD_IV_SIZE, "a 16-byte IV");
    fuzz::expect(crypto::join_iv_record(parts->iv_bytes, parts->cipher_bytes) == input,
                 "a split record joins to the same bytes");
  }
  const auto plain = aes.decode_for_Quorvane(input, key);
  if (plain) fuzz::expect(parts.has_value(), "only a well-formed record opens");

  const auto record = aes.encode_for_Quorvane(input, key);
  fuzz::expect(record.has_value(), "any plaintext seals");
  fuzz::expect(aes.decode_for_Quorvane(*record, key) == input,
               "a sealed plaintext opens unchanged");
  return 0;
}
