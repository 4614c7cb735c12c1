/*
 * Renders a Firefox host manifest as readable record text, adding the members in the order the
 * struct declares them; RegistrationJsonContext produces the JSON form.
 */
#include "app/registration/firefox_host_manifest.hpp"

#include "core/runtime/record_text.hpp"

namespace Zentravo::Kovra::Registration {

std::string FirefoxHostManifest::ToString() const {
  return Core::Runtime::RecordText("FirefoxHostManifest")
      .Add("Name", Name)
      .Add("Description", Description)
      .Add("Path", Path)
      .Add("Type", Type)
      .Add("AllowedExtensions", AllowedExtensions)
      .Text();
}

}  // namespace Zentravo::Kovra::Registration
