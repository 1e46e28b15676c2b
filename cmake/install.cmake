# SPDX-License-Identifier: MIT
# What `cmake --install` and the Debian package give users: the driver library with
# its headers, pkg-config file and CMake package; the panel with its desktop entry
# icon and manual page (the program and its resource file are installed by panel/);
# the loadable simulated VISA library in a folder of its own, with a README. The
# Debian packages are made from debian/ (scripts/package).
include(CMakePackageConfigHelpers)

set(QDIO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/qdio)
set(QDIO_ICON_SIZES 16 22 24 32 48 64 128 256)

# The READMEs of the private VISA libraries are the same for every architecture
# (their packages are Multi-Arch: same): a multiarch folder is named by its
# pattern, not by this build's triplet.
set(QDIO_DOC_LIBDIR ${CMAKE_INSTALL_FULL_LIBDIR})
set(QDIO_DOC_MULTIARCH_NOTE "")
if(CMAKE_LIBRARY_ARCHITECTURE AND CMAKE_INSTALL_FULL_LIBDIR MATCHES "/${CMAKE_LIBRARY_ARCHITECTURE}$")
  string(REGEX REPLACE "/${CMAKE_LIBRARY_ARCHITECTURE}$" "/<multiarch>" QDIO_DOC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(QDIO_DOC_MULTIARCH_NOTE "\n<multiarch> stands for the system's multiarch name, such as x86_64-linux-gnu\n(dpkg-architecture -qDEB_HOST_MULTIARCH prints it).")
endif()
set(QDIO_SIMVISA_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/qdio-sim)

# The toolkit finds the resource file beside the program or in ../share/qdiopanel.
file(RELATIVE_PATH QDIO_DATA_FROM_BIN /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_DATADIR}/qdiopanel)
if(NOT QDIO_DATA_FROM_BIN STREQUAL "../share/qdiopanel")
  message(WARNING "qdiopanel looks for its resource file in ../share/qdiopanel beside ${CMAKE_INSTALL_BINDIR}; "
                  "with CMAKE_INSTALL_DATADIR=${CMAKE_INSTALL_DATADIR} the installed program will not find it")
endif()

# Driver: libqdio.so.1.x.y, its soname link and the development link (the private
# library it needs is installed by platform/).
install(TARGETS qdio EXPORT qdioTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
# The headers in a folder of their own, so that a generic name such as vitypes.h
# never lands in the system's include folder; pkg-config and the CMake target name
# that folder, so users keep writing #include <qdio.h>.
install(FILES ${PROJECT_SOURCE_DIR}/driver/qdio.h ${PROJECT_SOURCE_DIR}/platform/visa/vitypes.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qdio)

# The reference manual: qdio(3), the overview, and where doxygen is present the HTML
# reference made from qdio.h's comments, both for libqdio-dev.
set(QDIO_DEV_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/libqdio-dev)
configure_file(${PROJECT_SOURCE_DIR}/packaging/qdio.3.in ${PROJECT_BINARY_DIR}/packaging/qdio.3 @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/qdio.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
find_program(QDIO_DOXYGEN doxygen)
if(QDIO_DOXYGEN)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/Doxyfile.in ${PROJECT_BINARY_DIR}/packaging/Doxyfile @ONLY)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/reference/html/index.html
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${PROJECT_BINARY_DIR}/packaging/reference
    COMMAND ${QDIO_DOXYGEN} ${PROJECT_BINARY_DIR}/packaging/Doxyfile
    DEPENDS ${PROJECT_SOURCE_DIR}/driver/qdio.h ${PROJECT_BINARY_DIR}/packaging/Doxyfile VERBATIM)
  add_custom_target(qdio_reference ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/reference/html/index.html)
  install(DIRECTORY ${PROJECT_BINARY_DIR}/packaging/reference/html DESTINATION ${QDIO_DEV_DOC_DIR})
else()
  message(STATUS "doxygen not found: no HTML reference of qdio.h (scripts/setup installs it)")
endif()

