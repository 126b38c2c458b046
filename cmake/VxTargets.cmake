# Helpers every deliverable uses: tests, export lists, fuzzers, benchmarks.

if(VX_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VX_BUILD_FUZZERS needs clang (configure with CXX=clang++-14 CC=clang-14)")
  endif()
  # A sanitizer report ends the run: undefined behaviour must not print and pass.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  # Line tables are all a report shows (see the sanitizer builds).
  add_compile_options(-gline-tables-only)
  add_link_options(-fsanitize=address,undefined)
  set(VX_FUZZ_SECONDS 20 CACHE STRING "Seconds each fuzz target runs under CTest")
endif()

# Time budgets: each test gets a time-out by its labels. Tests labelled
# "slow" (servers, Xvfb, PulseAudio, interop clips, long stress) get the larger
# budget and start first, so they do not make the tail of a parallel run.
set(VX_TEST_TIMEOUT 120 CACHE STRING "Seconds a test may take unless labelled slow")
set(VX_SLOW_TEST_TIMEOUT 600 CACHE STRING "Seconds a test labelled slow may take")
set(VX_LSAN_SUPPRESSIONS ${CMAKE_CURRENT_LIST_DIR}/lsan.supp)

# Environment every test runs with in a sanitizer build: any report fails the
# test, leaks included, whoever runs CTest. Appended, so it overrides what a
# test sets for itself.
set(VX_SANITIZER_TEST_ENV)
if(VX_SANITIZE_ADDRESS OR VX_BUILD_FUZZERS)
  list(APPEND VX_SANITIZER_TEST_ENV
    "ASAN_OPTIONS=string_append::detect_leaks=1:halt_on_error=1:abort_on_error=1"
    "UBSAN_OPTIONS=string_append::halt_on_error=1:print_stacktrace=1"
    "LSAN_OPTIONS=set:suppressions=${VX_LSAN_SUPPRESSIONS}:print_suppressions=0")
endif()
if(VX_SANITIZE_THREAD)
  list(APPEND VX_SANITIZER_TEST_ENV "TSAN_OPTIONS=string_append::halt_on_error=1:second_deadlock_stack=1")
endif()

# The interpreter is not instrumented: Python tests that load sanitized
# modules or libraries ask for the compiler's sanitizer runtimes to be
# loaded first (SANITIZER_PRELOAD). Programs such a test starts inherit them.
set(VX_SANITIZER_PRELOAD)
if(VX_SANITIZE_ADDRESS)
  set(vx_runtimes libasan.so libubsan.so)
elseif(VX_SANITIZE_THREAD)
  set(vx_runtimes libtsan.so)
endif()
foreach(runtime ${vx_runtimes})
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  list(APPEND VX_SANITIZER_PRELOAD ${path})
endforeach()
list(JOIN VX_SANITIZER_PRELOAD ":" VX_SANITIZER_PRELOAD)

# vx_test_budget(<labels> <timeout-out> <cost-out>)
function(vx_test_budget labels timeout_out cost_out)
  if("slow" IN_LIST labels)
    set(${timeout_out} ${VX_SLOW_TEST_TIMEOUT} PARENT_SCOPE)
    set(${cost_out} 1000 PARENT_SCOPE)
  else()
    set(${timeout_out} ${VX_TEST_TIMEOUT} PARENT_SCOPE)
    set(${cost_out} 1 PARENT_SCOPE)
  endif()
endfunction()

# vx_group_targets(<group> targets...)
# Adds targets to a build group: each CI configuration builds only the group
# of the tests it runs (vx_add_check_targets makes one target per group).
function(vx_group_targets group)
  set_property(GLOBAL APPEND PROPERTY VX_GROUP_${group} ${ARGN})
  set_property(GLOBAL APPEND PROPERTY VX_GROUPS ${group})
endfunction()

# The group a test's programs join, by the test's labels.
function(vx_group_by_labels labels)
  if("concurrency" IN_LIST labels)
    vx_group_targets(vx_concurrency_checks ${ARGN})
  endif()
endfunction()

# Compiled once per build: it holds the checkout's paths, so it is the one
# object a fresh clone in another folder cannot take from the compiler cache.
set(VX_TEST_ENV_SOURCE ${CMAKE_BINARY_DIR}/vx_test_env.cc)
configure_file(${CMAKE_CURRENT_LIST_DIR}/vx_test_env.cc.in ${VX_TEST_ENV_SOURCE} @ONLY)
if(NOT VX_BUILD_FUZZERS)
  add_library(vx_test_env OBJECT ${VX_TEST_ENV_SOURCE})
endif()

# vx_add_test(<target> SOURCES ... [LIBS ...] [LABELS label...])
# A GoogleTest program whose cases CTest discovers one by one. Without LABELS
# its cases are labelled "unit"; "slow" goes beside any other label.
function(vx_add_test target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  if(VX_BUILD_FUZZERS)
    return()
  endif()
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} vx_test_env GTest::gmock GTest::gtest_main Threads::Threads)
  # The code under test comes optimized from its libraries; the test's own
  # sources (assertion macros mostly) compile in a fifth less time at -O1,
  # and in a sixth less again with line tables only (-g1), which is all a
  # failed assertion's stack shows. Given after the build type's -O2 -g,
  # they win.
  target_compile_options(${target} PRIVATE "$<$<NOT:$<CONFIG:Debug>>:-O1;-g1>")
  set(labels ${ARG_LABELS})
  if(NOT labels)
    set(labels unit)
  endif()
  vx_group_by_labels("${labels}" ${target})
  vx_test_budget("${labels}" timeout cost)
  # VX_SOURCE_DIR, VX_BINARY_DIR and VX_PYTHON come from vx_test_env. List-valued
  # properties do not survive test discovery, so they are set on the
  # discovered cases by a file CTest reads after the discovered list.
  # Cases are listed when CTest starts; one listing that times out ends the
  # whole run, and a sanitizer build's listing on a loaded machine can take
  # far beyond the default 5 s.
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 300
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    TEST_LIST ${target}_TESTS)
  set(props ${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake)
  file(WRITE ${props}
    "if(${target}_TESTS)\n"
    "  set_tests_properties(\${${target}_TESTS} PROPERTIES\n"
    "    LABELS [==[${labels}]==] TIMEOUT ${timeout} COST ${cost}\n"
    "    ENVIRONMENT_MODIFICATION [==[${VX_SANITIZER_TEST_ENV}]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props})
endfunction()

# vx_add_python_test(<name> SCRIPT <file> [ENV ...] [LABELS ...] [DEPENDS targets]
#                    [TIMEOUT seconds] [LEAK_SUPPRESSIONS file] [SANITIZER_PRELOAD])
# Runs a unittest file with Debian's interpreter. LEAK_SUPPRESSIONS lists
# leaks the test makes on purpose, added to the project's suppressions.
function(vx_add_python_test name)
  cmake_parse_arguments(ARG "SANITIZER_PRELOAD" "SCRIPT;TIMEOUT;LEAK_SUPPRESSIONS" "ENV;LABELS;DEPENDS" ${ARGN})
  if(VX_BUILD_FUZZERS)
    return()
  endif()
  vx_test_budget("${ARG_LABELS}" timeout cost)
  if(ARG_TIMEOUT)
    set(timeout ${ARG_TIMEOUT})
  elseif(NOT "slow" IN_LIST ARG_LABELS)
    set(timeout 300)
  endif()
  vx_group_by_labels("${ARG_LABELS}" ${ARG_DEPENDS})
  add_test(NAME ${name}
    COMMAND ${Python3_EXECUTABLE} -m unittest -v ${ARG_SCRIPT}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set(env_changes ${VX_SANITIZER_TEST_ENV})
  if(ARG_SANITIZER_PRELOAD AND VX_SANITIZER_PRELOAD)
    list(APPEND env_changes "LD_PRELOAD=set:${VX_SANITIZER_PRELOAD}")
  endif()
  if(ARG_LEAK_SUPPRESSIONS AND env_changes)
    get_filename_component(own ${ARG_LEAK_SUPPRESSIONS} ABSOLUTE)
    set(merged ${CMAKE_CURRENT_BINARY_DIR}/${name}.lsan.supp)
    file(READ ${VX_LSAN_SUPPRESSIONS} common)
    file(READ ${own} extra)
    file(CONFIGURE OUTPUT ${merged} CONTENT "${common}${extra}" @ONLY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VX_LSAN_SUPPRESSIONS} ${own})
    list(TRANSFORM env_changes REPLACE "^LSAN_OPTIONS=set:suppressions=[^:]*" "LSAN_OPTIONS=set:suppressions=${merged}")
  endif()
  if(VX_SANITIZE_ADDRESS)
    # Every object the interpreter allocates goes through malloc, so the leak
    # checker sees what our modules' natives hang on Python objects, and
    # nothing the interpreter still holds at exit counts as lost.
    list(APPEND env_changes "PYTHONMALLOC=set:malloc")
  endif()
  set_tests_properties(${name} PROPERTIES
    LABELS "python;${ARG_LABELS}"
    TIMEOUT ${timeout}
    COST ${cost}
    ENVIRONMENT "VX_SOURCE_DIR=${CMAKE_SOURCE_DIR};VX_BINARY_DIR=${CMAKE_BINARY_DIR};${ARG_ENV}"
    ENVIRONMENT_MODIFICATION "${env_changes}")
endfunction()

# vx_export_symbols(<target> SYMBOLS name...)
# A shared library or Python module exports exactly the names listed: hidden
# visibility, a version script and -Bsymbolic, so a library's own copy of the
# utility code is never interposed by another's. CTest checks the dynamic
# symbol table against the list.
function(vx_export_symbols target)
  cmake_parse_arguments(ARG "" "" "SYMBOLS" ${ARGN})
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports.map)
  set(body "{\n  global:\n")
  foreach(sym ${ARG_SYMBOLS})
    string(APPEND body "    ${sym};\n")
  endforeach()
  string(APPEND body "  local: *;\n};\n")
  file(WRITE ${script} "${body}")
  set_target_properties(${target} PROPERTIES LINK_DEPENDS ${script})
  target_link_options(${target} PRIVATE
    "LINKER:--version-script=${script}" "LINKER:-Bsymbolic")
  # A Python extension resolves the interpreter's names only when loaded;
  # under clang's sanitizers a library's runtime names come from the program.
  get_target_property(kind ${target} TYPE)
  if(NOT kind STREQUAL "MODULE_LIBRARY" AND NOT VX_BUILD_FUZZERS)
    target_link_options(${target} PRIVATE "LINKER:--no-undefined")
  endif()
  if(VX_BUILD_FUZZERS)
    return()
  endif()
  string(REPLACE ";" "," expected "${ARG_SYMBOLS}")
  add_test(NAME exports.${target}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/check_exports.py
            $<TARGET_FILE:${target}> "${expected}")
  set_tests_properties(exports.${target} PROPERTIES LABELS "exports")
endfunction()

# vx_add_fuzzer(<target> SOURCES ... [LIBS ...] [CORPUS dir])
# A libFuzzer program, built only in the fuzz configuration; CTest runs it
# for VX_FUZZ_SECONDS on its seed corpus, from a fixed seed so a CI run
# can be repeated.
function(vx_add_fuzzer target)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT VX_BUILD_FUZZERS)
    return()
  endif()
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  vx_group_targets(vx_fuzzers ${target})
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${target}.corpus)
  set(cmd $<TARGET_FILE:${target}> -seed=1 -max_total_time=${VX_FUZZ_SECONDS} -rss_limit_mb=2048 -print_final_stats=1 ${work})
  if(ARG_CORPUS)
    list(APPEND cmd ${ARG_CORPUS})
  endif()
  file(MAKE_DIRECTORY ${work})
  add_test(NAME fuzz.${target} COMMAND ${cmd})
  set_tests_properties(fuzz.${target} PROPERTIES LABELS "fuzz" TIMEOUT 600 COST 1000
    ENVIRONMENT_MODIFICATION "${VX_SANITIZER_TEST_ENV}")
