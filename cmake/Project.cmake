# Shared build settings: dependencies, warnings, sanitizers and test helpers.

option(GC_BUILD_BENCH "Build the benchmark programs" ON)
option(GC_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(GC_FUZZ "Build the libFuzzer harnesses (clang only)" OFF)

find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBGIT2 REQUIRED IMPORTED_TARGET libgit2)
pkg_check_modules(LIBSSH REQUIRED IMPORTED_TARGET libssh)
pkg_check_modules(LIBCURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(LIBIDN2 REQUIRED IMPORTED_TARGET libidn2)
find_package(OpenSSL REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(Qt5 5.15 REQUIRED COMPONENTS Gui)
find_package(KF5SyntaxHighlighting REQUIRED)
find_package(GTest REQUIRED)
if(GC_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

if(GC_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The fuzzing build: every library gets coverage instrumentation and the
# sanitizers; only the harness executables link libFuzzer's driver (see
# fuzz/CMakeLists.txt). libstdc++ 12 offers <expected> only to a compiler that
# announces C++20 concepts in full; clang 16 implements what it needs but
# announces less.
if(GC_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "GC_FUZZ needs clang (the fuzz preset selects clang++-16)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer)
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-D__cpp_concepts=202002L>
    $<$<COMPILE_LANGUAGE:CXX>:-Wno-builtin-macro-redefined>
    $<$<COMPILE_LANGUAGE:CXX>:-Wno-macro-redefined>)
  add_link_options(-fsanitize=fuzzer-no-link,address,undefined)
endif()

# Warnings are errors for the project's own code (not for third-party headers,
# which are included as system headers). -Wrestrict is off: g++ 12 reports
# false positives for std::string concatenation at -O2 (GCC bug 105329).
function(gc_project_target target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-missing-field-initializers
    $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)
endfunction()

# gc_add_library(name SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# One static library per folder; its headers are included by folder name
# ("repository/snapshot.h", "url/url.h").
# A target listing a source that does not exist (yet) is left out with a
# warning instead of failing the whole configure step: several people work in
# one tree, and one folder's half-written list must not block the others.
function(gc_sources_exist out)
  set(ok TRUE)
  foreach(src ${ARGN})
    if(NOT IS_ABSOLUTE ${src})
      set(src ${CMAKE_CURRENT_SOURCE_DIR}/${src})
    endif()
    if(NOT EXISTS ${src})
      message(WARNING "missing source ${src}; target left out")
      set(ok FALSE)
    endif()
  endforeach()
  set(${out} ${ok} PARENT_SCOPE)
endfunction()

function(gc_add_library name)
  cmake_parse_arguments(ARG "" "INCLUDE_ROOT" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  gc_sources_exist(ok ${ARG_SOURCES})
  if(NOT ok OR NOT ARG_SOURCES)
    return()
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  if(NOT ARG_INCLUDE_ROOT)
    get_filename_component(ARG_INCLUDE_ROOT ${CMAKE_CURRENT_SOURCE_DIR} DIRECTORY)
  endif()
  target_include_directories(${name} PUBLIC ${ARG_INCLUDE_ROOT})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  gc_project_target(${name})
endfunction()

# gc_add_test(name SOURCES ... LIBS ... [LABELS ...] [TIMEOUT seconds])
function(gc_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  gc_sources_exist(ok ${ARG_SOURCES})
  if(NOT ok)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gc_project_target(${name})
  include(GoogleTest)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # The binary directory reaches tests that start the program itself.
  set(props TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "GC_BINARY_DIR=${PROJECT_BINARY_DIR}")
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  # Tests labelled "asan" (parsers and transports) also run in the sanitizer
  # build; the asan_tests target builds just those.
  if("asan" IN_LIST ARG_LABELS)
    set_property(GLOBAL APPEND PROPERTY GC_ASAN_TESTS ${name})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# Adds every listed subfolder that already has a CMakeLists.txt.
# The glob makes the build re-run the configure step when such a file appears.
function(gc_add_subdirectories)
  foreach(dir ${ARGN})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    if(found)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
