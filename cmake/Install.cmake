# Installation: the shared library with its soname, both public headers, a pkg-config file and a
# CMake package, so that a caller finds the packager with either tool.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set_target_properties(QVPackager PROPERTIES
    VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}
    SOVERSION ${PROJECT_VERSION_MAJOR})
target_include_directories(QVPackager INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

install(TARGETS QVPackager EXPORT QVPackagerTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development)
install(FILES ${CMAKE_SOURCE_DIR}/include/QVPackager.h ${CMAKE_SOURCE_DIR}/include/QVPackager.hpp
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

set(QV_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/QVPackager)
install(EXPORT QVPackagerTargets NAMESPACE QVPackager:: DESTINATION ${QV_CMAKE_DIR} COMPONENT development)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/QVPackagerConfig.cmake.in
    ${CMAKE_BINARY_DIR}/QVPackagerConfig.cmake INSTALL_DESTINATION ${QV_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/QVPackagerConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/QVPackagerConfig.cmake ${CMAKE_BINARY_DIR}/QVPackagerConfigVersion.cmake
    DESTINATION ${QV_CMAKE_DIR} COMPONENT development)

# The prefix is found from the .pc file's own place, so an installed tree may be moved.
file(RELATIVE_PATH QV_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" QV_PC_TO_PREFIX "${QV_PC_TO_PREFIX}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/QVPackager.pc.in ${CMAKE_BINARY_DIR}/QVPackager.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/QVPackager.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
    COMPONENT development)
