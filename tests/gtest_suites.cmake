# Read by CTest before it runs the tests: lists the suites of one GoogleTest
# program and adds one test per suite, named <program>.<suite>, with a time
# limit of `seconds_per_test` for each test the suite holds, and never less than
# five times that: a suite of one or two tests may hold a whole run through the
# real networks, which a loaded machine under the sanitizers stretches tenfold
# (one such test takes 6 seconds alone and took 53 beside the others). The
# suites named in `service_suites` start the whole service, which listens on
# fixed ports: CTest runs them one at a time, with twice the time.
function(qv_add_gtest_suites program prefix seconds_per_test service_suites)
  if(NOT EXISTS "${program}")
    add_test(${prefix}_NOT_BUILT ${program})
    return()
  endif()
  execute_process(COMMAND "${program}" --gtest_list_tests
                  OUTPUT_VARIABLE listing RESULT_VARIABLE result TIMEOUT 60)
  if(NOT result EQUAL 0)
    add_test(${prefix}_LISTING_FAILED "${program}" --gtest_list_tests)
    return()
  endif()
  math(EXPR floor "${seconds_per_test} * 5")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suite "")
  set(count 0)
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.")
      if(suite)
        math(EXPR limit "${count} * ${seconds_per_test}")
        qv_add_gtest_suite("${program}" ${prefix} ${suite} ${limit} ${floor} "${service_suites}")
      endif()
      set(suite "${CMAKE_MATCH_1}")
      set(count 0)
    elseif(line MATCHES "^  [^ ]")
      math(EXPR count "${count} + 1")
    endif()
  endforeach()
  if(suite)
    math(EXPR limit "${count} * ${seconds_per_test}")
    qv_add_gtest_suite("${program}" ${prefix} ${suite} ${limit} ${floor} "${service_suites}")
  endif()
endfunction()

function(qv_add_gtest_suite program prefix suite limit floor service_suites)
  if(limit LESS floor)
    set(limit ${floor})
  endif()
  add_test(${prefix}.${suite} "${program}" "--gtest_filter=${suite}.*")
  list(FIND service_suites "${prefix}.${suite}" index)
  if(NOT index EQUAL -1)
    # Each test starts and stops the whole service, several seconds that the
    # sanitizers and a busy two-core machine stretch the most: twice the time.
    math(EXPR limit "${limit} * 2")
    set_tests_properties(${prefix}.${suite} PROPERTIES RESOURCE_LOCK service_ports)
  endif()
  set_tests_properties(${prefix}.${suite} PROPERTIES TIMEOUT ${limit})
endfunction()
