# One static library per source folder, one GoogleTest executable per test folder.

set(KOVRA_WARNINGS -Wall -Wextra -Wpedantic -Werror -Wshadow -Wconversion -Wno-sign-conversion
    -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual)
# g++ 12 reports impossible overlaps inside std::string's own inlined copies at -O2 and above
# (a known false positive of that release); the warning says nothing about our code there.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND KOVRA_WARNINGS -Wno-restrict)
endif()

if(KOVRA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
  # The instrumentation makes g++ 12 see uninitialised uses inside the standard library's
  # stop_source that cannot happen; the ordinary builds keep the warning.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND KOVRA_WARNINGS -Wno-maybe-uninitialized)
  endif()
endif()

function(kovra_warnings target)
  target_compile_options(${target} PRIVATE ${KOVRA_WARNINGS})
endfunction()

# Each target sees the headers of what it links and nothing more, so the layering of the
# folders holds by construction. A library's public headers (those of its folder, or of its
# whole tree with RECURSE, but never those in a detail/ folder) are staged as symbolic links,
# under their paths from the project's root, in an include root of that library alone; the
# root is PUBLIC on the library, so "core/runtime/text.hpp" is found exactly by the targets
# that link core/runtime. Headers in detail/ are the library's internals: its own files
# include them by their relative path ("detail/pkcs12_info.hpp"), and the tests of the
# library link <library>_internals to include them as "core/certificates/detail/...".

# kovra_stage_headers(<target> <PUBLIC|PRIVATE|INTERFACE> <folder> [RECURSE])
# Gives <target> an include root holding the public headers of <folder>; none when it has none.
function(kovra_stage_headers target scope folder)
  cmake_parse_arguments(ARG "RECURSE" "" "" ${ARGN})
  set(glob GLOB)
  if(ARG_RECURSE)
    set(glob GLOB_RECURSE)
  endif()
  file(${glob} headers CONFIGURE_DEPENDS RELATIVE "${PROJECT_SOURCE_DIR}" "${folder}/*.hpp" "${folder}/*.h")
  list(FILTER headers EXCLUDE REGEX "(^|/)detail/")
  # Made afresh at every configure, so that a header moved or removed leaves no link behind.
  set(root "${PROJECT_BINARY_DIR}/include/${target}")
  file(REMOVE_RECURSE "${root}")
  if(NOT headers)
    return()
  endif()
  foreach(header IN LISTS headers)
    get_filename_component(parent "${root}/${header}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${header}" "${root}/${header}" SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} "${root}")
endfunction()

# kovra_library(NAME <target> [DEPS <targets>...] [PRIVATE_DEPS <targets>...])
# Sources are the .cpp files of the calling folder and of its detail/ subfolder; a folder
# without any yet is header-only. DEPS are the libraries its public headers build on.
function(kovra_library)
  cmake_parse_arguments(ARG "" "NAME" "DEPS;PRIVATE_DEPS" ${ARGN})
  set(folder "${CMAKE_CURRENT_SOURCE_DIR}")
  file(GLOB sources CONFIGURE_DEPENDS "${folder}/*.cpp" "${folder}/detail/*.cpp")
  if(sources)
    add_library(${ARG_NAME} STATIC ${sources})
    kovra_warnings(${ARG_NAME})
    kovra_stage_headers(${ARG_NAME} PUBLIC "${folder}")
    target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  else()
    add_library(${ARG_NAME} INTERFACE)
    kovra_stage_headers(${ARG_NAME} INTERFACE "${folder}")
    target_link_libraries(${ARG_NAME} INTERFACE ${ARG_DEPS} ${ARG_PRIVATE_DEPS})
  endif()
  if(IS_DIRECTORY "${folder}/detail")
    set(root "${PROJECT_BINARY_DIR}/include/${ARG_NAME}_internals")
    file(RELATIVE_PATH detail "${PROJECT_SOURCE_DIR}" "${folder}/detail")
    file(REMOVE_RECURSE "${root}")
    get_filename_component(parent "${root}/${detail}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    file(CREATE_LINK "${folder}/detail" "${root}/${detail}" SYMBOLIC)
    add_library(${ARG_NAME}_internals INTERFACE)
    target_include_directories(${ARG_NAME}_internals INTERFACE "${root}")
    target_link_libraries(${ARG_NAME}_internals INTERFACE ${ARG_NAME})
  endif()
endfunction()

# kovra_test(NAME <target> [DEPS <targets>...] [RECURSE] [LABEL <label>] [NEEDS_PROGRAM]
#            [RESOURCE_LOCK <name>])
# Every *_test.cpp of the calling folder (with RECURSE, of its subfolders too) goes into one
# test executable. Its tests carry the ctest LABEL: unit (the default: no display, no
# browser, no built program), e2e (they drive the built program) or desktop (real dialogs
# and a real browser under Xvfb). NEEDS_PROGRAM gives the tests the built program's path in
# KOVRA_TEST_BINARY (and makes them wait for it); tests that share a RESOURCE_LOCK never run
# at the same time.
function(kovra_test)
  cmake_parse_arguments(ARG "RECURSE;NEEDS_PROGRAM" "NAME;LABEL;RESOURCE_LOCK" "DEPS" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  set(glob GLOB)
  set(recurse "")
  if(ARG_RECURSE)
    set(glob GLOB_RECURSE)
    set(recurse RECURSE)
  endif()
  file(${glob} sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(${ARG_NAME} ${sources})
  kovra_warnings(${ARG_NAME})
  # The folder's own helpers, such as "tests/app/scoped_environment.hpp".
  kovra_stage_headers(${ARG_NAME} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}" ${recurse})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  set(properties LABELS "${ARG_LABEL}")
  if(ARG_NEEDS_PROGRAM)
    add_dependencies(${ARG_NAME} zentravo-kovra)
    list(APPEND properties ENVIRONMENT "KOVRA_TEST_BINARY=$<TARGET_FILE:zentravo-kovra>")
  endif()
  if(ARG_RESOURCE_LOCK)
    list(APPEND properties RESOURCE_LOCK "${ARG_RESOURCE_LOCK}")
  endif()
  include(GoogleTest)
  # Parameterised cases keep their index or generated name, not a dump of their value.
  gtest_discover_tests(${ARG_NAME} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES ${properties})
endfunction()
