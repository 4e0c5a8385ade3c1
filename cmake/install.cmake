# What `cmake --install` puts where (GNU layout under CMAKE_INSTALL_PREFIX):
#   bin/tellurivane, bin/tellurivane-check
#   share/tellurivane/{lang,help,images,houston.wav}   the programs' own files
#   share/applications, share/metainfo, share/icons/hicolor, share/man/man1
install(TARGETS tellurivane tellurivane-check RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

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
  DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
