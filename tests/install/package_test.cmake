# Builds the Debian package from the build folder and checks what it holds:
# the library, the host, the unit, the example parameters and the service's
# files, under /usr and /etc whatever prefix the build was configured with;
# the dependencies read from the linked libraries; the maintainer scripts; and
# that the packaged host runs from the unpacked tree.
# Run as a test: cmake -DBUILD_DIR= -DWORK_DIR= -DCPACK= -DLIBDIR= -DVERSION= -P package_test.cmake

include(${CMAKE_CURRENT_LIST_DIR}/steps.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
run_step("cpack -G DEB" ${CPACK} --config ${BUILD_DIR}/CPackConfig.cmake -G DEB -B ${WORK_DIR})
file(GLOB debs ${WORK_DIR}/quorvane_*.deb)
list(LENGTH debs count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one quorvane_*.deb in ${WORK_DIR}, found: ${debs}")
endif()

run_step("dpkg-deb -c" dpkg-deb -c ${debs})
set(contents "${step_output}")
set(module_folder ./usr/${LIBDIR}/quorvane)
set(expected ./usr/bin/quorvane-host ./usr/${LIBDIR}/libquorvane.so.${VERSION}
    ./usr/include/quorvane/quorvane.h ./usr/${LIBDIR}/cmake/quorvane/quorvane-config.cmake
    ./usr/${LIBDIR}/pkgconfig/quorvane.pc ./usr/lib/systemd/system/quorvane-host.service
    ./etc/quorvane/params.json ${module_folder}/Camera_error.jpg ${module_folder}/No_camera.jpg)
# The converted networks go in as this build made them.
foreach(name mpm.dat spm.dat ef.dat pmef.dat)
  if(EXISTS ${BUILD_DIR}/src/${name})
    list(APPEND expected ${module_folder}/${name})
  endif()
endforeach()
foreach(path IN LISTS expected)
  expect_in("${contents}" " ${path}\n" "the package")
endforeach()
if(contents MATCHES "/usr/local|/etc/systemd|${BUILD_DIR}")
  message(FATAL_ERROR "the package installs outside its layout:\n${contents}")
endif()

run_step("dpkg-deb -f" dpkg-deb -f ${debs} Depends)
expect_in("${step_output}" "adduser" "Depends")
expect_in("${step_output}" "libopencv-core" "Depends")

run_step("dpkg-deb -e" dpkg-deb -e ${debs} ${WORK_DIR}/control)
file(READ ${WORK_DIR}/control/conffiles conffiles)
expect_in("${conffiles}" "/etc/quorvane/params.json" "conffiles")
file(READ ${WORK_DIR}/control/postinst postinst)
expect_in("${postinst}" "/usr/${LIBDIR}/quorvane" "postinst")
expect_in("${postinst}" "adduser --system" "postinst")

run_step("dpkg-deb -x" dpkg-deb -x ${debs} ${WORK_DIR}/root)
file(READ ${WORK_DIR}/root/usr/lib/systemd/system/quorvane-host.service unit)
expect_in("${unit}" "ExecStart=/usr/bin/quorvane-host" "the packaged unit")
expect_in("${unit}" "--params /etc/quorvane/params.json" "the packaged unit")
expect_in("${unit}" "--module-folder /var/lib/quorvane" "the packaged unit")
run_step("the packaged quorvane-host --help" ${WORK_DIR}/root/usr/bin/quorvane-host --help)
message(STATUS "package ${debs} holds the library, the host, the unit and the service's files")
