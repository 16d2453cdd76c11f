# Shared test helpers (fixture generators, test listeners) in tests/support, over the test keys
# (cmake/TestPki.cmake) and GoogleTest, and the fixture modules they name: the same on every system.
file(GLOB_RECURSE QV_TEST_SUPPORT CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
list(REMOVE_ITEM QV_TEST_SUPPORT ${QV_TEST_PKI_SOURCES})
add_library(qvtest_support STATIC ${QV_TEST_SUPPORT})
target_link_libraries(qvtest_support PUBLIC qvtest_pki qvpackager_static GTest::gtest GTest::gmock)
add_subdirectory(${CMAKE_SOURCE_DIR}/tests/fixtures/modules ${CMAKE_BINARY_DIR}/tests/fixtures/modules)
add_dependencies(qvtest_support qvtest_module_versioned qvtest_module_plain)
# The build knows the modules' file names on each system; the tests ask the support for them.
target_compile_definitions(qvtest_support PRIVATE
    QV_TEST_MODULE_VERSIONED="$<TARGET_FILE:qvtest_module_versioned>"
    QV_TEST_MODULE_PLAIN="$<TARGET_FILE:qvtest_module_plain>")
