# Shared build settings: warnings as errors and the sanitizer switch, applied
# per target so that third-party code is left alone.
set(TLV_WARNINGS -Wall -Wextra -Werror)

if(TLV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # Optimised and instrumented, GCC warns falsely inside std::regex.
  if(CMAKE_CXX_COMPILER_ID STREQUAL GNU)
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
endif()

# The fuzz preset instruments every library for coverage and the sanitizers,
# so that a fuzzer sees into the code it drives, not only its own file.
if(TLV_BUILD_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# kit_version: the generated header with the kit's version (kit_version.h).
configure_file(${CMAKE_CURRENT_LIST_DIR}/version/kit_version.h.in
               ${CMAKE_BINARY_DIR}/generated/kit_version.h @ONLY)
add_library(kit_version INTERFACE)
target_include_directories(kit_version INTERFACE ${CMAKE_BINARY_DIR}/generated)

# How many files compile as one (unity build): the sources of a library or
# program share most of their headers, so each batch parses them once.
# Batches of 8 keep both cores busy on the larger targets.
set(TLV_UNITY_BATCH 8)

function(tlv_target_defaults target)
  target_compile_options(${target} PRIVATE ${TLV_WARNINGS})
endfunction()

# tlv_unity(<target>): compile the target's sources in unity batches.
function(tlv_unity target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TLV_UNITY_BATCH})
  # Included into a unity file, a source file looks like a header to GCC,
  # which then warns of every type that uses its anonymous namespace.
  target_compile_options(${target} PRIVATE
    $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CXX_COMPILER_ID:GNU>>:-Wno-subobject-linkage>)
endfunction()

# tlv_library(name [STATIC|SHARED] SOURCES ... [LIBS ...] [INCLUDES ...])
function(tlv_library name kind)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;INCLUDES" ${ARGN})
  add_library(${name} ${kind} ${ARG_SOURCES})
  tlv_target_defaults(${name})
  tlv_unity(${name})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${ARG_INCLUDES})
  if(ARG_LIBS)
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  endif()
endfunction()

# tlv_program(name SOURCES ... [LIBS ...])
function(tlv_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  tlv_target_defaults(${name})
  tlv_unity(${name})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE kit_version ${ARG_LIBS})
endfunction()

# tlv_test(name SOURCES ... [LIBS ...] [SHARDS n]): one GoogleTest binary, its
# cases registered with CTest one by one; with TLV_TEST_PROCESS_PER_PROGRAM,
# the whole program as one CTest test, or as n shards where it would
# otherwise hold up the other job.
function(tlv_test name)
  cmake_parse_arguments(ARG "" "SHARDS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  tlv_target_defaults(${name})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
  tlv_unity(${name})
  # The test code itself at -Og: it builds in half the time of -O2 and stays
  # debuggable; the code under test keeps the build's optimisation.
  target_compile_options(${name} PRIVATE -Og)
  # Each run in a temporary folder of its own (POSIX); Wine runs keep
  # GoogleTest's main and their own folders.
  if(TLV_PLATFORM STREQUAL windows)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  else()
    if(NOT TARGET tlv_test_main)
      add_library(tlv_test_main STATIC ${CMAKE_SOURCE_DIR}/tests/support/test_main.cpp)
      tlv_target_defaults(tlv_test_main)
      target_link_libraries(tlv_test_main PRIVATE GTest::gtest GTest::gmock)
    endif()
    target_link_libraries(${name} PRIVATE tlv_test_main)
  endif()
  if(TLV_TEST_PROCESS_PER_PROGRAM)
    tlv_test_program_shards(${name} "${ARG_SHARDS}")
    return()
  endif()
  # Parameterised cases are named by their generators; without
  # NO_PRETTY_VALUES CTest appends each parameter's raw bytes to the name.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                       PROPERTIES ENVIRONMENT "TLV_BUILD_DIR=${CMAKE_BINARY_DIR}")
endfunction()

# tlv_test_program_shards(name shards): a test program's cases run in one
# process per shard (GoogleTest's own sharding), which saves a process start
# and an exit-time leak check per case. Nothing runs at build time.
function(tlv_test_program_shards name shards)
  set(environment "TLV_BUILD_DIR=${CMAKE_BINARY_DIR}")
  if(NOT shards OR shards EQUAL 1)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}")
    return()
  endif()
  foreach(shard RANGE 1 ${shards})
    math(EXPR index "${shard} - 1")
    set(test ${name}.${shard}of${shards})
    add_test(NAME ${test} COMMAND ${name})
    set_tests_properties(${test} PROPERTIES ENVIRONMENT
      "${environment};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}")
  endforeach()
