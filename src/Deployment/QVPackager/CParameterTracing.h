#pragma once

#include "QVPackager.h"

namespace QVPackager
{

// Writes the caller's parameter records into the packager's trace, so that a call can be
// reproduced from the log alone. Every line goes to the packager's trace source at Verbose level
// (the preamble at Information) and is formatted only when the switch lets it through. Apart from
// the preamble's version check, tracing never fails a call: a null sub-record or array prints as
// such, and a failing listener is ignored. Passwords inside addresses are masked.
class CParameterTracing
{
public:
    CParameterTracing() = delete;

    // The banner of an Initialize: the host program and the packager library with their versions,
    // the OS version and the current directory. A packager library without a version raises
    // CInvalidOperationException, whatever the trace level.
    static void TraceLogPreamble();

    static void TraceRawParams(const InitializeParameters& parameters);

    // One build request: the manifest (with the patch groups of IPackager4), the options of that
    // interface version, then the package path.
    static void TraceRawParams(const PackageManifest& manifest, const char16_t* packagePath,
                               const DeploymentOptions92& options);
    static void TraceRawParams(const PackageManifest& manifest, const char16_t* packagePath,
                               const DeploymentOptions93& options);
    static void TraceRawParams(const PackageManifest& manifest, const char16_t* packagePath,
                               const DeploymentOptions2& options);
    static void TraceRawParams(const PackageManifest& manifest, const char16_t* packagePath,
                               const DeploymentOptions3& options);
    static void TraceRawParams(const PackageManifest4& manifest, const char16_t* packagePath,
                               const DeploymentOptions3& options);
};

} // namespace QVPackager
