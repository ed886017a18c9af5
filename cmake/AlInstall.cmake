# Installing the game, its data, the tools and the server, and the Debian
# package made from that (cmake --build build --target package).
#
#   <prefix>/games/amberlantern                  the game (it finds its data in
#   <prefix>/share/games/amberlantern/           ../share/games/amberlantern)
#   <prefix>/bin/al*                             the tools
#   <prefix>/sbin/alrankd                        the ranking server
#   <prefix>/share/applications/amberlantern.desktop
#   <prefix>/share/icons/hicolor/NxN/apps/amberlantern.png
#   <prefix>/share/man/man1, man6, man8          pages made from each --help
#   <prefix>/share/doc/amberlantern/             README and the guides
include(GNUInstallDirs)

set(AL_INSTALL_GAMES_DIR games)
set(AL_INSTALL_DATA_DIR ${CMAKE_INSTALL_DATAROOTDIR}/games/amberlantern)
set(AL_INSTALL_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/amberlantern)
set(AL_TOOLS alpack alscript aldata alaudio alsave alrank)

install(TARGETS amberlantern RUNTIME DESTINATION ${AL_INSTALL_GAMES_DIR})
# The generated data set, without what a run of the game in the build folder
# leaves there (settings, saves, captures, locks).
install(DIRECTORY ${AL_GAME_DIR}/ DESTINATION ${AL_INSTALL_DATA_DIR}
  PATTERN "amberlantern" EXCLUDE
  PATTERN "AL.ini" EXCLUDE
  PATTERN "*.sav" EXCLUDE
  PATTERN "*.tmp" EXCLUDE
  REGEX "/game/[^/]+\\.(png|wav|json|log)$" EXCLUDE
  PATTERN "*.lock" EXCLUDE
  PATTERN ".aldata-stage-*" EXCLUDE)
install(TARGETS ${AL_TOOLS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS alrankd RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/data/install/amberlantern.desktop
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${AL_INSTALL_DOC_DIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${AL_INSTALL_DOC_DIR} FILES_MATCHING PATTERN "*.md")

# The icon, drawn by the data builder.
set(AL_ICON_DIR ${CMAKE_BINARY_DIR}/icons)
add_custom_command(
  OUTPUT ${AL_ICON_DIR}/256x256/apps/amberlantern.png
  COMMAND aldata --icons ${AL_ICON_DIR}
  DEPENDS aldata
  COMMENT "Drawing the game's icon"
  VERBATIM)
add_custom_target(game_icons ALL DEPENDS ${AL_ICON_DIR}/256x256/apps/amberlantern.png)
install(DIRECTORY ${AL_ICON_DIR}/ DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor)

# Manual pages, made from each program's --help by help2man when it is there.
find_program(AL_HELP2MAN help2man)
if(AL_HELP2MAN)
  set(AL_MAN_DIR ${CMAKE_BINARY_DIR}/man)
  set(al_man_pages)
  function(al_man_page target section description)
    set(page ${AL_MAN_DIR}/${target}.${section})
    add_custom_command(
      OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${AL_MAN_DIR}
      COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=1767225600 ${AL_HELP2MAN} --no-info --no-discard-stderr --section=${section}
              --version-string=${PROJECT_VERSION} --name=${description} --output=${page} $<TARGET_FILE:${target}>
      COMMAND gzip -9nf ${page}
      DEPENDS ${target}
      COMMENT "Manual page of ${target}"
      VERBATIM)
    set(al_man_pages ${al_man_pages} ${page}.gz PARENT_SCOPE)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  endfunction()
  al_man_page(amberlantern 6 "a visual novel with a music-performance game")
  al_man_page(alpack 1 "make, list, check and unpack pack archives")
  al_man_page(alscript 1 "compile, disassemble and run story scripts")
  al_man_page(aldata 1 "build the sample data set and the game's icon")
  al_man_page(alaudio 1 "inspect, decode and encode the game's sound files")
  al_man_page(alsave 1 "dump and check save files")
  al_man_page(alrank 1 "talk to the online ranking from the command line")
  al_man_page(alrankd 8 "the online ranking server")
  add_custom_target(man_pages ALL DEPENDS ${al_man_pages})
else()
  message(STATUS "help2man not found: no manual pages (scripts/install-deps.sh installs it)")
endif()

# The Debian package. Shared libraries the programs link come from
# dpkg-shlibdeps; the ones the game opens by name at run time (FFmpeg's) and
# the font are named here, with the major versions of the headers it was
# built against.
string(REGEX MATCH "^[0-9]+" al_avcodec_major "${FFMPEG_libavcodec_VERSION}")
string(REGEX MATCH "^[0-9]+" al_avformat_major "${FFMPEG_libavformat_VERSION}")
string(REGEX MATCH "^[0-9]+" al_avutil_major "${FFMPEG_libavutil_VERSION}")
string(REGEX MATCH "^[0-9]+" al_swscale_major "${FFMPEG_libswscale_VERSION}")
string(REGEX MATCH "^[0-9]+" al_swresample_major "${FFMPEG_libswresample_VERSION}")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME amberlantern)
set(CPACK_PACKAGE_VENDOR "Amber Lantern developers")
set(CPACK_PACKAGE_CONTACT "Amber Lantern developers <developers@amberlantern.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Visual novel with a music-performance game, its tools and ranking server")
set(CPACK_PACKAGE_DESCRIPTION
    "A Japanese visual novel of a rainy town with a music-performance game inside it, with the sample data set, the authoring tools (packs, scripts, sounds, saves) and the online ranking server.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "fonts-ipafont-gothic, libavcodec${al_avcodec_major}, libavformat${al_avformat_major}, libavutil${al_avutil_major}, libswscale${al_swscale_major}, libswresample${al_swresample_major}")
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
include(CPack)
