#include "app/registration/chromium_host_manifest.hpp"

#include "core/runtime/record_text.hpp"

namespace Zentravo::Kovra::Registration {

std::string ChromiumHostManifest::ToString() const {
  return Core::Runtime::RecordText("ChromiumHostManifest")
      .Add("Name", Name)
      .Add("Description", Description)
      .Add("Path", Path)
      .Add("Type", Type)
      .Add("AllowedOrigins", AllowedOrigins)
      .Text();
}

}  // namespace Zentravo::Kovra::Registration
