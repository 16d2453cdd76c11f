# The Windows tools, from the same sources as on Linux.

# Catalog authoring: qvpkg's catalog commands and the test support write catalogs with it.
add_subdirectory(${CMAKE_SOURCE_DIR}/tools/QVCatalogAuthoring ${CMAKE_BINARY_DIR}/tools/QVCatalogAuthoring)

# nlohmann json and CLI11 are header-only and the same for every target, but the cross toolchain
# finds no package of the build machine. Their Debian header folders alone are shown to the
# compiler, through links in the build tree: the rest of /usr/include belongs to the build machine.
set(QV_HEADER_ONLY ${CMAKE_BINARY_DIR}/header-only)
file(MAKE_DIRECTORY ${QV_HEADER_ONLY})
foreach(folder nlohmann CLI)
    if(NOT IS_DIRECTORY /usr/include/${folder})
        message(FATAL_ERROR "/usr/include/${folder} is missing: install nlohmann-json3-dev and libcli11-dev")
    endif()
    file(CREATE_LINK /usr/include/${folder} ${QV_HEADER_ONLY}/${folder} SYMBOLIC)
endforeach()
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${QV_HEADER_ONLY})
add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 SYSTEM INTERFACE ${QV_HEADER_ONLY})

# The deployer core's verifier, QVDeployerCore64.dll and qvpkg.exe.
add_subdirectory(${CMAKE_SOURCE_DIR}/tools ${CMAKE_BINARY_DIR}/tools)
