# What `cmake --install` and the Debian package give users: the driver library with
# its headers, pkg-config file and CMake package; the panel with its desktop entry
# and icon (the program and its resource file are installed by panel/); the loadable
# simulated VISA library in a folder of its own.
include(CMakePackageConfigHelpers)

set(QDIO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/qdio)
set(QDIO_SIMVISA_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/qdio-sim)

# The toolkit finds the resource file beside the program or in ../share/qdiopanel.
file(RELATIVE_PATH QDIO_DATA_FROM_BIN /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_DATADIR}/qdiopanel)
if(NOT QDIO_DATA_FROM_BIN STREQUAL "../share/qdiopanel")
  message(WARNING "qdiopanel looks for its resource file in ../share/qdiopanel beside ${CMAKE_INSTALL_BINDIR}; "
                  "with CMAKE_INSTALL_DATADIR=${CMAKE_INSTALL_DATADIR} the installed program will not find it")
endif()

# Driver: libqdio.so.1.3.0, its soname link and the development link.
install(TARGETS qdio EXPORT qdioTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/driver/qdio.h ${PROJECT_SOURCE_DIR}/platform/visa/vitypes.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT qdioTargets NAMESPACE qdio:: DESTINATION ${QDIO_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/packaging/qdioConfig.cmake.in
  ${PROJECT_BINARY_DIR}/packaging/qdioConfig.cmake
  INSTALL_DESTINATION ${QDIO_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/packaging/qdioConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/packaging/qdioConfig.cmake ${PROJECT_BINARY_DIR}/packaging/qdioConfigVersion.cmake
  DESTINATION ${QDIO_CMAKE_DIR})

# The .pc file names its prefix relative to its own folder, so it stays right in a
# prefix given at install time (cmake --install --prefix, the package's /usr).
file(RELATIVE_PATH QDIO_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" QDIO_PC_TO_PREFIX "${QDIO_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/qdio.pc.in ${PROJECT_BINARY_DIR}/packaging/qdio.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/qdio.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The simulated chassis under the standard VISA names: LD_LIBRARY_PATH=<lib>/qdio-sim
# puts any VISA program on it.
if(TARGET visa_sim)
  install(TARGETS visa_sim LIBRARY DESTINATION ${QDIO_SIMVISA_INSTALL_DIR})
endif()

if(TARGET qdiopanel)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/qdiopanel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/qdiopanel.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

# Debian package of the whole: cpack -G DEB in the build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qdio)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "QD7210R driver developers")
set(CPACK_PACKAGE_CONTACT "QD7210R driver developers <qdio@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "QD7210R digital I/O module: instrument driver, soft front panel and simulated chassis")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "libqdio, the instrument driver of the QD7210R 48-channel VXIbus digital I/O module, "
    "with its C header, pkg-config file and CMake package; qdiopanel, the module's soft "
    "front panel; and a simulated chassis as a loadable VISA library.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# No shlibs file: it would also offer the private simulated libvisa to other
# packages. The loader's cache learns of libqdio through the ldconfig trigger.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/triggers)
set(CPACK_STRIP_FILES ON)
include(CPack)
