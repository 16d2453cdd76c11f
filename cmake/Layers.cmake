# The library's layers, bottom first. Each layer is an object library that compiles its own files,
# sees the headers of its own layer and of the layers it links, and nothing else: its headers are
# gathered under an include root of its own in the build tree (links to the sources, under the path
# the code includes them by), so an include of a higher layer's header does not compile.
#
#   qv_platform          the operating system's services (QVWin32, QVNet, the environment, paths,
#                        stack capture, file identities, folder locks) and the strings, messages
#                        and exceptions they speak in; the only layer that includes the system's
#                        own headers (scripts/check-platform-calls.sh)
#   qv_core              values: GUIDs, dates, URIs, conversions, streams in memory
#   qv_xml               the XML reader and writer (libxml2)
#   qv_io                files, locks, threads, traces, the configuration file, certificates
#   qv_crypto            obfuscated parts and the binary header
#   qv_opc               OPC packages: parts, relationships, digests, signatures
#   qv_engines_catalog   the custom patch catalog
#   qv_options           deployment options (the first of the four deployment subsystems)
#   qv_catalog           the deployment catalog
#   qv_deployer_client   the deployer core's loader and client
#   qv_package_builder   the package builder
#   qv_packager          the packager's interfaces (what CreatePackager hands out)

set(QV_LAYER_TREE ${CMAKE_BINARY_DIR}/layers)

# The path a header is included by: relative to the include root its folder belongs to.
function(qv_include_path header out)
    set(src ${CMAKE_SOURCE_DIR}/src)
    foreach(root ${src}/NativeFramework/QVCore ${src}/Deployment/QVDeployment ${src}/Deployment ${src}/Lib ${src})
        string(FIND "${header}" "${root}/" at)
        if(at EQUAL 0)
            file(RELATIVE_PATH relative ${root} ${header})
            set(${out} ${relative} PARENT_SCOPE)
            return()
        endif()
    endforeach()
    message(FATAL_ERROR "${header} is under no include root")
endfunction()

# qv_layer(NAME target FILES globs... [EXCEPT globs...] [LINKS targets...])
# Globs are relative to src/; EXCEPT takes files another layer owns.
function(qv_layer name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "FILES;EXCEPT;LINKS")
    set(patterns)
    foreach(glob ${arg_FILES})
        list(APPEND patterns ${CMAKE_SOURCE_DIR}/src/${glob})
    endforeach()
    file(GLOB files CONFIGURE_DEPENDS ${patterns})
    foreach(glob ${arg_EXCEPT})
        file(GLOB excluded CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${glob})
        list(REMOVE_ITEM files ${excluded})
    endforeach()
    set(sources ${files})
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    # A platform call has its POSIX and its Windows implementation side by side (FooPosix.cpp,
    # FooWindows.cpp behind Foo.h); the target system compiles one. Both stay in the layer's lists.
    set(compiled ${sources})
    if(WIN32)
        list(FILTER compiled EXCLUDE REGEX "Posix\\.cpp$")
    else()
        list(FILTER compiled EXCLUDE REGEX "Windows\\.cpp$")
    endif()
    set(headers ${files})
    list(FILTER headers INCLUDE REGEX "\\.h$")

    set(tree ${QV_LAYER_TREE}/${name})
    file(REMOVE_RECURSE ${tree})
    foreach(header ${headers})
        qv_include_path(${header} path)
        get_filename_component(folder ${tree}/${path} DIRECTORY)
        file(MAKE_DIRECTORY ${folder})
        file(CREATE_LINK ${header} ${tree}/${path} SYMBOLIC)
    endforeach()
    set_property(GLOBAL APPEND PROPERTY QV_LAYER_FILES ${sources} ${headers})
    # The layer's files, relative to the source tree, for checks outside CMake
    # (scripts/check-platform-calls.sh reads the platform layer's).
    set(listed)
    foreach(file ${sources} ${headers})
        file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${file})
        string(APPEND listed "${relative}\n")
    endforeach()
    file(WRITE ${QV_LAYER_TREE}/${name}.files "${listed}")

    add_library(${name} OBJECT ${compiled} ${headers})
    target_include_directories(${name} PUBLIC ${tree})
    target_link_libraries(${name} PUBLIC qv_build_settings ${arg_LINKS})
    qv_strict_warnings(${name})
endfunction()

# What every layer is compiled with.
add_library(qv_build_settings INTERFACE)
target_include_directories(qv_build_settings INTERFACE ${CMAKE_SOURCE_DIR}/include)
target_compile_definitions(qv_build_settings INTERFACE QVPACKAGER_BUILDING=1
    QV_VERSION_MAJOR=${PROJECT_VERSION_MAJOR} QV_VERSION_MINOR=${PROJECT_VERSION_MINOR}
    QV_VERSION_BUILD=${PROJECT_VERSION_PATCH} QV_VERSION_REVISION=${PROJECT_VERSION_TWEAK})

