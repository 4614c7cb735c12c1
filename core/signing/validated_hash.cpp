/*
 * Builds the text form of one validated hash from its id and hash bytes.
 */
#include "core/signing/validated_hash.hpp"

#include "core/runtime/record_text.hpp"

namespace Zentravo::Kovra::Core::Signing {

std::string ValidatedHash::ToString() const {
  return Runtime::RecordText("ValidatedHash").Add("Id", id_).Add("Hash", hash_).Text();
}

}  // namespace Zentravo::Kovra::Core::Signing
