# The reference deployer core's test samples, made in the build tree on the build machine with
# MinGW, gcab, osslsigncode and a fresh test CA: QV_SIGNED_SAMPLES names their folder, the target
# qvdeployercore_samples makes them.
set(QV_SIGNED_SAMPLES ${CMAKE_BINARY_DIR}/tests/signed-samples)
add_custom_command(OUTPUT ${QV_SIGNED_SAMPLES}/a-signed.exe
    COMMAND ${CMAKE_SOURCE_DIR}/tools/QVDeployerCore/make-signed-samples.sh ${QV_SIGNED_SAMPLES}
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/QVDeployerCore/make-signed-samples.sh
    COMMENT "Signing the deployer core's test samples")
add_custom_target(qvdeployercore_samples DEPENDS ${QV_SIGNED_SAMPLES}/a-signed.exe)
