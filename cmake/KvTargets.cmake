# Helpers shared by every folder of the build.

# Warnings for our own code; third-party headers come in as SYSTEM includes.
add_library(kv_warnings INTERFACE)
target_compile_options(kv_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
  -Wcast-align -Woverloaded-virtual -Wimplicit-fallthrough -Werror)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC 12 misreports coroutine frames and std::optional members.
  target_compile_options(kv_warnings INTERFACE -Wno-maybe-uninitialized -Wno-mismatched-new-delete)
endif()

# KV_INSTRUMENTATION_LINK_OPTIONS: what a program must be linked with to take our
# instrumented objects (the installed package hands them on to its consumers).
set(KV_INSTRUMENTATION_LINK_OPTIONS "")
if(KV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  list(APPEND KV_INSTRUMENTATION_LINK_OPTIONS -fsanitize=address,undefined)
endif()

# A fuzz build gives every object coverage instrumentation, so that a fuzz target sees the
# library code it drives and not only its own file; only the fuzz programs link libFuzzer
# (and its main), in kv_fuzz below.
if(KV_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
  # Brings a sanitizer runtime with the coverage callbacks into every other program of the
  # build, also without KV_SANITIZE.
  add_link_options(-fsanitize=fuzzer-no-link)
  list(APPEND KV_INSTRUMENTATION_LINK_OPTIONS -fsanitize=fuzzer-no-link)
  if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 15)
    # clang 14 cannot emit the function sanitizer's data for coroutine functions that are
    # instrumented for coverage ("Cannot represent a difference across sections").
    add_compile_options(-fno-sanitize=function)
  endif()
endif()

# The include folders of a library target: the source tree and the generated headers in
# the build, the installed include folder (INCLUDES DESTINATION of its install) after.
set(KV_BUILD_INCLUDE_DIRS $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}> $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/generated>)

# kv_library(NAME DIR [DEPS ...]): a static library from every .cpp under DIR.
# A folder that holds only headers (or nothing yet) gives an INTERFACE library.
function(kv_library name dir)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${KV_BUILD_INCLUDE_DIRS})
    # Our warnings are for our sources only: they never reach the installed package.
    target_link_libraries(${name} PUBLIC ${ARGN} PRIVATE $<BUILD_INTERFACE:kv_warnings>)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${KV_BUILD_INCLUDE_DIRS})
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()

# kv_test_suite(NAME DIR [DEPS ...]): one GoogleTest program from every .cpp under DIR, with
# the support every test program has (tests/support): a private configuration folder, and
# TBB's workers joined at exit.
function(kv_test_suite name dir)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  if(NOT TARGET kv_test_support)
    find_package(TBB REQUIRED)
    add_library(kv_test_support OBJECT ${PROJECT_SOURCE_DIR}/tests/support/PrivateConfigHome.cpp
                                       ${PROJECT_SOURCE_DIR}/tests/support/JoinedWorkerPool.cpp)
    target_link_libraries(kv_test_support PUBLIC TBB::tbb PRIVATE kv_warnings)
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE kv_test_support ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main kv_warnings)
  target_compile_definitions(${name} PRIVATE KV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
endfunction()

# kv_bench(NAME SOURCE [DEPS ...]): a Google Benchmark program; ctest runs it once briefly
# so that a crash in a benchmark is caught, never to judge its figures.
function(kv_bench name src)
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE ${ARGN} benchmark::benchmark kv_warnings)
  if(KV_TESTS)
    add_test(NAME ${name}.smoke COMMAND ${name} --benchmark_min_time=0.001)
    set_tests_properties(${name}.smoke PROPERTIES LABELS bench)
  endif()
endfunction()

# kv_fuzz(NAME SOURCE [RUNS n] [DEPS ...]): a libFuzzer target; ctest replays its corpus
# folder fuzz/corpus/NAME (committed seeds, at least one file) and then runs a bounded
# number of new inputs (RUNS, 20000 by default; fewer for a target whose inputs are slow).
function(kv_fuzz name src)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "RUNS" "")
  if(NOT arg_RUNS)
    set(arg_RUNS 20000)
  endif()
  add_executable(${name} ${src})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${arg_UNPARSED_ARGUMENTS} kv_warnings)
  set(corpus ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
  set(work ${CMAKE_CURRENT_BINARY_DIR}/corpus-${name})
  if(KV_TESTS)
    add_test(NAME ${name}.fuzz
      COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
              $<TARGET_FILE:${name}> -runs=${arg_RUNS} -max_len=65536 -seed=1 ${work} ${corpus})
    set_tests_properties(${name}.fuzz PROPERTIES LABELS fuzz TIMEOUT 600
      FIXTURES_REQUIRED ${name}.dir)
    add_test(NAME ${name}.mkdir COMMAND ${CMAKE_COMMAND} -E make_directory ${work})
    set_tests_properties(${name}.mkdir PROPERTIES FIXTURES_SETUP ${name}.dir)
  endif()
endfunction()
