# One library per folder: every .cpp beside the CMakeLists is a source, every
# .cpp under tests/ goes into one GoogleTest executable for that library.
# Headers are included from lib/ ("sim/road_spine.h"). TEST_RUN passes
# SHARDS / COST on to skorv_add_gtest.
function(skorv_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS;TEST_RUN" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/lib ${PROJECT_SOURCE_DIR}/app)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/lib ${PROJECT_SOURCE_DIR}/app)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(tests)
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_DEPS} GTest::gtest GTest::gtest_main)
    target_compile_definitions(${name}_tests PRIVATE
      SKORV_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
      SKORV_TEST_OUT_DIR="${PROJECT_BINARY_DIR}/test-artefacts")
    skorv_add_gtest(${name}_tests ${ARG_TEST_RUN})
  endif()
endfunction()

# skorv_balance_unity_batches(DIR) evens out the unity batches of every target
# under DIR, once all of them exist: a target's sources go into as few batches
# as CMAKE_UNITY_BUILD_BATCH_SIZE allows, of nearly equal size (24 sources
# make two of 12, not 16 and 8). The batches and the headers they parse stay
# as many, but no batch is left far longer than the rest to hold up the end
# of a build on two cores.
function(skorv_balance_unity_batches dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(sources ${t} SOURCES)
    get_target_property(source_dir ${t} SOURCE_DIR)
    set(count 0)
    foreach(s IN LISTS sources)
      if(NOT s MATCHES "\\.cpp$")
        continue()
      endif()
      if(NOT IS_ABSOLUTE ${s})
        set(s ${source_dir}/${s})
      endif()
      get_source_file_property(alone ${s} TARGET_DIRECTORY ${t} SKIP_UNITY_BUILD_INCLUSION)
      if(NOT alone)
        math(EXPR count "${count} + 1")
      endif()
    endforeach()
    if(count GREATER 0)
      math(EXPR batches "(${count} + ${CMAKE_UNITY_BUILD_BATCH_SIZE} - 1) / ${CMAKE_UNITY_BUILD_BATCH_SIZE}")
      math(EXPR size "(${count} + ${batches} - 1) / ${batches}")
      set_target_properties(${t} PROPERTIES UNITY_BUILD_BATCH_SIZE ${size})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(d IN LISTS subdirs)
    skorv_balance_unity_batches(${d})
  endforeach()
endfunction()
