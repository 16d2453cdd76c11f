# The C interface tests, the same on every system: C callers that load the built library by path and
# call it through the public header, and the fixture program that writes the signed catalog they
# work on. On Windows ctest runs them under Wine (the targets' emulator).

# qv_abi_program(name source): a C caller of the library, with the tests' loader of libraries.
function(qv_abi_program name source)
    add_executable(${name} ${CMAKE_SOURCE_DIR}/tests/Abi/${source} ${CMAKE_SOURCE_DIR}/tests/Abi/AbiLibrary.c)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/include)
    target_link_libraries(${name} PRIVATE ${CMAKE_DL_LIBS})
    if(WIN32)
        target_link_options(${name} PRIVATE -static)
    endif()
    add_dependencies(${name} QVPackager)
endfunction()

# The public header compiled as C: a C caller loads the library and calls through the vtables.
qv_abi_program(test_c_abi PackagerAbiTest.c)
add_test(NAME c_abi COMMAND test_c_abi $<TARGET_FILE:QVPackager>)

# A C caller's whole job on a signed catalog that a fixture program writes first.
add_executable(qvtest_abi_catalog ${CMAKE_SOURCE_DIR}/tests/Abi/MakeAbiCatalog.cpp)
target_link_libraries(qvtest_abi_catalog PRIVATE qvtest_support)
if(WIN32)
    target_link_options(qvtest_abi_catalog PRIVATE -static)
endif()
add_dependencies(qvtest_abi_catalog qvtest_module_versioned)
add_test(NAME c_abi_catalog COMMAND qvtest_abi_catalog ${CMAKE_BINARY_DIR}/abi-run)
set_tests_properties(c_abi_catalog PROPERTIES FIXTURES_SETUP abi_catalog)
qv_abi_program(test_c_abi_run PackagerAbiRunTest.c)
add_test(NAME c_abi_run COMMAND test_c_abi_run $<TARGET_FILE:QVPackager> ${CMAKE_BINARY_DIR}/abi-run)
set_tests_properties(c_abi_run PROPERTIES FIXTURES_REQUIRED abi_catalog
    ENVIRONMENT "QV_TRUSTED_ROOTS=${CMAKE_BINARY_DIR}/abi-run/roots.pem")

# A C host whose configuration file is broken, one process per broken form: every call returns
# an HRESULT and the object stays sound.
qv_abi_program(test_c_abi_config PackagerAbiConfigTest.c)
foreach(broken undeclared-switch both-switch empty-file)
    add_test(NAME c_abi_config_${broken}
        COMMAND test_c_abi_config $<TARGET_FILE:QVPackager> ${CMAKE_BINARY_DIR}/abi-run ${broken})
    set_tests_properties(c_abi_config_${broken} PROPERTIES FIXTURES_REQUIRED abi_catalog
        ENVIRONMENT "QV_TRUSTED_ROOTS=${CMAKE_BINARY_DIR}/abi-run/roots.pem")
endforeach()
