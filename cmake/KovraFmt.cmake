# fmt from the system's headers, its implementation compiled here once, as a static library
# (cmake/fmt_implementation.cpp says why). Everything that formats links kovra_fmt.
find_package(fmt 9 REQUIRED)
add_library(kovra_fmt STATIC "${CMAKE_CURRENT_LIST_DIR}/fmt_implementation.cpp")
kovra_warnings(kovra_fmt)
target_include_directories(kovra_fmt SYSTEM PUBLIC
                           "$<TARGET_PROPERTY:fmt::fmt-header-only,INTERFACE_INCLUDE_DIRECTORIES>")
