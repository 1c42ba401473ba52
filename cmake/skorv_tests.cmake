# How the GoogleTest executables run under CTest.
#
# Each executable runs whole, split into a few shards (GoogleTest's own
# GTEST_TOTAL_SHARDS / GTEST_SHARD_INDEX), rather than one process per test
# case: most of a GPU test's time is the device and a window coming up, and a
# process keeps one device for all its cases. A failing case is still named in
# the log by GoogleTest's own output. Every shard writes a report under
# test-reports/ from which scripts/test counts the cases that ran.

set(SKORV_TEST_REPORT_DIR ${PROJECT_BINARY_DIR}/test-reports)

# skorv_add_gtest(TARGET [SHARDS N] [COST C] [LAUNCHER command...]) registers
# the executable's shards with CTest; LAUNCHER wraps each run (a virtual X
# server). Without SHARDS an executable gets one shard per three test sources.
# COST, a shard's rough seconds, lets CTest start the long shards first on a
# fresh build, before it has timings of its own.
function(skorv_add_gtest target)
  cmake_parse_arguments(ARG "" "SHARDS;COST" "LAUNCHER" ${ARGN})
  # The code under test keeps its build's optimisation; the tests' own code,
  # checks and fixtures, compiles at -O0: about a third faster than at -O1,
  # and in half the time under the sanitizers, which instrument it as fully.
  target_compile_options(${target} PRIVATE -O0)
  set(shards ${ARG_SHARDS})
  if(NOT shards)
    get_target_property(sources ${target} SOURCES)
    list(LENGTH sources count)
    math(EXPR shards "(${count} + 2) / 3")
  endif()
  math(EXPR last "${shards} - 1")
  foreach(i RANGE ${last})
    set(name ${target}/${i})
    add_test(NAME ${name} COMMAND ${ARG_LAUNCHER} $<TARGET_FILE:${target}>)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT
      "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${i};GTEST_OUTPUT=xml:${SKORV_TEST_REPORT_DIR}/${target}-${i}.xml;SKORV_TEST_OUT_DIR=${PROJECT_BINARY_DIR}/test-artefacts")
    if(ARG_COST)
      set_tests_properties(${name} PROPERTIES COST ${ARG_COST})
    endif()
  endforeach()
endfunction()
