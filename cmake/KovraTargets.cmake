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

# kovra_library(NAME <target> [DEPS <targets>...])
# Sources are the .cpp files of the calling folder and of its detail/ subfolder; a folder
# without any yet is header-only.
function(kovra_library)
  cmake_parse_arguments(ARG "" "NAME" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/detail/*.cpp")
  if(sources)
    add_library(${ARG_NAME} STATIC ${sources})
    kovra_warnings(${ARG_NAME})
    target_include_directories(${ARG_NAME} PUBLIC "${CMAKE_SOURCE_DIR}" "${KOVRA_GENERATED_DIR}")
    target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS})
  else()
    add_library(${ARG_NAME} INTERFACE)
    target_include_directories(${ARG_NAME} INTERFACE "${CMAKE_SOURCE_DIR}" "${KOVRA_GENERATED_DIR}")
    target_link_libraries(${ARG_NAME} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# kovra_test(NAME <target> [DEPS <targets>...] [RECURSE] [NEEDS_PROGRAM] [RESOURCE_LOCK <name>])
# Every *_test.cpp of the calling folder (with RECURSE, of its subfolders too) goes into one
# test executable. NEEDS_PROGRAM gives
# the tests the built program's path in KOVRA_TEST_BINARY (and makes them wait for it);
# tests that share a RESOURCE_LOCK never run at the same time.
function(kovra_test)
  cmake_parse_arguments(ARG "RECURSE;NEEDS_PROGRAM" "NAME;RESOURCE_LOCK" "DEPS" ${ARGN})
  if(ARG_RECURSE)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
  else()
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
  endif()
  if(NOT sources)
    return()
  endif()
  add_executable(${ARG_NAME} ${sources})
  kovra_warnings(${ARG_NAME})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  set(properties "")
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
