# The Windows test programs, run under Wine by scripts/test.sh --windows: the GoogleTest programs
# from a list, the C interface tests through ctest.

# GoogleTest from Debian's source package, compiled by the cross compiler.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# The test keys and the whole test support, with the fixture modules as PE libraries.
include(${CMAKE_SOURCE_DIR}/cmake/TestPki.cmake)
include(${CMAKE_SOURCE_DIR}/cmake/TestSupport.cmake)

# qv_windows_tests(FOLDER folder FILES names...): the program test_<folder> from the named test
# files of tests/<folder>. The other files of a folder test what only the POSIX backend has
# (descriptors of /proc, ELF modules, fork): they are left out here, by name.
function(qv_windows_tests)
    cmake_parse_arguments(PARSE_ARGV 0 arg "" "FOLDER" "FILES")
    string(REPLACE "/" "_" name "test_${arg_FOLDER}")
    list(TRANSFORM arg_FILES PREPEND ${CMAKE_SOURCE_DIR}/tests/${arg_FOLDER}/)
    # The library's version resource: linked in statically, the packager reads its version from
    # the module that holds it, as the Linux programs carry the library's version note.
    add_executable(${name} ${arg_FILES} ${CMAKE_BINARY_DIR}/QVPackager.rc)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(${name} PRIVATE qvtest_support GTest::gtest_main)
    # One file to copy into a Wine prefix: the compiler's runtime linked in, no DLLs beside it.
    target_link_options(${name} PRIVATE -static)
    set_property(GLOBAL APPEND PROPERTY QV_WINDOWS_TEST_PROGRAMS ${name})
endfunction()

qv_windows_tests(FOLDER NativeFramework/QVCore/QVNet FILES CIPAddressTests.cpp)
qv_windows_tests(FOLDER NativeFramework/QVCore/QVWin32 FILES FileVersionTests.cpp WindowsBackendTests.cpp)
# The built library, loaded as a caller loads it.
target_compile_definitions(test_NativeFramework_QVCore_QVWin32 PRIVATE
    QV_TEST_PACKAGER_DLL=u"$<TARGET_FILE_NAME:QVPackager>" QV_TEST_PROJECT_VERSION=u"${PROJECT_VERSION}")
add_dependencies(test_NativeFramework_QVCore_QVWin32 QVPackager)
qv_windows_tests(FOLDER NativeFramework/QVCore/QVXml
    FILES CXmlDocumentTests.cpp CXmlReaderTests.cpp CXmlWriterTests.cpp XmlLineCounterTests.cpp
          XmlParseAheadTests.cpp)
qv_windows_tests(FOLDER NativeFramework/QVCore/QVCore
    FILES CAsyncResultTests.cpp CConvertTests.cpp CDateTimeTests.cpp CExceptionTests.cpp CGuidTests.cpp
          CReproducibleRunTests.cpp CStringFormatTests.cpp CStringSplitTests.cpp CUriTests.cpp CVersionTests.cpp
          NonAsciiNamesTests.cpp OrdinalIgnoreCaseTests.cpp)

qv_windows_tests(FOLDER NativeFramework/QVCore/QVCore/Configuration FILES CConfigurationTests.cpp)
qv_windows_tests(FOLDER NativeFramework/QVCore/QVCore/Threading FILES COnceTests.cpp)
qv_windows_tests(FOLDER NativeFramework/QVCore/QVCore/IO
    FILES CMemoryStreamTests.cpp CFindFileTests.cpp CFileTests.cpp CFileStreamTests.cpp CLockedTemporaryFileTests.cpp)
qv_windows_tests(FOLDER NativeFramework/QVCore/QVCore/IO/Compression FILES CDeflateStreamTests.cpp ZipRecordsTests.cpp)
qv_windows_tests(FOLDER NativeFramework/QVCore/QVCore/Security/Cryptography
    FILES CDesTests.cpp CHashAlgorithmTests.cpp CCryptoStreamTests.cpp)
qv_windows_tests(FOLDER Include FILES GuardBoundaryTests.cpp HResultTextTests.cpp LittleEndianReaderTests.cpp)
qv_windows_tests(FOLDER Lib/Crypto FILES CBinaryHeaderTests.cpp ObfuscatedPartsTests.cpp)
qv_windows_tests(FOLDER Lib/Opc
    FILES COpcSignatureTests.cpp COpcTests.cpp CVersionedContainerTests.cpp PartNamesTests.cpp SignatureXmlTests.cpp)
qv_windows_tests(FOLDER Deployment/QVDeployment/QVDeployment/Catalog
    FILES CDeploymentCatalogTests.cpp CDeploymentPackageReaderTests.cpp CLoadedCatalogFileTests.cpp
          CReadAheadStreamTests.cpp CatalogFileCacheTests.cpp CatalogTablesTests.cpp CatalogWriterTests.cpp)
qv_windows_tests(FOLDER Lib/QVEnginesCatalog/CatalogData FILES CCustomPatchFileTests.cpp)
qv_windows_tests(FOLDER Deployment/QVDeployment/QVDeployment/PackageBuilder
    FILES CDeploymentPackageBuilderTests.cpp CFileDigestCacheTests.cpp CatalogPartsTests.cpp ManifestPartsTests.cpp
          OptionsPartsTests.cpp)
