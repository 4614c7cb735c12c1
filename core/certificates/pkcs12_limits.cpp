/*
 * Renders the limits as text, each value beside its member name. A new limit must be added here by
 * hand, whereas the defaulted comparison includes it automatically.
 */
#include "core/certificates/pkcs12_limits.hpp"

#include "core/runtime/record_text.hpp"

namespace Zentravo::Kovra::Core::Certificates {

std::string Pkcs12Limits::ToString() const {
  return Runtime::RecordText("Pkcs12Limits")
      .Add("MacIterationLimit", MacIterationLimit)
      .Add("IndividualKdfIterationLimit", IndividualKdfIterationLimit)
      .Add("TotalKdfIterationLimit", TotalKdfIterationLimit)
      .Add("MaxKeys", MaxKeys)
      .Add("MaxCertificates", MaxCertificates)
      .Text();
}

}  // namespace Zentravo::Kovra::Core::Certificates
