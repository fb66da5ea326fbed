# Runs while installing: writes the systemd unit and the example parameters
# with the paths of this installation. deploy/quorvane-host.service names the
# package's paths (/usr/bin, /etc/quorvane); another prefix gets its own.
# Set by the install rules: QV_SOURCE_DIR, QV_BINARY_DIR, QV_BINDIR, QV_SYSCONFDIR.

# As GNUInstallDirs has it: /usr keeps its configuration in /etc.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(sysconf_folder /etc)
else()
  set(sysconf_folder ${CMAKE_INSTALL_PREFIX}/${QV_SYSCONFDIR})
endif()

file(READ ${QV_SOURCE_DIR}/deploy/quorvane-host.service unit)
string(REPLACE "/usr/bin/quorvane-host" "${CMAKE_INSTALL_PREFIX}/${QV_BINDIR}/quorvane-host"
       unit "${unit}")
string(REPLACE "/etc/quorvane/" "${sysconf_folder}/quorvane/" unit "${unit}")
# One folder per destination: two installations may run at once.
string(MD5 destination "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(written ${QV_BINARY_DIR}/package/unit-${destination}/quorvane-host.service)
file(WRITE ${written} "${unit}")
file(INSTALL DESTINATION ${CMAKE_INSTALL_PREFIX}/lib/systemd/system TYPE FILE FILES ${written})

# A board's own parameters are never replaced by the example when installing
# again.
if(EXISTS "$ENV{DESTDIR}${sysconf_folder}/quorvane/params.json")
  message(STATUS "Kept: $ENV{DESTDIR}${sysconf_folder}/quorvane/params.json")
else()
  file(INSTALL DESTINATION ${sysconf_folder}/quorvane TYPE FILE
       FILES ${QV_SOURCE_DIR}/deploy/params.json)
endif()