# The recording deployer cores the client and signature tests load, as PE libraries.
add_subdirectory(${CMAKE_SOURCE_DIR}/tests/fixtures/cores ${CMAKE_BINARY_DIR}/tests/fixtures/cores)
# The reference deployer core's test samples, signed on the build machine.
include(${CMAKE_SOURCE_DIR}/cmake/SignedSamples.cmake)

qv_windows_tests(FOLDER Deployment/QVDeployment/QVDeployment/DeployerClient
    FILES CDeployerClientTests.cpp CDeployerMarshalingTests.cpp)
# The packager: the same files without the faults injected through POSIX (file-system user,
# file-size limit, killed child processes) and the ELF image checks.
qv_windows_tests(FOLDER Deployment/QVPackager
    FILES CPackagerBuildTests.cpp CPackagerCatalogSharingTests.cpp CPackagerConcurrencyTests.cpp
          CPackagerErrorInfoTests.cpp CPackagerInitializeTests.cpp CPackagerQueryTests.cpp
          CPackagerSignatureTests.cpp CPackagerTamperTests.cpp CPackagerTests.cpp CPackagerTraceLogTests.cpp
          CParameterTracingTests.cpp PatchSignatureCheckTests.cpp RequestConversionTests.cpp
          RequestedPatchesTests.cpp TraceConfigurationTests.cpp)
foreach(program test_Deployment_QVDeployment_QVDeployment_DeployerClient test_Deployment_QVPackager)
    add_dependencies(${program} qvtest_core_versioned qvtest_core_plain qvtest_core_planted)
    target_compile_definitions(${program} PRIVATE
        QV_TEST_CORE_VERSIONED="$<TARGET_FILE:qvtest_core_versioned>" QV_TEST_CORE_PLAIN="$<TARGET_FILE:qvtest_core_plain>"
        QV_TEST_CORE_PLANTED="$<TARGET_FILE:qvtest_core_planted>")
endforeach()
add_dependencies(test_Deployment_QVPackager qvdeployercore_samples QVDeployerCore)
target_compile_definitions(test_Deployment_QVPackager PRIVATE QV_SIGNED_SAMPLES="${QV_SIGNED_SAMPLES}"
    QV_REFERENCE_CORE="$<TARGET_FILE:QVDeployerCore>")
qv_windows_tests(FOLDER Deployment/QVDeployment/QVDeployment/Options
    FILES CCoreDeploymentOptionsTests.cpp CCryptoSettingsTests.cpp CNonCoreDeploymentOptionsTests.cpp
          PatchSpecifierTests.cpp SafeRebootTimeoutsTests.cpp)

# The reference packages, which scripts/test.sh --windows holds to the Linux build's bytes.
# It carries the library's version resource, as the test programs do.
add_executable(qvtest_reference_packages ${CMAKE_SOURCE_DIR}/tests/Reproducible/MakeReferencePackages.cpp
    ${CMAKE_BINARY_DIR}/QVPackager.rc)
target_link_libraries(qvtest_reference_packages PRIVATE qvtest_support)
target_link_options(qvtest_reference_packages PRIVATE -static)

# The C interface tests, registered with ctest as on Linux and run under Wine.
enable_testing()
find_program(QV_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QV_WINE})
include(${CMAKE_SOURCE_DIR}/cmake/AbiTests.cmake)

# The reference deployer core's checks, on the signed samples and on QVDeployerCore64.dll.
qv_windows_tests(FOLDER tools/QVDeployerCore
    FILES AuthenticodeSignatureTests.cpp CDeployerCoreTests.cpp ListedNameTests.cpp)
target_link_libraries(test_tools_QVDeployerCore PRIVATE qvdeployercore_verifier)
add_dependencies(test_tools_QVDeployerCore qvdeployercore_samples QVDeployerCore)
target_compile_definitions(test_tools_QVDeployerCore PRIVATE QV_SIGNED_SAMPLES="${QV_SIGNED_SAMPLES}"
    QV_REFERENCE_CORE="$<TARGET_FILE:QVDeployerCore>")

# qvpkg's own pieces (the program run from outside is the sample job's part).
qv_windows_tests(FOLDER tools/qvpkg
    FILES BuildInOrderTests.cpp CBuildRequestTests.cpp CatalogDescriptionTests.cpp ToolTextTests.cpp)
target_link_libraries(test_tools_qvpkg PRIVATE qvpkg_core)
target_compile_definitions(test_tools_qvpkg PRIVATE QVPKG_VERSION="${PROJECT_VERSION}")

# The list of GoogleTest programs scripts/test.sh --windows runs.
get_property(programs GLOBAL PROPERTY QV_WINDOWS_TEST_PROGRAMS)
list(TRANSFORM programs APPEND .exe)
string(REPLACE ";" "\n" programs "${programs}")
file(WRITE ${CMAKE_BINARY_DIR}/windows-tests.txt "${programs}\n")
