# One library per folder of the pipeline, built from the folder's own sources (not its
# sub-folders, which are libraries of their own).
#   vd_add_library(<target> [DEPS <targets>...])
function(vd_add_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${target} STATIC ${sources} ${headers})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} Threads::Threads)
endfunction()

# One GoogleTest executable from the folder's sources that match PATTERN (default *.cpp);
# no target when none match.
#   vd_add_test(<target> [PATTERN <glob>] DEPS <targets>...)
# Natively every test case is its own ctest entry; a cross-built executable is one entry,
# run through CMAKE_CROSSCOMPILING_EMULATOR (wine).
function(vd_add_test target)
  cmake_parse_arguments(ARG "" "PATTERN" "DEPS" ${ARGN})
  if(NOT ARG_PATTERN)
    set(ARG_PATTERN "*.cpp")
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_PATTERN})
  if(NOT sources)
    return()
  endif()
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} vd_test_support ${VD_GTEST_LIBS})
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${target} COMMAND ${target})
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
