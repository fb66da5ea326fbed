# Fails when a source includes a header of a folder it must not depend on,
# so the folder graph keeps no cycle. The ranks of the folders under src/ are
# in src/folder_ranks.cmake; a file there includes its own folder and lower
# ranks. The folders outside src/:
#   include/quorvane/   the public API alone;
#   apps/               the public API alone: the host program is a host like any other;
#   tests/<folder>/     its folder, the ranks below it and the test helpers;
#   tests/support/, tests/networks/, tools/, fuzz/
#                       every rank below the wiring and the test helpers.
# The test helpers are tests/support/, tools/graphs/, tools/networks/,
# tools/demo/ and fuzz/. Two files are exceptions, and nothing includes them:
# the benchmark runs the wiring with a camera of its own, and the detection
# worker's test takes its frames from the real Pi camera worker.
# Run as a test: cmake -DSOURCE_DIR=<repository> -P folder_graph.cmake

cmake_minimum_required(VERSION 3.25)
include(${SOURCE_DIR}/src/folder_ranks.cmake)

set(helper_folders support graphs networks demo fuzz)
set(exempt_includes tools/benchmark.cpp=startup tests/detection/detection_worker_test.cpp=camera)

set(faults)
set(top_rank 0)
foreach(entry IN LISTS qv_folder_ranks)
  if(NOT entry MATCHES "^([0-9]+): *(.+)$")
    list(APPEND faults "src/folder_ranks.cmake: \"${entry}\" is not \"<rank>: <folders>\"")
    continue()
  endif()
  set(rank ${CMAKE_MATCH_1})
  string(REGEX REPLACE " +" ";" names "${CMAKE_MATCH_2}")
  foreach(name IN LISTS names)
    if(DEFINED rank_${name})
      list(APPEND faults "src/folder_ranks.cmake: ${name} has two ranks")
    endif()
    set(rank_${name} ${rank})
  endforeach()
  if(rank GREATER top_rank)
    set(top_rank ${rank})
  endif()
endforeach()

file(GLOB src_entries RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/*)
foreach(name IN LISTS src_entries)
  if(IS_DIRECTORY ${SOURCE_DIR}/src/${name} AND NOT DEFINED rank_${name})
    list(APPEND faults "src/${name}/ has no rank in src/folder_ranks.cmake")
  endif()
endforeach()

# The folder a file stands for, the rank its includes must stay below, and
# whether it may include the test helpers.
function(place_of relative out_own out_limit out_helpers)
  set(own "")
  set(limit ${rank_startup})
  set(helpers TRUE)
  if(relative MATCHES "^include/quorvane/")
    set(own quorvane)
    set(limit 0)
    set(helpers FALSE)
  elseif(relative MATCHES "^src/([^/]+)/")
    set(own ${CMAKE_MATCH_1})
    set(limit 0)  # a folder without a rank is reported once, above
    if(DEFINED rank_${own})
      set(limit ${rank_${own}})
    endif()
    set(helpers FALSE)
  elseif(relative MATCHES "^src/")
    math(EXPR limit "${top_rank} + 1")
    set(helpers FALSE)
  elseif(relative MATCHES "^apps/")
    set(limit 1)
    set(helpers FALSE)
  elseif(relative MATCHES "^tests/([^/]+)/")
    if(DEFINED rank_${CMAKE_MATCH_1})
      set(own ${CMAKE_MATCH_1})
      set(limit ${rank_${own}})
    endif()
  endif()
  set(${out_own} "${own}" PARENT_SCOPE)
  set(${out_limit} ${limit} PARENT_SCOPE)
  set(${out_helpers} ${helpers} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources LIST_DIRECTORIES false
     RELATIVE ${SOURCE_DIR}
     ${SOURCE_DIR}/include/quorvane/*
     ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/src/*.inc
     ${SOURCE_DIR}/apps/*.h ${SOURCE_DIR}/apps/*.cpp
     ${SOURCE_DIR}/tests/*.h ${SOURCE_DIR}/tests/*.cpp
     ${SOURCE_DIR}/tools/*.h ${SOURCE_DIR}/tools/*.cpp
     ${SOURCE_DIR}/fuzz/*.h ${SOURCE_DIR}/fuzz/*.cpp)
foreach(relative IN LISTS sources)
  place_of(${relative} own limit helpers)
  file(STRINGS ${SOURCE_DIR}/${relative} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"/]+/")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"/]+)/.*$" "\\1" folder "${line}")
    string(STRIP "${line}" shown)
    if(folder STREQUAL own OR "${relative}=${folder}" IN_LIST exempt_includes)
      continue()
    elseif(DEFINED rank_${folder})
      if(NOT rank_${folder} LESS limit)
        list(APPEND faults "${relative}: ${shown} (rank ${rank_${folder}}, not below ${limit})")
      endif()
    elseif(folder IN_LIST helper_folders)
      if(NOT helpers)
        list(APPEND faults "${relative}: ${shown} (a test helper)")
      endif()
    else()
      list(APPEND faults "${relative}: ${shown} (a folder without a rank)")
    endif()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Includes against the folder ranks:\n  ${text}")
endif()
message(STATUS "folder graph: every include points to a lower rank")
