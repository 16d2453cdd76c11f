#pragma once

#include "QVCore/CGuid.h"
#include "QVCore/IO/CStream.h"
#include "QVPackager.h"

#include <memory>
#include <string>
#include <vector>

namespace QVDeployment
{

// Loads the 64-bit deployer core shipped in a catalog and asks it whether patch files carry an
// acceptable signature. Construction extracts the core beside the catalog, loads it and creates
// the deployer object; destruction releases the object and streams and unloads the core. The
// extracted file stays on disk and is replaced by the next extraction, but it is never what runs:
// the core is loaded from a sealed in-memory copy of the bytes read from the verified catalog, so
// neither a library on the loader's search path nor a file put in place of the extracted one can
// stand in for it. A relative catalog path is taken against the current folder.
class CDeployerClient
{
public:
    // logPath: the verification log the core writes (empty for none). A null catalogPath raises
    // CArgumentNullException ("path"). A catalog without the core part raises the reader's error; an
    // empty core "Catalog '%s' is does not contain required DLL binary '%s'"; a catalog that is not
    // signed, "Catalog '%s' is not signed: its deployer core will not be loaded."; load failures
    // CWin32Exception (error 193, a library of the wrong class or machine, is traced as x86); a core
    // without "CreateDeployer", or one whose creation or log-path call fails, CWin32Exception.
    CDeployerClient(const std::u16string& logPath, const char16_t* catalogPath);
    CDeployerClient(const CDeployerClient&) = delete;
    CDeployerClient& operator=(const CDeployerClient&) = delete;
    ~CDeployerClient();

    // Hands the core the catalog, the streams (as COM streams, kept for the client's life), a
    // manifest of the specifiers for machine "machineNameIgnored" and the request id. A second call
    // raises CInvalidOperationException "Object already initialized."; a failing core CComException.
    void Initialize(const char16_t* catalogPath, std::vector<std::unique_ptr<QVCore::IO::CStream>> streams,
                    const std::vector<PatchSpecifier>& patchSpecifiers, const QVCore::CGuid& requestId);

    // The core's verdict on the file for the patch; a failing core raises CComException.
    bool IsPatchSignatureValid(const PatchSpecifier& patchSpecifier, const std::u16string& patchFilePath);

    // The specifiers the core returned from Initialize (empty when it returned none).
    const std::vector<PatchSpecifier>& GetReturnedSpecifiers() const;
    bool IsInitialized() const;

private:
    class impl;
    std::unique_ptr<impl> impl_;
};

} // namespace QVDeployment
