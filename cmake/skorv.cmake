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
