# Runs folder_graph.cmake over small trees of one file each, with the real
# ranks, so a check that stopped seeing includes fails here rather than
# passing quietly.
# Run as a test: cmake -DSOURCE_DIR=<repository> -DWORK_DIR=<scratch> -P folder_graph_cases.cmake

# Each case: the file, the folder its one include names, and whether the check passes.
set(cases
    "src/identification/a.cpp|pipeline|pass"
    "src/pipeline/a.h|identification|fail"
    "src/camera/a.cpp|device|fail"
    "src/remote/a.cpp|widgets|fail"
    "src/widgets/a.cpp|runtime|fail"
    "src/startup/a.cpp|identification|pass"
    "include/quorvane/a.h|runtime|fail"
    "apps/a.cpp|quorvane|pass"
    "apps/a.cpp|runtime|fail"
    "tests/runtime/a_test.cpp|support|pass"
    "tests/runtime/a_test.cpp|pipeline|fail"
    "tests/identification/a_test.cpp|embedding|pass"
    "src/runtime/a.cpp|support|fail"
    "tests/support/a.h|identification|pass"
    "tools/a.cpp|startup|fail"
    "fuzz/targets/a.cpp|graphs|pass")

set(failures)
set(index 0)
foreach(entry IN LISTS cases)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 file)
  list(GET parts 1 folder)
  list(GET parts 2 expected)
  math(EXPR index "${index} + 1")
  set(tree ${WORK_DIR}/case_${index})
  file(REMOVE_RECURSE ${tree})
  file(COPY ${SOURCE_DIR}/src/folder_ranks.cmake DESTINATION ${tree}/src)
  file(WRITE ${tree}/${file} "#include \"${folder}/b.h\"\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -P
                          ${SOURCE_DIR}/tests/folder_graph.cmake
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(result EQUAL 0)
    set(outcome pass)
  else()
    set(outcome fail)
  endif()
  if(NOT outcome STREQUAL expected)
    list(APPEND failures "${file} including ${folder}/: ${outcome}, expected ${expected}\n${output}")
  elseif(outcome STREQUAL fail AND NOT output MATCHES "src/widgets/ has no rank|${file}: ")
    list(APPEND failures "${file} including ${folder}/: the message names another file\n${output}")
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "folder graph check: ${index} cases as expected")
