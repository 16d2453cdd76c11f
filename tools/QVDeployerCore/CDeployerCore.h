#pragma once

#include "QVDeployment/DeployerClient/IDeployerCore.h"
#include "VendorRule.h"
#include "VerificationLog.h"

#include <atomic>
#include <map>
#include <vector>

namespace QVDeployerCore
{

// The reference deployer core. Initialize reads, for the requested patches, each one's vendor
// certificate rule from the catalog; IsPatchSignatureValid holds the file's Authenticode signature
// against the patch's rule and writes the verdict to the verification log. Both interfaces are
// offered; no exception leaves a slot.
class CDeployerCore final : public QVDeployment::TUnusedDeployerSlots<QVDeployment::IDeployerCore>
{
public:
    CDeployerCore();
    CDeployerCore(const CDeployerCore&) = delete;
    CDeployerCore& operator=(const CDeployerCore&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // Returns the requested specifiers the catalog knows; the array lives until the last Release.
    HRESULT Initialize(const char16_t* catalogPath, const QVDeployment::DeployerStreamList* streams,
                       const QVDeployment::MarshaledMachine* manifest, const GUID* requestId,
                       const PatchSpecifier** returnedSpecifiers, std::uint64_t* returnedCount) override;
    HRESULT SetLogPath(const char16_t* logPath, std::uint32_t reserved) override;
    // A patch that Initialize did not find in the catalog is not acceptable. A patch file that
    // cannot be opened or read fails the call with the system's error as HRESULT (for example
    // 0x80070002 for a missing file); a folder, FIFO or device is refused as not acceptable.
    HRESULT IsPatchSignatureValid(const PatchSpecifier* patch, const char16_t* patchFilePath,
                                  std::uint8_t* isAcceptable) override;

private:
    ~CDeployerCore();

    // The newer interface over the same object.
    class CNewer final : public QVDeployment::TUnusedDeployerSlots<QVDeployment::IDeployerCore2>
    {
    public:
        explicit CNewer(CDeployerCore& owner) : owner_(owner) {}
        HRESULT QueryInterface(REFIID riid, void** ppv) override { return owner_.QueryInterface(riid, ppv); }
        ULONG AddRef() override { return owner_.AddRef(); }
        ULONG Release() override { return owner_.Release(); }
        HRESULT Initialize(const char16_t* catalogPath, const QVDeployment::DeployerStreamList* streams,
                           const QVDeployment::MarshaledMachine* manifest, const GUID* requestId,
                           const PatchSpecifier** returnedSpecifiers, std::uint64_t* returnedCount) override
        {
            return owner_.Initialize(catalogPath, streams, manifest, requestId, returnedSpecifiers,
                                     returnedCount);
        }
        HRESULT SetLogPath(const char16_t* logPath) override { return owner_.SetLogPath(logPath, 0); }
        HRESULT IsPatchSignatureValid(const PatchSpecifier* patch, const char16_t* patchFilePath,
                                      std::uint8_t* isAcceptable) override
        {
            return owner_.IsPatchSignatureValid(patch, patchFilePath, isAcceptable);
        }

    private:
        CDeployerCore& owner_;
    };

    struct KeyLess
    {
        bool operator()(const GUID& left, const GUID& right) const;
    };

    std::atomic<ULONG> references_{1};
    CNewer newer_{*this};
    CVerificationLog log_;
    std::map<GUID, VendorRule, KeyLess> rules_;
    std::vector<PatchSpecifier> known_;
};

} // namespace QVDeployerCore