install(EXPORT qdioTargets NAMESPACE qdio:: DESTINATION ${QDIO_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/packaging/qdioConfig.cmake.in
  ${PROJECT_BINARY_DIR}/packaging/qdioConfig.cmake
  INSTALL_DESTINATION ${QDIO_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/packaging/qdioConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/packaging/qdioConfig.cmake ${PROJECT_BINARY_DIR}/packaging/qdioConfigVersion.cmake
  DESTINATION ${QDIO_CMAKE_DIR})

# pkg-config: under /usr the flags are just -lqdio (pkg-config drops the system's own
# include and library folders only when they are named as such); under any other
# prefix the .pc file names its prefix relative to its own folder, so it stays right
# wherever the tree is installed (cmake --install --prefix) or moved. The prefix is
# only known at install time, so the choice is made then.
set(QDIO_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH QDIO_PC_TO_PREFIX /${QDIO_PC_DIR} /)
string(REGEX REPLACE "/$" "" QDIO_PC_TO_PREFIX "${QDIO_PC_TO_PREFIX}")
set(QDIO_PC_PREFIX "\${pcfiledir}/${QDIO_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/qdio.pc.in ${PROJECT_BINARY_DIR}/packaging/relocatable/qdio.pc @ONLY)
set(QDIO_PC_PREFIX /usr)
configure_file(${PROJECT_SOURCE_DIR}/packaging/qdio.pc.in ${PROJECT_BINARY_DIR}/packaging/usr/qdio.pc @ONLY)
install(CODE "
  string(REGEX REPLACE \"(.)/+$\" \"\\\\1\" qdio_prefix \"\${CMAKE_INSTALL_PREFIX}\")
  set(qdio_pc_variant relocatable)
  if(qdio_prefix STREQUAL \"/usr\")
    set(qdio_pc_variant usr)
  endif()
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${QDIO_PC_DIR}\" TYPE FILE
       FILES \"${PROJECT_BINARY_DIR}/packaging/\${qdio_pc_variant}/qdio.pc\")
")

# The simulated chassis under the standard VISA names: LD_LIBRARY_PATH=<lib>/qdio-sim
# puts any VISA program on it.
install(TARGETS visa_sim LIBRARY DESTINATION ${QDIO_SIMVISA_INSTALL_DIR})
configure_file(${PROJECT_SOURCE_DIR}/packaging/qdio-sim.README.in ${PROJECT_BINARY_DIR}/packaging/qdio-sim/README @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/qdio-sim/README DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/qdio-sim)
# The built-in chassis as a starting point for chassis files of one's own.
install(FILES ${PROJECT_SOURCE_DIR}/sim/default-chassis.json DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/qdio-sim/examples)
# Devices under test: behaviour scripts and a chassis file wiring them to modules.
file(GLOB QDIO_SIM_BEHAVIOUR_EXAMPLES ${PROJECT_SOURCE_DIR}/sim/examples/*.lua ${PROJECT_SOURCE_DIR}/sim/examples/*.json)
install(FILES ${QDIO_SIM_BEHAVIOUR_EXAMPLES} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/qdio-sim/examples)

configure_file(${PROJECT_SOURCE_DIR}/packaging/qdiopanel.1.in ${PROJECT_BINARY_DIR}/packaging/qdiopanel.1 @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/qdiopanel.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# AppStream: what software centres show of the panel.
configure_file(${PROJECT_SOURCE_DIR}/packaging/qdiopanel.metainfo.xml.in
  ${PROJECT_BINARY_DIR}/packaging/org.example.qdiopanel.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/org.example.qdiopanel.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/qdiopanel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/qdiopanel.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# PNG renderings of the SVG at the usual sizes, for desktops that want them.
find_program(QDIO_RSVG_CONVERT rsvg-convert)
if(QDIO_RSVG_CONVERT)
  set(QDIO_ICON_PNGS)
  foreach(size ${QDIO_ICON_SIZES})
    set(png ${PROJECT_BINARY_DIR}/packaging/icons/${size}x${size}/qdiopanel.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging/icons/${size}x${size}
      COMMAND ${QDIO_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${PROJECT_SOURCE_DIR}/packaging/qdiopanel.svg
      DEPENDS ${PROJECT_SOURCE_DIR}/packaging/qdiopanel.svg VERBATIM)
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    list(APPEND QDIO_ICON_PNGS ${png})
  endforeach()
  add_custom_target(qdiopanel_icons ALL DEPENDS ${QDIO_ICON_PNGS})
else()
  message(WARNING "rsvg-convert (librsvg2-bin; scripts/setup installs it) not found: no PNG icons")
endif()

# qdiocapture's manual page, with the same version and date.
configure_file(${PROJECT_SOURCE_DIR}/capture/qdiocapture.1.in ${PROJECT_BINARY_DIR}/packaging/qdiocapture.1 @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/qdiocapture.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The remote VISA library (qdioserver's clients) in a folder of its own, like the
# simulated one.
install(TARGETS visa_remote LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/qdio-remote)
configure_file(${PROJECT_SOURCE_DIR}/packaging/qdio-remote.README.in ${PROJECT_BINARY_DIR}/packaging/qdio-remote/README @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/qdio-remote/README DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/qdio-remote)