endfunction()

# vx_add_benchmark(<target> SOURCES ... [LIBS ...])
# CTest runs each benchmark once, one iteration a case, so a benchmark that
# no longer runs fails; its figures are read by running it by hand.
function(vx_add_benchmark target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT VX_BUILD_BENCH OR VX_BUILD_FUZZERS)
    return()
  endif()
  find_package(benchmark REQUIRED)
  add_executable(${target} ${ARG_SOURCES})
  # vx_test_env: the roots that build-relative fixture paths resolve against.
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} vx_test_env benchmark::benchmark benchmark::benchmark_main
                        Threads::Threads)
  add_test(NAME bench.${target} COMMAND ${target} --benchmark_min_time=0)
  # A benchmark paced by media time runs one pass; a busy machine only makes
  # it slower, so it gets the longer bound.
  math(EXPR bench_timeout "${VX_TEST_TIMEOUT} * 3")
  set_tests_properties(bench.${target} PROPERTIES LABELS "bench" TIMEOUT ${bench_timeout})
endfunction()

# vx_unity_scope(<dir>): batches only libraries' hand-written sources:
# programs (test programs, tools, benchmarks: one to three sources each)
# and Python modules (whose interface code comes generated) compile file by
# file, and so do the libraries cmake/unity_separate.cmake names; a
# generated source and the sources it lists stay out of their library's
# batches.
include(${CMAKE_CURRENT_LIST_DIR}/unity_separate.cmake)
list(TRANSFORM VX_UNITY_SEPARATE PREPEND ${CMAKE_SOURCE_DIR}/)
function(vx_unity_scope dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(kind ${target} TYPE)
    if(kind STREQUAL "EXECUTABLE" OR kind STREQUAL "MODULE_LIBRARY" OR target IN_LIST VX_UNITY_SEPARATE_TARGETS)
      set_property(TARGET ${target} PROPERTY UNITY_BUILD OFF)
    elseif(NOT kind STREQUAL "INTERFACE_LIBRARY" AND NOT kind STREQUAL "UTILITY")
      get_target_property(sources ${target} SOURCES)
      get_target_property(target_dir ${target} SOURCE_DIR)
      foreach(source ${sources})
        if(source MATCHES "^\\$<")
          continue()
        endif()
        get_filename_component(path ${source} ABSOLUTE BASE_DIR ${target_dir})
        get_source_file_property(generated ${path} TARGET_DIRECTORY ${target} GENERATED)
        if(generated OR path IN_LIST VX_UNITY_SEPARATE)
          set_source_files_properties(${path} TARGET_DIRECTORY ${target}
            PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
      endforeach()
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    vx_unity_scope(${subdir})
  endforeach()
endfunction()

# vx_add_check_targets(): after every directory is added, one target per
# build group, so a sanitizer run builds just what it executes:
# vx_concurrency_checks (tests labelled concurrency) and vx_fuzzers.
function(vx_add_check_targets)
  if(CMAKE_UNITY_BUILD)
    vx_unity_scope(${CMAKE_SOURCE_DIR})
  endif()
  get_property(groups GLOBAL PROPERTY VX_GROUPS)
  list(APPEND groups vx_concurrency_checks vx_fuzzers)
  list(REMOVE_DUPLICATES groups)
  foreach(group ${groups})
    get_property(members GLOBAL PROPERTY VX_GROUP_${group})
    add_custom_target(${group})
    if(members)
      list(REMOVE_DUPLICATES members)
      add_dependencies(${group} ${members})
    endif()
  endforeach()
endfunction()
