# Fails when a source includes a folder it must not depend on, so the folder
# graph keeps no cycle: only src/startup/ (the wiring) and its tests may
# include startup/, and the folders below the workers (pipeline, net,
# runtime, platform, crypto) include no worker folder. The benchmark program
# is the one exception: it runs the wiring with a camera of its own, and
# nothing includes it.
# Run as a test: cmake -DSOURCE_DIR=<repository> -P folder_graph.cmake

set(worker_folders camera device remote services detection embedding enrolment annotation
    identification)

# Each rule: a folder (relative to SOURCE_DIR) and the include folders it may not name.
set(rules)
file(GLOB top_folders RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/src/* ${SOURCE_DIR}/tests/*)
list(APPEND top_folders apps tools)
foreach(folder IN LISTS top_folders)
  if(IS_DIRECTORY ${SOURCE_DIR}/${folder} AND NOT folder MATCHES "^(src|tests)/startup$")
    list(APPEND rules "${folder}=startup")
  endif()
endforeach()
list(JOIN worker_folders "|" workers)
foreach(lower IN ITEMS pipeline net runtime platform crypto)
  list(APPEND rules "src/${lower}=startup|${workers}")
endforeach()

set(exempt_sources tools/benchmark.cpp)
set(faults)
foreach(rule IN LISTS rules)
  string(REPLACE "=" ";" parts "${rule}")
  list(GET parts 0 folder)
  list(GET parts 1 forbidden)
  file(GLOB_RECURSE sources ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp
       ${SOURCE_DIR}/${folder}/*.inc)
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH relative ${SOURCE_DIR} ${source})
    list(FIND exempt_sources ${relative} exempt)
    if(NOT exempt EQUAL -1)
      continue()
    endif()
    file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"(${forbidden})/")
    foreach(line IN LISTS lines)
      file(RELATIVE_PATH shown ${SOURCE_DIR} ${source})
      list(APPEND faults "${shown}: ${line}")
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Includes against the folder graph:\n  ${text}")
endif()
message(STATUS "folder graph: no include against it")
