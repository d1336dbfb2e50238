# Installation beyond the programs themselves, and the Debian package.
#   cmake --install BUILD              the programs, desktop entry, icons and manual pages
#   cpack --config BUILD/CPackConfig.cmake   zunova_VERSION_ARCH.deb

install(FILES ${PROJECT_SOURCE_DIR}/packaging/zunova-cli.1 ${PROJECT_SOURCE_DIR}/packaging/zunova-emu.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# One script completes both tools; bash-completion loads it by the command's name.
foreach(tool zunova-cli zunova-emu)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/bash-completion/zunova-cli
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${tool})
endforeach()

if(ZUNOVA_BUILD_UI)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/zunova.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  # The window icon in the two sizes it was drawn in.
  foreach(size 16 32)
    install(FILES ${PROJECT_SOURCE_DIR}/ui/pictures/program${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME zunova.png)
  endforeach()
endif()

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "zunova")
set(CPACK_PACKAGE_VENDOR "Zunova developers")
set(CPACK_PACKAGE_CONTACT "Zunova developers <zunova@users.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "manager of the printer-port MP3 player")
# One string: separate arguments would make a list, whose semicolons end up in the text.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Zunova finds the portable MP3 player on a PC's printer (parallel) port, lists\n"
    "its songs and recorded voice messages, downloads MP3 files onto its flash,\n"
    "deletes and reorders songs, formats a memory and exports voice messages as WAV\n"
    "files. It comes with zunova-cli, the command-line companion, and zunova-emu,\n"
    "which makes emulated players to try it without one.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Zunova developers <zunova@users.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# The Qt and C++ run-time libraries the programs link, found by dpkg-shlibdeps (dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The message window plays sound through Qt Multimedia (libqt6multimedia6, found as above),
# which speaks to a PulseAudio-compatible sound server; without one it plays nothing.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pipewire-pulse | pulseaudio")
# Sound files are converted to MP3 through libsndfile, whose MPEG writer and reader load LAME
# and mpg123, and resampled by libsoxr; named here so that the package asks for them
# whatever dpkg-shlibdeps finds.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsndfile1 (>= 1.1.0), libsoxr0, libmp3lame0, libmpg123-0")
include(CPack)
