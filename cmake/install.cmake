# What `cmake --install` puts where, the CMake and pkg-config packages a host
# program builds against, and the Debian package (`cpack -G DEB`).
#
# Installed layout under the prefix (GNUInstallDirs):
#   bin/quorvane-host
#   <libdir>/libquorvane.so.<version>, its SONAME link and the development link
#   <libdir>/quorvane/        the module folder of an installed library (the
#                             library looks there, platform/module_folder.cpp):
#                             the graph files the build made, the two pictures
#   <libdir>/cmake/quorvane/  find_package(quorvane) -> quorvane::quorvane
#   <libdir>/pkgconfig/quorvane.pc
#   include/quorvane/         the public headers
#   lib/systemd/system/quorvane-host.service, etc/quorvane/params.json
#   share/doc/quorvane/       README.md, NOTICE
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# While the major version is 0 every minor version may change the layout of
# the API's records, so the SONAME carries both: a host built against another
# minor version then fails to load instead of misreading them.
set_target_properties(quorvane PROPERTIES
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
# The public headers use C++20 (defaulted comparisons).
target_compile_features(quorvane INTERFACE cxx_std_20)

# The installed host finds the library in the prefix wherever it was moved.
file(RELATIVE_PATH qv_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set_property(TARGET quorvane-host PROPERTY INSTALL_RPATH "$ORIGIN/${qv_bin_to_lib}")

install(TARGETS quorvane EXPORT quorvane-targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS quorvane-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY include/quorvane DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# The service's files as this build made them: the converted networks exist
# only where scripts/setup could fetch their models.
set(qv_installed_module_folder ${CMAKE_INSTALL_LIBDIR}/quorvane)
install(FILES ${PROJECT_BINARY_DIR}/src/Camera_error.jpg ${PROJECT_BINARY_DIR}/src/No_camera.jpg
        DESTINATION ${qv_installed_module_folder})
foreach(name mpm.dat spm.dat ef.dat pmef.dat)
  install(FILES ${PROJECT_BINARY_DIR}/src/${name} DESTINATION ${qv_installed_module_folder}
          OPTIONAL)
endforeach()
install(FILES README.md NOTICE DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The unit and the example parameters name the host's and the parameters'
# installed paths, known only when installing (`--prefix`, or /usr for the
# package).
install(CODE "set(QV_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")
set(QV_BINARY_DIR \"${PROJECT_BINARY_DIR}\")
set(QV_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
set(QV_SYSCONFDIR \"${CMAKE_INSTALL_SYSCONFDIR}\")")
install(SCRIPT cmake/install_configured_files.cmake)

# find_package(quorvane): relocatable, as install(EXPORT) writes it.
set(qv_cmake_folder ${CMAKE_INSTALL_LIBDIR}/cmake/quorvane)
install(EXPORT quorvane-targets NAMESPACE quorvane:: DESTINATION ${qv_cmake_folder})
configure_package_config_file(cmake/quorvane-config.cmake.in
  ${PROJECT_BINARY_DIR}/package/quorvane-config.cmake INSTALL_DESTINATION ${qv_cmake_folder})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/quorvane-config-version.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/quorvane-config.cmake
              ${PROJECT_BINARY_DIR}/package/quorvane-config-version.cmake
        DESTINATION ${qv_cmake_folder})

# pkg-config: the prefix is found from the .pc file's own folder. The library's
# own dependencies stay private: the public headers need only the standard
# library, and libquorvane.so names what it links.
set(qv_pkgconfig_folder ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH qv_pc_to_prefix ${CMAKE_INSTALL_PREFIX}/${qv_pkgconfig_folder}
     ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" qv_pc_to_prefix "${qv_pc_to_prefix}")
configure_file(cmake/quorvane.pc.in ${PROJECT_BINARY_DIR}/package/quorvane.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/quorvane.pc DESTINATION ${qv_pkgconfig_folder})

# The Debian package for the board: always under /usr, whatever prefix this
# build was configured with. Installing into a staging folder (DESTDIR) keeps
# the prefix /usr while the unit and the parameters are written.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "face-recognition camera service for the Raspberry Pi")
set(CPACK_PACKAGE_DESCRIPTION "A C++ library that runs a face-recognition camera service
(cameras, face detection, embedding, identification against an encrypted
face-ID store, streams, verification answers and trigger scripts), its host
program quorvane-host, the converted default networks, the development files
for host programs of one's own, and the systemd unit quorvane-host.service
(installed, not enabled).")
set(CPACK_PACKAGE_CONTACT "quorvane developers")
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# The maintainer scripts create the service's user with adduser.
set(CPACK_DEBIAN_PACKAGE_DEPENDS adduser)
set(qv_package_libdir ${CMAKE_INSTALL_LIBDIR})
foreach(script postinst prerm postrm)
  configure_file(deploy/debian/${script}.in ${PROJECT_BINARY_DIR}/package/debian/${script} @ONLY)
endforeach()
file(WRITE ${PROJECT_BINARY_DIR}/package/debian/conffiles "/etc/quorvane/params.json\n")
# The dynamic linker's cache learns the new library once dpkg is done.
file(WRITE ${PROJECT_BINARY_DIR}/package/debian/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA)
foreach(file postinst prerm postrm conffiles triggers)
  list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/package/debian/${file})
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
