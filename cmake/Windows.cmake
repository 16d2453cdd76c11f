# The Windows build: the library's layers over the Windows backend of the platform layer, and the
# test programs that build for Windows so far, run under Wine.

enable_language(RC)
# qv_version_resource(target file-name file-type description): the project version in the target's
# version resource, which names it file-name; file-type is VFT_DLL or VFT_APP.
function(qv_version_resource target QV_RC_FILE_NAME QV_RC_FILE_TYPE QV_RC_DESCRIPTION)
    get_filename_component(QV_RC_INTERNAL_NAME ${QV_RC_FILE_NAME} NAME_WLE)
    configure_file(${CMAKE_SOURCE_DIR}/cmake/VersionInfo.rc.in ${CMAKE_BINARY_DIR}/${QV_RC_INTERNAL_NAME}.rc @ONLY)
    target_sources(${target} PRIVATE ${CMAKE_BINARY_DIR}/${QV_RC_INTERNAL_NAME}.rc)
endfunction()

# QVPackager.dll: the layers and the static OpenSSL, libxml2, zlib and compiler runtime in one file
# that exports CreatePackager only (the one function marked for export) and carries the project
# version in its version resource.
add_library(QVPackager SHARED)
qv_version_resource(QVPackager QVPackager.dll VFT_DLL "QVPackager patch deployment packager")
target_link_libraries(QVPackager PRIVATE ${QV_LAYERS})
# QVPackager.lib is its import library, under the name Windows linkers look for.
set_target_properties(QVPackager PROPERTIES PREFIX "" IMPORT_PREFIX "" IMPORT_SUFFIX ".lib")
# What a Windows user takes from build-windows/: the DLL, its import library and these headers
# (copied again whenever one changes).
foreach(header QVPackager.h QVPackager.hpp)
    configure_file(${CMAKE_SOURCE_DIR}/include/${header} ${CMAKE_BINARY_DIR}/include/${header} COPYONLY)
endforeach()
target_link_options(QVPackager PRIVATE -static -Wl,--no-undefined)

# The tools: catalog authoring, qvpkg and the reference deployer core.
include(${CMAKE_SOURCE_DIR}/cmake/WindowsTools.cmake)
# The test programs that build for Windows, run under Wine by scripts/test.sh --windows.
include(${CMAKE_SOURCE_DIR}/cmake/WindowsTests.cmake)
