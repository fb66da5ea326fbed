# The steps the install tests share: run a command and keep its output, and
# look for a text in an output or a file.

# Runs the command in ARGN; fails the test with its output when it fails, and
# sets step_output in the caller to what it printed.
function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}${err}")
  endif()
  set(step_output "${out}${err}" PARENT_SCOPE)
endfunction()

function(expect_in text wanted where)
  string(FIND "${text}" "${wanted}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${where} lacks '${wanted}':\n${text}")
  endif()
endfunction()
