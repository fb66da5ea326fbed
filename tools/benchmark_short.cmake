# Runs the benchmark's short mode and checks that it printed its table and
# wrote its JSON. Without the networks or the photos the benchmark says it
# skipped, which CTest reports as a skip (SKIP_REGULAR_EXPRESSION).
file(REMOVE ${JSON})
execute_process(COMMAND ${BENCHMARK} --short --json ${JSON}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
message("${out}${err}")
if(status EQUAL 77)
  return()
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the benchmark ended with ${status}")
endif()
foreach(row "floor fps" "service fps" "service / floor" "latency median" "latency p99"
            "RSS slope after warm-up" "idle CPU, camera paused")
  string(FIND "${out}" "${row}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the table has no row '${row}'")
  endif()
endforeach()
file(READ ${JSON} text)
foreach(path "floor;fps" "service;fps" "service;latency_ms_median" "service;rss_kib_peak"
             "service;rss_slope_mib_per_minute" "idle;cpu_percent_of_one_core")
  string(JSON value ERROR_VARIABLE bad GET "${text}" ${path})
  if(bad)
    message(FATAL_ERROR "the JSON has no ${path}: ${bad}")
  endif()
endforeach()
