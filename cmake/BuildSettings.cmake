# Facts fixed when the program is built. They reach the code through one
# generated header, so no value below is written anywhere else.
set(KOVRA_VERSION "1.0.0" CACHE STRING "Informational version of the program")
set(KOVRA_PRODUCTION_ORIGINS "https://assinar.zentravo.pt"
    CACHE STRING "Web origins allowed to use the browser host (semicolon list)")
set(KOVRA_DEVELOPMENT_ORIGINS
    "https://assinar-dev.zentravo.pt;https://localhost:4200;https://127.0.0.1:4200"
    CACHE STRING "Web origins of the development deployments (semicolon list)")
# A packaging pipeline hands the published store ids over as environment variables of the
# same names; an explicit -D still wins, and a build without either has none.
set(KOVRA_CHROME_STORE_EXTENSION_ID "$ENV{KOVRA_CHROME_STORE_EXTENSION_ID}"
    CACHE STRING "Extension id in the Chrome store")
set(KOVRA_EDGE_STORE_EXTENSION_ID "$ENV{KOVRA_EDGE_STORE_EXTENSION_ID}"
    CACHE STRING "Extension id in the Edge store")
set(KOVRA_FIREFOX_EXTENSION_ID "kovra@zentravo.pt" CACHE STRING "Extension id of the Firefox add-on")
set(KOVRA_DEFAULT_SIGN_BASE_URL "https://assinar-dev.zentravo.pt"
    CACHE STRING "Signing server used by the sign command when nothing else names one")
set(KOVRA_WIX_UPGRADE_CODE "00E66E7D-F47F-4417-B30F-EB49C243E1F9" CACHE STRING "MSI upgrade code")
set(KOVRA_WIX_HELPER_EXE_GUID "7A117FC0-79C8-4600-B2B9-11CBEDC528A5"
    CACHE STRING "MSI component GUID of the executable")
set(KOVRA_WIX_CHROMIUM_MANIFEST_GUID "3E562067-60A8-449B-802C-B7EC26AF7F8B"
    CACHE STRING "MSI component GUID of the Chromium manifest")
set(KOVRA_WIX_FIREFOX_MANIFEST_GUID "02DC25C9-C6F1-4C0C-96AE-C00C4A04A7E6"
    CACHE STRING "MSI component GUID of the Firefox manifest")

# A semicolon list becomes the body of a C++ initializer list of string literals.
function(kovra_string_list out)
  set(items "")
  foreach(item IN LISTS ARGN)
    list(APPEND items "\"${item}\"")
  endforeach()
  list(JOIN items ", " joined)
  set(${out} "${joined}" PARENT_SCOPE)
endfunction()
kovra_string_list(KOVRA_PRODUCTION_ORIGINS_LIST ${KOVRA_PRODUCTION_ORIGINS})
kovra_string_list(KOVRA_DEVELOPMENT_ORIGINS_LIST ${KOVRA_DEVELOPMENT_ORIGINS})

set(KOVRA_GENERATED_DIR "${PROJECT_BINARY_DIR}/generated")
configure_file("${PROJECT_SOURCE_DIR}/cmake/build_settings.hpp.in"
               "${KOVRA_GENERATED_DIR}/kovra/build_settings.hpp" @ONLY)
# What includes "kovra/build_settings.hpp" links this.
add_library(kovra_build_settings INTERFACE)
target_include_directories(kovra_build_settings INTERFACE "${KOVRA_GENERATED_DIR}")
