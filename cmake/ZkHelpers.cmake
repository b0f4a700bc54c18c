# Build helpers shared by every folder of the tree.

# The engine as a whole: every subsystem library, for the runner and end-to-end tests.
add_library(zk_engine INTERFACE)

# The test programs are linked with lld where it is installed: each carries a
# large part of the engine with its debug information, and lld links them in
# about half the time of the default linker.
find_program(ZK_LLD ld.lld)

# zk_link_archives(<target> <name>...)
# Links the system libraries lib<name>.a into <target> (publicly), each listed
# before the ones it calls, instead of their shared objects. Every shared
# object the program names enters the process-wide symbol scope, which each
# library loaded later (the graphics driver at start-up, with its thousands of
# symbols) searches before its own, and costs a file to map before main.
function(zk_link_archives target)
  foreach(name IN LISTS ARGN)
    find_library(ZK_ARCHIVE_${name} NAMES lib${name}.a REQUIRED)
    target_link_libraries(${target} PUBLIC ${ZK_ARCHIVE_${name}})
  endforeach()
endfunction()

# zk_add_library(<sub> [DEPS <targets>...])
# Every .cpp below the calling folder becomes part of static library zk_<sub>.
function(zk_add_library sub)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(srcs)
    add_library(zk_${sub} STATIC ${srcs})
    set(scope PUBLIC)
  else()
    # A subsystem that has only headers so far.
    add_library(zk_${sub} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(zk_${sub} ${scope} ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(zk_${sub} ${scope} ${ARG_DEPS} Threads::Threads)
  target_link_libraries(zk_engine INTERFACE zk_${sub})
endfunction()

# zk_add_test(<sub> [SHARDS <n>] [LIBS <targets>...])
# Every .cpp of the calling folder becomes GoogleTest executable test_<sub>, run by CTest;
# with SHARDS, as <n> CTest tests (<sub>/1 .. <sub>/<n>) that each run a share of its cases
# (not in sanitizer builds: there the runner is slow enough that shards side by side starve
# the cases that wait on frame timing).
# In optimised builds with debug information the test code itself is built lighter
# (the engine it tests keeps its own flags): it builds in about half the time.
function(zk_add_test sub)
  cmake_parse_arguments(ARG "" "SHARDS" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(test_${sub} ${srcs})
  target_link_libraries(test_${sub} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(test_${sub} PRIVATE
    ZK_RUNNER_PATH="$<TARGET_FILE:runner>"
    ZK_BINARY_DIR="${CMAKE_BINARY_DIR}"
    ZK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_compile_options(test_${sub} PRIVATE "$<$<CONFIG:RelWithDebInfo>:-O1;-g1>")
  if(ZK_LLD)
    target_link_options(test_${sub} PRIVATE -fuse-ld=lld)
  endif()
  set(environment "SDL_VIDEODRIVER=offscreen;SDL_AUDIODRIVER=dummy")
  if(ARG_SHARDS AND NOT ZK_SANITIZE AND NOT ZK_TSAN)
    foreach(shard RANGE 1 ${ARG_SHARDS})
      math(EXPR index "${shard} - 1")
      add_test(NAME ${sub}/${shard} COMMAND test_${sub})
      set_tests_properties(${sub}/${shard} PROPERTIES
        ENVIRONMENT "${environment};GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${index}"
        TIMEOUT 600)
    endforeach()
  else()
    # Under a sanitizer a sharded suite runs as one test and slower: its limit grows with it.
    set(timeout 600)
    if(ARG_SHARDS)
      set(timeout 1800)
    endif()
    add_test(NAME ${sub} COMMAND test_${sub})
    set_tests_properties(${sub} PROPERTIES ENVIRONMENT "${environment}" TIMEOUT ${timeout})
  endif()
endfunction()

# zk_add_bench(<name> [LIBS <targets>...])
function(zk_add_bench name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(bench_${name} ${srcs})
  target_link_libraries(bench_${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
endfunction()

# Adds every immediate sub-folder of <dir> that has a CMakeLists.txt.
function(zk_add_subfolders dir)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/${dir}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
