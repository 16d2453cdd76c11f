# The Windows build: the library's layers over the Windows backend of the platform layer, and the
# test programs that build for Windows so far, run under Wine.

# QVPackager.dll: the layers and the static OpenSSL, libxml2, zlib and compiler runtime in one file
# that exports CreatePackager only (the one function marked for export) and carries the project
# version in its version resource.
enable_language(RC)
configure_file(${CMAKE_SOURCE_DIR}/cmake/QVPackager.rc.in ${CMAKE_BINARY_DIR}/QVPackager.rc @ONLY)
add_library(QVPackager SHARED ${CMAKE_BINARY_DIR}/QVPackager.rc)
target_link_libraries(QVPackager PRIVATE ${QV_LAYERS})
set_target_properties(QVPackager PROPERTIES PREFIX "")
target_link_options(QVPackager PRIVATE -static -Wl,--no-undefined)

# The tools: catalog authoring, qvpkg and the reference deployer core.
include(${CMAKE_SOURCE_DIR}/cmake/WindowsTools.cmake)
# The test programs that build for Windows, run under Wine by scripts/test.sh --windows.
include(${CMAKE_SOURCE_DIR}/cmake/WindowsTests.cmake)
