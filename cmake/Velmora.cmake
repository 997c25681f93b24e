# Helpers shared by every area's CMakeLists.txt.

# velmora_area(<target> DEPS <targets...>)
# A static library from every .cpp in the calling folder (recursively).
# Headers are included by their path from the repository root: "gfx32/Gfx32.h".
function(velmora_area target)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    # Headers only so far.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${A_DEPS})
    return()
  endif()
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${A_DEPS})
  if(VELMORA_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
endfunction()

# velmora_run_time_paths(<target>)
# Test and benchmark programs find the source tree and their build folder at
# run time (tests/support/TestPaths.h, put in front of every source), not
# through compile definitions: absolute paths compiled in would make every
# object differ between two checkouts and defeat the compiler cache.
function(velmora_run_time_paths target)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE -include tests/support/TestPaths.h)
endfunction()

# velmora_tests(<name> LIBS <targets...> [SHARDS <n>] [CORPORA <suite>=<TestSuite>...]
#               [THREADED <files...>])
# One GoogleTest binary, test_<name>, from every .cpp in the calling folder,
# registered with CTest as the test <name>. Tests find the corpora through
# VELMORA_CORPORA and small fixtures through VELMORA_TEST_DATA.
# SHARDS splits the tests outside the corpora into n CTest tests,
# <name>_1of<n> and on, through GoogleTest's sharding (each takes every n-th
# test), so that a large binary runs on several cores at once.
# Each CORPORA pair names a conformance suite (a folder of tests/corpora) and
# the GoogleTest suite whose tests read it; <suite>=<TestSuite>/<n> runs that
# suite's tests as n CTest tests, <name>_corpus_<suite>_1of<n> and on. Those tests run as their own CTest
# test, <name>_corpus_<suite>, and not in <name>: a missing suite folder makes
# them exit with code 77 (VELMORA_CORPUS_SKIP_CODE), which CTest reports as
# skipped; a filter that selects no test fails.
# A test that skips for a missing peer tool or suite (tests/support/PeerTool.h)
# makes its program exit with VELMORA_SKIP_CODE (77) once every other test
# passed, so CTest reports the entry as skipped, never as passed; with CI set
# the missing peer fails the test instead.
# THREADED names the folder's files that the ThreadSanitizer build needs (the
# threaded tests scripts/tsan.sh runs, with the program's main and whatever
# they call): in that build the program is made of those alone, so that it
# does not compile every other test a second time.
function(velmora_tests name)
  cmake_parse_arguments(A "" "SHARDS" "LIBS;CORPORA;THREADED" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(VELMORA_TSAN AND A_THREADED)
    list(TRANSFORM A_THREADED PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE srcs)
  endif()
  if(NOT srcs)
    return()
  endif()
  add_executable(test_${name} ${srcs})
  target_link_libraries(test_${name} PRIVATE ${A_LIBS} velmora_testsupport GTest::gtest GTest::gmock Threads::Threads)
  velmora_run_time_paths(test_${name})
  if(VELMORA_SANITIZE)
    # The tests' own code is compiled without optimisation in the checking
    # build: it compiles in well under half the time (most of a clean
    # build's time is the tests), runs a few per cent slower (the libraries
    # under test keep -O1), and the sanitizers see every access, where -O1
    # folded away uses of locals after their scope.
    target_compile_options(test_${name} PRIVATE -O0)
  endif()
  if(VELMORA_UNITY)
    set_target_properties(test_${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
  set(env "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;VELMORA_SKIP_CODE=77")
  if(VELMORA_TSAN)
    # A reported race fails the test; the suppressions cover only races
    # inside system libraries.
    list(APPEND env "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${PROJECT_SOURCE_DIR}/tests/tsan.supp")
  endif()
  set(suites "")
  set(filters "")
  set(splits "")
  foreach(pair IN LISTS A_CORPORA)
    if(NOT pair MATCHES "^([^=]+)=([A-Za-z0-9_]+)(/([0-9]+))?$")
      message(FATAL_ERROR "velmora_tests(${name}): CORPORA takes <suite>=<TestSuite>[/<n>], not '${pair}'")
    endif()
    list(APPEND suites ${CMAKE_MATCH_1})
    list(APPEND filters ${CMAKE_MATCH_2}.*)
    if(CMAKE_MATCH_4)
      list(APPEND splits ${CMAKE_MATCH_4})
    else()
      list(APPEND splits 1)
    endif()
  endforeach()
  set(filter "")
  if(filters)
    list(JOIN filters ":" excluded)
    set(filter --gtest_filter=-${excluded})
  endif()
  if(A_SHARDS AND A_SHARDS GREATER 1)
    math(EXPR last "${A_SHARDS} - 1")
    foreach(i RANGE ${last})
      math(EXPR n "${i} + 1")
      add_test(NAME ${name}_${n}of${A_SHARDS} COMMAND test_${name} --gtest_brief=1 ${filter})
      set_tests_properties(${name}_${n}of${A_SHARDS} PROPERTIES
        ENVIRONMENT "${env};GTEST_TOTAL_SHARDS=${A_SHARDS};GTEST_SHARD_INDEX=${i}"
        SKIP_RETURN_CODE 77 TIMEOUT 1200)
    endforeach()
  else()
    add_test(NAME ${name} COMMAND test_${name} --gtest_brief=1 ${filter})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" SKIP_RETURN_CODE 77 TIMEOUT 1200)
  endif()
  foreach(suite suite_filter split IN ZIP_LISTS suites filters splits)
    if(split GREATER 1)
      math(EXPR last "${split} - 1")
      foreach(i RANGE ${last})
        math(EXPR n "${i} + 1")
        set(test ${name}_corpus_${suite}_${n}of${split})
        add_test(NAME ${test} COMMAND test_${name} --gtest_brief=1 --gtest_filter=${suite_filter})
        set_tests_properties(${test} PROPERTIES
          ENVIRONMENT "${env};VELMORA_CORPUS_SKIP_CODE=77;GTEST_TOTAL_SHARDS=${split};GTEST_SHARD_INDEX=${i}"
          SKIP_RETURN_CODE 77
          TIMEOUT 1200)
      endforeach()
    else()
      add_test(NAME ${name}_corpus_${suite} COMMAND test_${name} --gtest_brief=1 --gtest_filter=${suite_filter})
      set_tests_properties(${name}_corpus_${suite} PROPERTIES
        ENVIRONMENT "${env};VELMORA_CORPUS_SKIP_CODE=77"
        SKIP_RETURN_CODE 77
        FAIL_REGULAR_EXPRESSION "\\] 0 tests from"
        TIMEOUT 1200)
    endif()
  endforeach()
endfunction()

# velmora_bench(<name> LIBS <targets...>)
# One Google Benchmark program, bench_<name>, from every .cpp in the calling folder.
function(velmora_bench name)
  cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(bench_${name} ${srcs})
  target_link_libraries(bench_${name} PRIVATE ${A_LIBS} benchmark::benchmark Threads::Threads)
  velmora_run_time_paths(bench_${name})
  if(VELMORA_SANITIZE)
    # The checking build compiles the benchmarks only so that they keep
    # building; they are timed in an optimised build. Their own code is
    # compiled plainly here, which costs less than half; the libraries they
    # link keep their checks.
    target_compile_options(bench_${name} PRIVATE -O0 -g0 -fno-sanitize=all)
  endif()
endfunction()

# velmora_fuzz(<name> LIBS <targets...>)
# One fuzz target from <name>.cpp in the calling folder: in the fuzzing build
# a libFuzzer program, fuzz_<name>; in the sanitizer build one entry of the
# program fuzz_replay, which holds every target behind a driver that plays
# files (one program linked once, not one for each target), run as the test
# fuzz_replay_<name> over the generated seeds fuzz/seeds.tsv names for it.
# Each target's entry points are renamed for it in that program;
# velmora_fuzz_replay_table writes the table the driver finds them in.
function(velmora_fuzz name)
  cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
  set(source ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp)
  if(VELMORA_FUZZ)
    add_executable(fuzz_${name} ${source})
    target_link_libraries(fuzz_${name} PRIVATE ${A_LIBS})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzz_all fuzz_${name})
  else()
    target_sources(fuzz_replay PRIVATE ${source})
    set_source_files_properties(${source} TARGET_DIRECTORY fuzz_replay PROPERTIES COMPILE_DEFINITIONS
      "LLVMFuzzerTestOneInput=VelmoraFuzz_${name}_TestOneInput;LLVMFuzzerInitialize=VelmoraFuzz_${name}_Initialize")
    target_link_libraries(fuzz_replay PRIVATE ${A_LIBS})
    set_property(GLOBAL APPEND PROPERTY VELMORA_FUZZ_TARGETS ${name})
    # The generated seed folders that fuzz/seeds.tsv names for the target
    # (the corpora's files are read by the conformance tests).
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/fuzz/seeds.tsv)
    file(STRINGS ${PROJECT_SOURCE_DIR}/fuzz/seeds.tsv row REGEX "^${name}\t")
    string(REGEX MATCHALL "fuzz/seeds/[A-Za-z0-9_]+" dirs "${row}")
    set(seeds "")
    foreach(dir IN LISTS dirs)
      if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${dir})
        list(APPEND seeds ${PROJECT_SOURCE_DIR}/${dir})
      endif()
    endforeach()
    if(seeds)
      add_test(NAME fuzz_replay_${name} COMMAND fuzz_replay ${name} ${seeds})
      set_tests_properties(fuzz_replay_${name} PROPERTIES TIMEOUT 1200 ENVIRONMENT
        "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
    endif()
  endif()
endfunction()

# velmora_fuzz_replay_table()
# After every velmora_fuzz of the sanitizer build: the table of targets
# fuzz_replay chooses from by name, with each one's renamed entry points (an
# initialisation a target does not have is a weak null).
function(velmora_fuzz_replay_table)
  get_property(names GLOBAL PROPERTY VELMORA_FUZZ_TARGETS)
  set(declarations "")
  set(rows "")
  foreach(name IN LISTS names)
    string(APPEND declarations "extern \"C\" int VelmoraFuzz_${name}_TestOneInput(const uint8_t*, size_t);\n"
      "extern \"C\" __attribute__((weak)) int VelmoraFuzz_${name}_Initialize(int*, char***);\n")
    string(APPEND rows "    {\"${name}\", VelmoraFuzz_${name}_TestOneInput, VelmoraFuzz_${name}_Initialize},\n")
  endforeach()
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/fuzz/ReplayTargets.cpp CONTENT
"// Written by CMake: the fuzz targets fuzz_replay holds.
#include \"fuzz/ReplayTargets.h\"

${declarations}
const FuzzTarget kFuzzTargets[] = {
${rows}};
const size_t kFuzzTargetCount = sizeof kFuzzTargets / sizeof kFuzzTargets[0];
" @ONLY)
  target_sources(fuzz_replay PRIVATE ${PROJECT_BINARY_DIR}/fuzz/ReplayTargets.cpp)
endfunction()
