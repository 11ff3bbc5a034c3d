# Installation (cmake --install) and the Debian package (cpack -G DEB, see
# scripts/package.sh): the two programs, the help page, the web remote page,
# the desktop entry, the icon in SVG and PNG sizes and the copyright file, at the usual places
# below the prefix.
include(GNUInstallDirs)

# PNG icons are rendered at build time by a small QtGui program.
set(QSR_ICON_SIZES 16 22 24 32 48 64 128 256)
add_executable(qsr-render-icon ${CMAKE_SOURCE_DIR}/data/render_icon.cpp)
target_link_libraries(qsr-render-icon PRIVATE Qt6::Gui)
set(QSR_ICON_PNGS)
foreach(size ${QSR_ICON_SIZES})
  list(APPEND QSR_ICON_PNGS ${CMAKE_BINARY_DIR}/icons/${size}/qsr-remote.png)
endforeach()
add_custom_command(OUTPUT ${QSR_ICON_PNGS}
  COMMAND qsr-render-icon ${CMAKE_BINARY_DIR}/icons ${QSR_ICON_SIZES}
  DEPENDS qsr-render-icon
  COMMENT "Rendering the program icon")
add_custom_target(qsr_icons ALL DEPENDS ${QSR_ICON_PNGS})

install(TARGETS qsr-remote qsr-tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The editor looks for its help page beside itself, then in ../share/qsr-remote.
install(FILES ${CMAKE_SOURCE_DIR}/doc/qsr_help-BN04.HTM DESTINATION ${CMAKE_INSTALL_DATADIR}/qsr-remote)
# The web remote page, served by the control server from ../share/qsr4800-remote/web.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/web/ DESTINATION ${CMAKE_INSTALL_DATADIR}/qsr4800-remote/web
  FILES_MATCHING PATTERN "*.html" PATTERN "*.js" PATTERN "*.css")
install(FILES ${CMAKE_SOURCE_DIR}/data/qsr-remote.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/data/qsr-remote.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size ${QSR_ICON_SIZES})
  install(FILES ${CMAKE_BINARY_DIR}/icons/${size}/qsr-remote.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/qsr-remote)
# The licence (MIT) in the Debian copyright format, where Debian keeps it.
install(FILES ${CMAKE_SOURCE_DIR}/data/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/qsr-remote)

# Debian package.
set(CPACK_PACKAGE_NAME "qsr-remote")
set(CPACK_PACKAGE_VENDOR "QSR Remote developers")
set(CPACK_PACKAGE_CONTACT "QSR Remote developers <qsr-remote@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Editor and remote control for QSR4800 loudspeaker processors")
set(CPACK_PACKAGE_DESCRIPTION
  "Edits the settings and presets of QSR4800 loudspeaker-management processors over a serial line,\n\
keeps set and preset files, draws crossover and EQ responses and writes settings reports.\n\
Includes qsr-tool, the command-line companion with a virtual device.")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "qsr-remote")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# Library dependencies come from dpkg-shlibdeps; the Qt platform plugins are
# loaded at run time, so they are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${CMAKE_SOURCE_DIR}/data/postinst")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_GENERATOR "DEB")
include(CPack)
