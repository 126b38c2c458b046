# Helpers every deliverable uses: tests, export lists, fuzzers, benchmarks.

if(VX_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VX_BUILD_FUZZERS needs clang (configure with CXX=clang++-14 CC=clang-14)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  set(VX_FUZZ_SECONDS 20 CACHE STRING "Seconds each fuzz target runs under CTest")
endif()

set(VX_TEST_ENV_SOURCE ${CMAKE_BINARY_DIR}/vx_test_env.cc)
configure_file(${CMAKE_CURRENT_LIST_DIR}/vx_test_env.cc.in ${VX_TEST_ENV_SOURCE} @ONLY)

# vx_add_test(<target> SOURCES ... [LIBS ...] [LABELS label])
# A GoogleTest program whose cases CTest discovers one by one.
function(vx_add_test target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  if(VX_BUILD_FUZZERS)
    return()
  endif()
  add_executable(${target} ${ARG_SOURCES} ${VX_TEST_ENV_SOURCE})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  # One label per program: a list-valued property does not survive test
  # discovery either.
  list(LENGTH ARG_LABELS label_count)
  if(label_count GREATER 1)
    message(FATAL_ERROR "vx_add_test(${target}): give at most one label")
  elseif(label_count EQUAL 1)
    set(labels ${ARG_LABELS})
  else()
    set(labels unit)
  endif()
  # VX_SOURCE_DIR, VX_BINARY_DIR and VX_PYTHON come from VX_TEST_ENV_SOURCE:
  # a list-valued ENVIRONMENT does not survive test discovery.
  if(labels STREQUAL "concurrency")
    set_property(GLOBAL APPEND PROPERTY VX_CONCURRENCY_TARGETS ${target})
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES LABELS "${labels}")
endfunction()

# vx_add_python_test(<name> SCRIPT <file> [ENV ...] [LABELS ...] [DEPENDS targets])
# Runs a unittest file with Debian's interpreter.
function(vx_add_python_test name)
  cmake_parse_arguments(ARG "" "SCRIPT;TIMEOUT" "ENV;LABELS;DEPENDS" ${ARGN})
  if(VX_BUILD_FUZZERS)
    return()
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  if("concurrency" IN_LIST ARG_LABELS)
    set_property(GLOBAL APPEND PROPERTY VX_CONCURRENCY_TARGETS ${ARG_DEPENDS})
  endif()
  add_test(NAME ${name}
    COMMAND ${Python3_EXECUTABLE} -m unittest -v ${ARG_SCRIPT}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(${name} PROPERTIES
    LABELS "python;${ARG_LABELS}"
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "VX_SOURCE_DIR=${CMAKE_SOURCE_DIR};VX_BINARY_DIR=${CMAKE_BINARY_DIR};${ARG_ENV}")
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
  # A Python extension resolves the interpreter's names only when loaded.
  get_target_property(kind ${target} TYPE)
  if(NOT kind STREQUAL "MODULE_LIBRARY")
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
# for VX_FUZZ_SECONDS on its seed corpus.
function(vx_add_fuzzer target)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT VX_BUILD_FUZZERS)
    return()
  endif()
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY VX_FUZZ_TARGETS ${target})
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${target}.corpus)
  set(cmd $<TARGET_FILE:${target}> -max_total_time=${VX_FUZZ_SECONDS} -rss_limit_mb=2048 -print_final_stats=1 ${work})
  if(ARG_CORPUS)
    list(APPEND cmd ${ARG_CORPUS})
  endif()
  file(MAKE_DIRECTORY ${work})
  add_test(NAME fuzz.${target} COMMAND ${cmd})
  set_tests_properties(fuzz.${target} PROPERTIES LABELS "fuzz" TIMEOUT 600)
endfunction()

# vx_add_benchmark(<target> SOURCES ... [LIBS ...])
function(vx_add_benchmark target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT VX_BUILD_BENCH OR VX_BUILD_FUZZERS)
    return()
  endif()
  find_package(benchmark REQUIRED)
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main Threads::Threads)
endfunction()

# vx_add_check_targets(): after every directory is added, one target per
# sanitizer run builds just what that run executes.
function(vx_add_check_targets)
  get_property(concurrency GLOBAL PROPERTY VX_CONCURRENCY_TARGETS)
  get_property(fuzz GLOBAL PROPERTY VX_FUZZ_TARGETS)
  add_custom_target(vx_concurrency_checks)
  if(concurrency)
    add_dependencies(vx_concurrency_checks ${concurrency})
  endif()
  add_custom_target(vx_fuzzers)
  if(fuzz)
    add_dependencies(vx_fuzzers ${fuzz})
  endif()
endfunction()
