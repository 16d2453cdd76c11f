# The Windows tools, from the same sources as on Linux.

# Catalog authoring: qvpkg's catalog commands and the test support write catalogs with it.
add_subdirectory(${CMAKE_SOURCE_DIR}/tools/QVCatalogAuthoring ${CMAKE_BINARY_DIR}/tools/QVCatalogAuthoring)
