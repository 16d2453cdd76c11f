#include "PatchSignatureCheck.h"

#include "QVCore/CGuid.h"
#include "QVCore/Diagnostics/CTraceSource.h"
#include "QVCore/IO/CPath.h"
#include "QVDeployment/DeployerClient/CDeployerClient.h"

namespace QVPackager
{

std::u16string VerificationLogPath(const std::u16string& traceLogPath)
{
    if (traceLogPath.empty())
    {
        return {};
    }
    const std::u16string folder = QVCore::IO::CPath::GetDirectoryName(traceLogPath.c_str());
    return QVCore::IO::CPath::Combine(folder.c_str(), u"verification.log");
}

bool CheckPatchFileSignature(const std::u16string& traceLogPath, const std::u16string& catalogPath,
                             const PatchSpecifier& patch, const std::u16string& filePath)
{
    using QVCore::Diagnostics::CTraceSource;
    using QVCore::Diagnostics::TraceEventType;

    QVDeployment::CDeployerClient client(VerificationLogPath(traceLogPath), catalogPath.c_str());
    client.Initialize(catalogPath.c_str(), {}, {patch}, QVCore::CGuid::NewGuid());
    const bool valid = client.IsPatchSignatureValid(patch, filePath);
    if (!valid)
    {
        QV_TRACE(CTraceSource::Packager, TraceEventType::Warning,
                 u"QVPackager::CPackager::IsPatchFileSignatureValid", u"Patch signature is not valid: %s",
                 filePath);
    }
    return valid;
}

} // namespace QVPackager
