# Installs the build into a scratch prefix, moves the prefix (the packages must
# be relocatable), builds a host program of one's own against it with
# find_package and with pkg-config, and runs both: each must find the library
# and its module folder in the moved prefix.
# Run as a test: cmake -DBUILD_DIR= -DWORK_DIR= -DCONSUMER_DIR= -DCXX= -DLIBDIR= -P install_test.cmake

include(${CMAKE_CURRENT_LIST_DIR}/steps.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(staged ${WORK_DIR}/staged)
run_step("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${staged})

# The unit and the parameters name this prefix, not the package's /usr and /etc.
file(READ ${staged}/lib/systemd/system/quorvane-host.service unit)
expect_in("${unit}" "ExecStart=${staged}/bin/quorvane-host" "the installed unit")
expect_in("${unit}" "--params ${staged}/etc/quorvane/params.json" "the installed unit")
# Installing again keeps a board's own parameters.
file(WRITE ${staged}/etc/quorvane/params.json "{\"device_id\": \"own\"}\n")
run_step("cmake --install again" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${staged})
file(READ ${staged}/etc/quorvane/params.json params)
expect_in("${params}" "own" "params.json installed again")

set(prefix ${WORK_DIR}/moved)
file(RENAME ${staged} ${prefix})
file(REAL_PATH ${prefix} prefix)
set(module_folder ${prefix}/${LIBDIR}/quorvane)
foreach(file Camera_error.jpg No_camera.jpg)
  if(NOT EXISTS ${module_folder}/${file})
    message(FATAL_ERROR "no ${file} in the installed module folder ${module_folder}")
  endif()
endforeach()
run_step("the installed quorvane-host --help" ${prefix}/bin/quorvane-host --help)

# Built with find_package.
run_step("configuring the find_package host"
  ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/cmake-host -DCMAKE_PREFIX_PATH=${prefix}
  -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Release)
run_step("building the find_package host" ${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-host)

# Built with pkg-config, which hands out only the library itself: its own
# dependencies are linked into it.
run_step("pkg-config" ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig
  pkg-config --cflags --libs quorvane)
string(STRIP "${step_output}" flags)
if(NOT flags MATCHES "-lquorvane" OR flags MATCHES "opencv|ssl|curl|gpiod|camera")
  message(FATAL_ERROR "pkg-config --cflags --libs quorvane gave: ${flags}")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
run_step("building the pkg-config host"
  ${CXX} -std=c++20 ${CONSUMER_DIR}/host.cpp ${flags} -o ${WORK_DIR}/pkgconfig-host)

# Each run starts the service and ends it at once, in the installed module
# folder. The find_package host finds the library through its own RUNPATH.
function(run_own_host host)
  file(REMOVE ${module_folder}/info_log.txt)
  run_step("running ${host}" ${CMAKE_COMMAND} -E env ${ARGN} ${host})
  expect_in("${step_output}" "'module_folder_pathname = ', '${module_folder}'" "${host}'s output")
  if(NOT EXISTS ${module_folder}/info_log.txt)
    message(FATAL_ERROR "${host} wrote no info_log.txt in ${module_folder}:\n${step_output}")
  endif()
endfunction()
run_own_host(${WORK_DIR}/cmake-host/own_host)
run_own_host(${WORK_DIR}/pkgconfig-host LD_LIBRARY_PATH=${prefix}/${LIBDIR})
message(STATUS "installed, moved, built against with find_package and pkg-config, and run")
