# The test keys and paths, without a test framework: the test support, the benchmarks and fuzzing sign
# catalogs and find their files with them.
set(QV_TEST_PKI_SOURCES ${CMAKE_SOURCE_DIR}/tests/support/TestPki.cpp ${CMAKE_SOURCE_DIR}/tests/support/TestPaths.cpp)
add_library(qvtest_pki STATIC ${QV_TEST_PKI_SOURCES})
target_include_directories(qvtest_pki PUBLIC ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(qvtest_pki PUBLIC
    QV_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}" QV_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}")
target_link_libraries(qvtest_pki PUBLIC qvcatalog_authoring)