endfunction()

# tlv_bench(name SOURCES ... [LIBS ...])
function(tlv_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  tlv_target_defaults(${name})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
endfunction()

# Adds every direct sub-folder of the current one that has a CMakeLists.txt.
function(tlv_add_subfolders)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# tlv_fuzz(name SOURCES ... [LIBS ...]): one libFuzzer target. The fuzz preset
# builds it for libFuzzer; every other build links it with a main that feeds
# it each file of its seed corpus (fuzz/seeds/<name>), so it keeps compiling
# and its seeds keep passing with any compiler. CTest runs that replay.
function(tlv_fuzz name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  tlv_target_defaults(${name})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  if(ARG_LIBS)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  endif()
  if(TLV_BUILD_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  else()
    # One compiled replay main for all targets.
    if(NOT TARGET tlv_fuzz_replay_main)
      add_library(tlv_fuzz_replay_main STATIC ${CMAKE_SOURCE_DIR}/fuzz/replay/replay_main.cpp)
      tlv_target_defaults(tlv_fuzz_replay_main)
    endif()
    target_link_libraries(${name} PRIVATE tlv_fuzz_replay_main)
  endif()
  # Files, not the folder: given a folder, libFuzzer would add to it.
  file(GLOB seeds CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/seeds/${name}/*)
  if(NOT seeds)
    message(FATAL_ERROR "fuzz target ${name} has no seed in fuzz/seeds/${name}")
  endif()
  add_test(NAME ${name}.seeds COMMAND ${name} ${seeds})
  set_property(GLOBAL APPEND PROPERTY TLV_FUZZ_TARGETS ${name})
endfunction()

# tlv_windows_dll(<target> <FILE NAME> <def file> <description>): on Windows
# the library is installed under the name the IDE expects, exports exactly
# what the .def file lists (names only: ordinals are left to the linker) and
# carries the kit's version in its version resource. Elsewhere nothing.
function(tlv_windows_dll target file_name def_file description)
  if(NOT TLV_PLATFORM STREQUAL windows)
    return()
  endif()
  get_filename_component(stem ${file_name} NAME_WE)
  get_filename_component(suffix ${file_name} EXT)
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${stem} SUFFIX ${suffix})
  set(TLV_DLL_DESCRIPTION "${description}")
  set(TLV_DLL_STEM ${stem})
  set(TLV_DLL_FILE ${file_name})
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${stem}_version.rc)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/version/dll_version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${def_file} ${rc})
  target_link_options(${target} PRIVATE "LINKER:--no-undefined")
endfunction()

# tlv_linux_exports(<target> <def file>): the Linux library exports the same
# names as its DLL (read from the .def file) and nothing else, so the copy of
# the platform layer linked into it stays its own. Elsewhere nothing.
function(tlv_linux_exports target def_file)
  if(TLV_PLATFORM STREQUAL windows)
    return()
  endif()
  file(STRINGS ${def_file} lines)
  set(names "")
  foreach(line ${lines})
    string(STRIP "${line}" line)
    if(line MATCHES "^[A-Za-z_][A-Za-z0-9_]*$" AND NOT line STREQUAL "EXPORTS")
      string(APPEND names "    ${line};\n")
    endif()
  endforeach()
  set_target_properties(${target} PROPERTIES TLV_DEF_FILE ${def_file})
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${target}_exports.map)
  file(CONFIGURE OUTPUT ${map} CONTENT "{\n  global:\n${names}  local: *;\n};\n")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def_file})
  target_link_options(${target} PRIVATE "LINKER:--version-script=${map}" "LINKER:--no-undefined")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
endfunction()

# tlv_console_test(name SOURCES ... [LIBS ...] [SHARDS n]): a test that runs tlvdbg on the
# built SDCC examples; it learns where both are from its definitions.
function(tlv_console_test name)
  cmake_parse_arguments(ARG "" "SHARDS" "SOURCES;LIBS" ${ARGN})
  tlv_test(${name} SOURCES ${ARG_SOURCES} LIBS ${ARG_LIBS} SHARDS "${ARG_SHARDS}")
  add_dependencies(${name} tlvdbg telvora tlv51)
  if(TARGET examples)
    add_dependencies(${name} examples)
  endif()
  target_compile_definitions(${name} PRIVATE
    TLVDBG_PATH="$<TARGET_FILE:tlvdbg>"
    EXAMPLES_DIR="${CMAKE_BINARY_DIR}/examples"
    EXAMPLES_SOURCE_DIR="${CMAKE_SOURCE_DIR}/examples")
endfunction()