set(core NativeFramework/QVCore/QVCore)
qv_layer(qv_platform
    FILES NativeFramework/QVCore/QVWin32/* NativeFramework/QVCore/QVNet/* Include/SourceLocation.h
          Include/LittleEndianReader.h
          ${core}/CString.* ${core}/CException.* ${core}/CExceptions.* ${core}/CArgumentException.*
          ${core}/CStackTrace* ${core}/StackFrames.h ${core}/CMessageCatalogue.* ${core}/CVersion.* ${core}/OrdinalIgnoreCase.*
          ${core}/HexDigits.h ${core}/CEnvironment.* ${core}/IO/CPath* ${core}/IO/CFolderLock*
          ${core}/IO/FileIdentity.*
    EXCEPT NativeFramework/QVCore/QVWin32/Streams.*
    LINKS Threads::Threads ${CMAKE_DL_LIBS})
if(WIN32)
    # The real services: sockets (address texts), the CNG generator, the certificate stores, version
    # resources, the process token, the registry and the event log, the system version.
    target_link_libraries(qv_platform PUBLIC ws2_32 bcrypt crypt32 version advapi32 ntdll)
endif()
qv_layer(qv_core
    FILES ${core}/CGuid.* ${core}/CDateTime.* ${core}/CReproducibleRun.* ${core}/CUri.* ${core}/CUriBuilder.* ${core}/CConvert.*
          ${core}/IO/CStream.* ${core}/IO/CMemoryStream.* ${core}/IO/CBorrowedStream.h
    LINKS qv_platform OpenSSL::Crypto)
qv_layer(qv_xml FILES NativeFramework/QVCore/QVXml/* LINKS qv_core LibXml2::LibXml2)
qv_layer(qv_io
    FILES ${core}/IAsyncResult.h ${core}/CAsyncResult.* ${core}/IO/* ${core}/IO/Compression/*
          ${core}/Threading/* ${core}/Diagnostics/* ${core}/Diagnostics/Configuration/* ${core}/Configuration/*
          ${core}/Security/* ${core}/Security/Cryptography/* NativeFramework/QVCore/QVWin32/Streams.*
    EXCEPT ${core}/IO/CStream.* ${core}/IO/CMemoryStream.* ${core}/IO/CBorrowedStream.h ${core}/IO/CPath*
           ${core}/IO/CFolderLock* ${core}/IO/FileIdentity.*
    LINKS qv_xml ZLIB::ZLIB OpenSSL::Crypto ${ISAL_LIBRARY})
if(WIN32)
    target_compile_definitions(qv_io PRIVATE QV_CRC32_ZLIB=1)
else()
    target_include_directories(qv_io SYSTEM PRIVATE ${ISAL_INCLUDE_DIR})
endif()
qv_layer(qv_crypto FILES Lib/Crypto/* LINKS qv_io)
qv_layer(qv_opc FILES Lib/Opc/* LINKS qv_crypto)
qv_layer(qv_engines_catalog FILES Lib/QVEnginesCatalog/* Lib/QVEnginesCatalog/CatalogData/* LINKS qv_crypto)
set(deployment Deployment/QVDeployment/QVDeployment)
qv_layer(qv_options FILES ${deployment}/Options/* LINKS qv_io)
qv_layer(qv_catalog FILES ${deployment}/Catalog/* LINKS qv_options qv_opc qv_engines_catalog)
qv_layer(qv_deployer_client FILES ${deployment}/DeployerClient/* LINKS qv_catalog)
qv_layer(qv_package_builder FILES ${deployment}/PackageBuilder/* LINKS qv_deployer_client)
qv_layer(qv_packager FILES Deployment/QVPackager/* Include/GuardBoundary.h Include/FailureSink.h
    LINKS qv_package_builder)

set(QV_LAYERS qv_platform qv_core qv_xml qv_io qv_crypto qv_opc qv_engines_catalog qv_options qv_catalog
    qv_deployer_client qv_package_builder qv_packager)

# Every file under src/ belongs to exactly one layer.
file(GLOB_RECURSE QV_ALL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.cpp ${CMAKE_SOURCE_DIR}/src/*.h)
get_property(QV_LAYERED GLOBAL PROPERTY QV_LAYER_FILES)
set(QV_UNLAYERED ${QV_ALL_SOURCES})
list(REMOVE_ITEM QV_UNLAYERED ${QV_LAYERED})
if(QV_UNLAYERED)
    message(FATAL_ERROR "files in no layer (cmake/Layers.cmake): ${QV_UNLAYERED}")
endif()
list(LENGTH QV_LAYERED layered)
list(REMOVE_DUPLICATES QV_LAYERED)
list(LENGTH QV_LAYERED distinct)
if(NOT layered EQUAL distinct)
    message(FATAL_ERROR "a file is in two layers (cmake/Layers.cmake)")
endif()
