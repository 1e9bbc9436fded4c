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

# Layering: only a library that links libgit2 itself may include its headers.
# Every other project library compiles with a folder of stand-in libgit2
# headers ahead of the system ones, each of them an #error, so that including
# <git2.h> or <git2/...>, directly or through another header, fails the build
# at the offending line.
set(GC_LIBGIT2_GUARD_DIR ${PROJECT_BINARY_DIR}/libgit2_guard)
file(GLOB_RECURSE gc_libgit2_headers RELATIVE ${LIBGIT2_INCLUDEDIR}
  ${LIBGIT2_INCLUDEDIR}/git2.h ${LIBGIT2_INCLUDEDIR}/git2/*.h)
if(NOT gc_libgit2_headers)
  message(FATAL_ERROR "no libgit2 headers found below ${LIBGIT2_INCLUDEDIR}")
endif()
foreach(header ${gc_libgit2_headers})
  file(CONFIGURE OUTPUT ${GC_LIBGIT2_GUARD_DIR}/${header} CONTENT
    "#error \"libgit2 is not a dependency of this target: <${header}> is for the repository library and the transports\"\n")
endforeach()

function(gc_forbid_libgit2 target)
  target_include_directories(${target} BEFORE PRIVATE ${GC_LIBGIT2_GUARD_DIR})
endfunction()

# Every listed source must exist: a missing file fails the configure.
function(gc_require_sources)
  foreach(src ${ARGN})
    if(NOT IS_ABSOLUTE ${src})
      set(src ${CMAKE_CURRENT_SOURCE_DIR}/${src})
    endif()
    if(NOT EXISTS ${src})
      message(FATAL_ERROR "missing source ${src}")
    endif()
  endforeach()
endfunction()

# gc_add_library(name SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# One static library per folder; its headers are included by folder name
# ("repository/snapshot.h", "url/url.h").
function(gc_add_library name)
  cmake_parse_arguments(ARG "" "INCLUDE_ROOT" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "library ${name} lists no sources")
  endif()
  gc_require_sources(${ARG_SOURCES})
  add_library(${name} STATIC ${ARG_SOURCES})
  if(NOT ARG_INCLUDE_ROOT)
    get_filename_component(ARG_INCLUDE_ROOT ${CMAKE_CURRENT_SOURCE_DIR} DIRECTORY)
  endif()
  target_include_directories(${name} PUBLIC ${ARG_INCLUDE_ROOT})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  if(NOT PkgConfig::LIBGIT2 IN_LIST ARG_PUBLIC_LIBS AND NOT PkgConfig::LIBGIT2 IN_LIST ARG_PRIVATE_LIBS)
    gc_forbid_libgit2(${name})
  endif()
  gc_project_target(${name})
endfunction()

# gc_add_test(name SOURCES ... LIBS ... [LABELS ...] [TIMEOUT seconds])
function(gc_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  gc_require_sources(${ARG_SOURCES})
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

# Every .cpp below the project's source folders belongs to a target: a file
# left out of every list fails the configure instead of silently not being
# built (or, for a test, not being run). The glob re-runs the configure step
# when a file appears.
function(gc_collect_sources dir out)
  set(sources ${${out}})
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(target_sources ${target} SOURCES)
    get_target_property(target_dir ${target} SOURCE_DIR)
    foreach(src ${target_sources})
      get_filename_component(src ${src} ABSOLUTE BASE_DIR ${target_dir})
      list(APPEND sources ${src})
    endforeach()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    gc_collect_sources(${subdir} sources)
  endforeach()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

function(gc_check_every_source_built)
  set(built "")
  gc_collect_sources(${PROJECT_SOURCE_DIR} built)
  get_property(subdirs DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY SUBDIRECTORIES)
  set(unbuilt "")
  foreach(subdir ${subdirs})
    file(GLOB_RECURSE present CONFIGURE_DEPENDS ${subdir}/*.cpp)
    foreach(src ${present})
      if(NOT src IN_LIST built)
        list(APPEND unbuilt ${src})
      endif()
    endforeach()
  endforeach()
  if(unbuilt)
    list(JOIN unbuilt "\n  " unbuilt)
    message(FATAL_ERROR "sources that no target lists:\n  ${unbuilt}")
  endif()
endfunction()
