# What `cmake --install` puts where (GNU layout under CMAKE_INSTALL_PREFIX):
#   bin/tellurivane, bin/tellurivane-check, bin/tellurivaned
#   share/tellurivane/{lang,help,images,houston.wav}   the programs' own files
#   share/applications, share/metainfo, share/icons/hicolor, share/man/man1
install(TARGETS tellurivane tellurivane-check tellurivaned RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

install(DIRECTORY "${CMAKE_SOURCE_DIR}/lang/" DESTINATION "${TV_INSTALL_DATADIR}/lang"
  FILES_MATCHING PATTERN "*.lng")
install(DIRECTORY "${CMAKE_SOURCE_DIR}/help/" DESTINATION "${TV_INSTALL_DATADIR}/help"
  FILES_MATCHING PATTERN "*.html")
install(DIRECTORY "${CMAKE_SOURCE_DIR}/resources/images/" DESTINATION "${TV_INSTALL_DATADIR}/images"
  FILES_MATCHING PATTERN "*.png")
install(FILES "${CMAKE_SOURCE_DIR}/resources/houston.wav" DESTINATION "${TV_INSTALL_DATADIR}")

install(FILES "${CMAKE_SOURCE_DIR}/resources/desktop/tellurivane.desktop"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${CMAKE_SOURCE_DIR}/resources/desktop/org.example.tellurivane.metainfo.xml"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(DIRECTORY "${CMAKE_SOURCE_DIR}/resources/icons/hicolor"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/icons"
  FILES_MATCHING PATTERN "tellurivane.png" PATTERN "tellurivane.svg")
install(FILES "${CMAKE_SOURCE_DIR}/resources/man/tellurivane.1"
              "${CMAKE_SOURCE_DIR}/resources/man/tellurivane-check.1"
              "${CMAKE_SOURCE_DIR}/resources/man/tellurivaned.1"
  DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

# tellurivaned's systemd units, for the system and for a user. Installed to
# /usr, they go where this system's managers look (Debian 12: the system's in
# /lib/systemd/system); below any other prefix they stay under it. Their
# ExecStart names the installed program.
set(TV_SYSTEMD_SYSTEM_DIR "${CMAKE_INSTALL_PREFIX}/lib/systemd/system")
set(TV_SYSTEMD_USER_DIR "${CMAKE_INSTALL_PREFIX}/lib/systemd/user")
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND)
    pkg_get_variable(_tv_system_units systemd systemdsystemunitdir)
    pkg_get_variable(_tv_user_units systemd systemduserunitdir)
  endif()
  if(_tv_system_units)
    set(TV_SYSTEMD_SYSTEM_DIR "${_tv_system_units}")
  endif()
  if(_tv_user_units)
    set(TV_SYSTEMD_USER_DIR "${_tv_user_units}")
  endif()
endif()
foreach(_tv_scope system user)
  file(READ "${CMAKE_SOURCE_DIR}/resources/systemd/${_tv_scope}/tellurivaned.service" _tv_unit)
  string(REPLACE "/usr/bin/tellurivaned" "${CMAKE_INSTALL_FULL_BINDIR}/tellurivaned" _tv_unit "${_tv_unit}")
  file(WRITE "${CMAKE_BINARY_DIR}/systemd/${_tv_scope}/tellurivaned.service" "${_tv_unit}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${CMAKE_SOURCE_DIR}/resources/systemd/${_tv_scope}/tellurivaned.service")
endforeach()
install(FILES "${CMAKE_BINARY_DIR}/systemd/system/tellurivaned.service" DESTINATION "${TV_SYSTEMD_SYSTEM_DIR}")
install(FILES "${CMAKE_BINARY_DIR}/systemd/user/tellurivaned.service" DESTINATION "${TV_SYSTEMD_USER_DIR}")
