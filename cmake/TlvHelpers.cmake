# Shared build settings: warnings as errors and the sanitizer switch, applied
# per target so that third-party code is left alone.
set(TLV_WARNINGS -Wall -Wextra -Werror)

if(TLV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The fuzz preset instruments every library for coverage and the sanitizers,
# so that a fuzzer sees into the code it drives, not only its own file.
if(TLV_BUILD_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

function(tlv_target_defaults target)
  target_compile_options(${target} PRIVATE ${TLV_WARNINGS})
endfunction()

# tlv_library(name [STATIC|SHARED] SOURCES ... [LIBS ...] [INCLUDES ...])
function(tlv_library name kind)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;INCLUDES" ${ARGN})
  add_library(${name} ${kind} ${ARG_SOURCES})
  tlv_target_defaults(${name})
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
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  if(ARG_LIBS)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  endif()
endfunction()

# tlv_test(name SOURCES ... [LIBS ...]): one GoogleTest binary, its cases
# registered with CTest one by one.
function(tlv_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  tlv_target_defaults(${name})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "TLV_BUILD_DIR=${CMAKE_BINARY_DIR}")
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
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz/replay/replay_main.cpp)
  endif()
  # Files, not the folder: given a folder, libFuzzer would add to it.
  file(GLOB seeds CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/seeds/${name}/*)
  if(NOT seeds)
    message(FATAL_ERROR "fuzz target ${name} has no seed in fuzz/seeds/${name}")
  endif()
  add_test(NAME ${name}.seeds COMMAND ${name} ${seeds})
endfunction()

# tlv_windows_dll(<target> <FILE NAME> <def file>): on Windows the library is
# installed under the name the IDE expects and exports exactly what the .def
# file lists (names only: ordinals are left to the linker). Elsewhere nothing.
function(tlv_windows_dll target file_name def_file)
  if(NOT TLV_PLATFORM STREQUAL windows)
    return()
  endif()
  get_filename_component(stem ${file_name} NAME_WE)
  get_filename_component(suffix ${file_name} EXT)
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${stem} SUFFIX ${suffix})
  target_sources(${target} PRIVATE ${def_file})
  target_link_options(${target} PRIVATE "LINKER:--no-undefined")
endfunction()
