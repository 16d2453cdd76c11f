/*
 * Implements the packager object. The Initialize, list, lookup, extract and build methods check
 * their pointer arguments first, rejecting with a traced message that is kept per thread. They
 * then run their body through impl::Guarded, which takes the recursive object lock and hands any
 * exception to GuardBoundary. Initialize resets the impl, copies the trace and catalog settings,
 * writes the trace preamble and publishes the three patch lists that LoadCatalog returns. Pointers
 * handed to callers point into impl storage and last until the next Initialize or the object's
 * end. File names and download entries are cached per patch specifier.
 */
#include "QVPackager/CPackager.h"

#include "Include/GuardBoundary.h"
#include "QVCore/CExceptions.h"
#include "QVCore/CGuid.h"
#include "QVCore/Diagnostics/CTraceScope.h"
#include "QVCore/IO/CPath.h"
#include "QVDeployment/Catalog/CDeploymentCatalog.h"
#include "QVDeployment/PackageBuilder/CDeploymentPackageBuilder.h"
#include "QVPackager/ArgumentChecks.h"
#include "QVPackager/CLastErrors.h"
#include "QVPackager/CParameterTracing.h"
#include "QVPackager/DeployInterpreterExtraction.h"
#include "QVPackager/Initialization.h"
#include "QVPackager/PatchSignatureCheck.h"
#include "QVPackager/PatchSpecifierKey.h"
#include "QVPackager/RequestConversion.h"
#include "QVPackager/TraceConfiguration.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace QVPackager
{

using QVCore::Diagnostics::CTraceSource;

namespace
{
// Fully qualified names that label trace lines and rejections for each method; kInitializeBody
// names the scope traced inside Initialize's guarded body.
constexpr const char16_t* kInitialize = u"QVPackager::CPackager::Initialize";
constexpr const char16_t* kInitializeBody = u"QVPackager::CPackager::Initialize::<lambda_1>::operator ()";
constexpr const char16_t* kGetInstallablePatches = u"QVPackager::CPackager::GetInstallablePatches";
constexpr const char16_t* kGetUninstallablePatches = u"QVPackager::CPackager::GetUninstallablePatches";
constexpr const char16_t* kGetUnresolvedPatches = u"QVPackager::CPackager::GetUnresolvedPatches";
constexpr const char16_t* kGetPatchFileName = u"QVPackager::CPackager::GetPatchFileName";
constexpr const char16_t* kGetDownloadInformation = u"QVPackager::CPackager::GetDownloadInformation";
constexpr const char16_t* kIsPatchFileSignatureValid = u"QVPackager::CPackager::IsPatchFileSignatureValid";
constexpr const char16_t* kExtractDeployInterpreter = u"QVPackager::CPackager::ExtractDeployInterpreter";
constexpr const char16_t* kBuildDeploymentPackage = u"QVPackager::CPackager::BuildDeploymentPackage";
// Names the shared check helper below, so its rejections are traced as coming from it rather than
// from whichever BuildDeploymentPackage overload called it.
constexpr const char16_t* kBuildArgumentChecks = u"`anonymous-namespace'::BuildDeploymentPackageCommonImpl";

// The argument checks every BuildDeploymentPackage variant shares; S_OK when all pass.
HRESULT BuildDeploymentPackageCommonImpl(IFailureSink& sink, const void* manifest,
                                         const char16_t* packagePath, const void* deploymentOptions)
{
    // The checks run in this order, so a call with both manifest and packagePath null reports only
    // 'manifest'. Null arguments give E_POINTER, while an empty packagePath gives the default
    // E_INVALIDARG.
    if (manifest == nullptr)
    {
        return RejectArgument(sink, kBuildArgumentChecks, u"'manifest' is null.", E_POINTER);
    }
    if (deploymentOptions == nullptr)
    {
        return RejectArgument(sink, kBuildArgumentChecks, u"'deploymentOptions' is null.", E_POINTER);
    }
    if (packagePath == nullptr)
    {
        return RejectArgument(sink, kBuildArgumentChecks, u"'packagePath' is null.", E_POINTER);
    }
    if (*packagePath == u'\0')
    {
        return RejectArgument(sink, kBuildArgumentChecks, u"'packagePath' is empty.");
    }
    return S_OK;
}
} // namespace

// Holds all state of one packager object. Apart from refCount and errors, its members are read and
// written only inside Guarded bodies, under lock.
class CPackager::impl
{
public:
    // Recursive: a thread that already holds it can take it again without blocking itself.
    std::recursive_mutex lock;
    // Starts at zero, so the object holds no reference until the first AddRef, and Release deletes
    // it when the count falls back to zero.
    std::atomic<std::uint32_t> refCount{0};
    // Apart from the lock: a thread asks for its last error without waiting for another's call.
    CLastErrors errors;
    // Set by a successful Initialize; the object counts as initialised exactly while it is set.
    std::unique_ptr<QVDeployment::CDeploymentPackageBuilder> packageBuilder;

    // The lists that GetInstallablePatches and its two siblings hand out. Publish points each one
    // into the matching vector below, and an empty vector gives {0, nullptr}.
    PatchSpecifierList unresolved{};
    PatchSpecifierList installable{};
    PatchSpecifierList uninstallable{};
    // Own the specifiers the lists point at, so a list a caller holds is only meaningful until
    // Reset or the next Publish replaces these vectors.
    std::vector<PatchSpecifier> uninstallableVector;
    std::vector<PatchSpecifier> unresolvedVector;
    std::vector<PatchSpecifier> installableVector;

    // Copied from the parameters by CopySettings. traceLogPath is also handed to the signature
    // check.
    std::u16string traceLogPath;
    std::uint32_t traceLevel = 0;
    std::uint32_t traceLogMaxFileCount = 0;
    std::uint64_t traceLogMaxSize = 0;
    std::u16string catalogPath;

    // Cache of file names by specifier. The c_str pointers GetPatchFileName hands out survive
    // later insertions, since unordered_map never moves its elements; they end when Reset clears
    // the map.
    std::unordered_map<PatchSpecifier, std::u16string, PatchSpecifierHash, PatchSpecifierEqual>
        patchFileNames;
    // The pointers handed out for a patch point into its entry.
    std::unordered_map<PatchSpecifier, QVDeployment::CDownloadEntry, PatchSpecifierHash, PatchSpecifierEqual>
        downloadInformation;

    // Runs a method body under the object lock inside the error boundary.
    template <class TBody>
    HRESULT Guarded(const char16_t* name, TBody&& body,
                    const CSourceLocation& where = CSourceLocation::Current())
    {
        std::lock_guard guard(lock);
        return GuardBoundary(name, std::forward<TBody>(body), where, &errors);
    }

    // Returns the catalog of the builder that Initialize set, throwing through RequireInitialized
    // before a null builder could be dereferenced.
    const QVDeployment::CDeploymentCatalog& RequireCatalog(const char16_t* function) const
    {
        RequireInitialized(function);
        return packageBuilder->GetCatalog();
    }

    void RequireInitialized(const char16_t* function) const
    {
        if (!packageBuilder)
        {
            // Thrown inside a Guarded body, so the caller gets the HRESULT that GuardBoundary
            // returns for it rather than the exception.
            throw QVCore::CInvalidOperationException(u"Not initialized", QV_SITE(function));
        }
    }

    // Forgets everything a previous Initialize produced.
    void Reset()
    {
        // Dropping the builder first marks the object uninitialised. If a later step of Initialize
        // throws, the methods that call RequireInitialized then refuse instead of using stale
        // state.
        packageBuilder.reset();
        // The lists are emptied before the vectors they point into are cleared, so no list is left
        // pointing at destroyed specifiers.
        unresolved = installable = uninstallable = PatchSpecifierList{};
        uninstallableVector.clear();
        unresolvedVector.clear();
        installableVector.clear();
        patchFileNames.clear();
        downloadInformation.clear();
        catalogPath.clear();
        traceLogPath.clear();
    }

    // Moves the three vectors in first and then derives each list from its vector's final storage.
    // Deriving the lists before the move would leave them pointing into the moved-from argument.
    void Publish(SRequestedPatches lists)
    {
        installableVector = std::move(lists.installable);
        uninstallableVector = std::move(lists.uninstallable);
        unresolvedVector = std::move(lists.unresolved);
        installable = ListOf(installableVector);
        uninstallable = ListOf(uninstallableVector);
        unresolved = ListOf(unresolvedVector);
    }

    static PatchSpecifierList ListOf(const std::vector<PatchSpecifier>& patches)
    {
        // Example: an empty vector gives {0, nullptr}, and three specifiers give {3, data()}
        // pointing into the vector.
        return {patches.size(), patches.empty() ? nullptr : patches.data()};
    }

    // Copies only scalars and owned strings, so none of the caller's parameter pointers are kept
    // after Initialize returns; a null TraceLogPath becomes u"QVPackager.log".
    void CopySettings(const InitializeParameters& parameters)
    {
        traceLevel = parameters.TraceLevel;
        traceLogPath = parameters.TraceLogPath != nullptr ? parameters.TraceLogPath : u"QVPackager.log";
        traceLogMaxFileCount = parameters.TraceLogMaxFileCount;
        traceLogMaxSize = parameters.TraceLogMaxSize;
        // Kept full, so that a change of the current folder after this call cannot change which
        // catalog, and which deployer core, a later signature check reads.
        catalogPath = QVCore::IO::CPath::GetFullPath(parameters.CatalogPath);
    }
};

// make_unique either throws or yields an impl, so impl_ is non-null for the object's whole
// lifetime.
CPackager::CPackager() : impl_(std::make_unique<impl>())
{
}

CPackager::~CPackager() = default;

// Each interface maps to a cast of this to its own base, which gives that base's address.
// IID_IUnknown shares IPackager93's branch, so a query for IUnknown on this object always returns
// the same address.
void* CPackager::FindInterface(const IID& riid) noexcept
{
    if (QVCore::IsEqualGuid(riid, IID_IPackager92))
    {
        return static_cast<IPackager92*>(this);
    }
    if (QVCore::IsEqualGuid(riid, IID_IPackager93) || QVCore::IsEqualGuid(riid, IID_IUnknown))
    {
        return static_cast<IPackager93*>(this);
    }
    if (QVCore::IsEqualGuid(riid, IID_IPackager94))
    {
        return static_cast<IPackager94*>(this);
    }
    if (QVCore::IsEqualGuid(riid, IID_IPackager2))
    {
        return static_cast<IPackager2*>(this);
    }
    if (QVCore::IsEqualGuid(riid, IID_IPackager3))
    {
        return static_cast<IPackager3*>(this);
    }
    if (QVCore::IsEqualGuid(riid, IID_IPackager4))
    {
        return static_cast<IPackager4*>(this);
    }
    if (QVCore::IsEqualGuid(riid, IID_IPackagerErrorInfo))
    {
        return static_cast<IPackagerErrorInfo*>(this);
    }
    return nullptr;
}

// Resolves riid to an interface and adds a reference only on success; on failure *ppv is set to
// null before returning.
HRESULT CPackager::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
    {
        return E_POINTER;
    }
    // riid is a reference in C++ but may arrive from a C caller as a null pointer. A null riid
    // yields E_INVALIDARG rather than E_NOINTERFACE.
    const IID* iid = AddressOfIid(riid);
    *ppv = iid != nullptr ? FindInterface(*iid) : nullptr;
    if (*ppv == nullptr)
    {
        return iid != nullptr ? E_NOINTERFACE : E_INVALIDARG;
    }
    AddRef();
    return S_OK;
}

ULONG CPackager::AddRef()
{
    // Returns the new count, for example 1 after the first AddRef on a fresh object.
    return impl_->refCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

ULONG CPackager::Release()
{
    // Acquire-release ordering makes every write done through other references happen before the
    // delete performed by the thread that reaches zero.
    const ULONG count = impl_->refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0)
    {
        // The object owns itself once handed out: the last reference ends it.
        delete this;
    }
    // count is a local copy, so returning it after delete this reads no freed member.
    return count;
}

// Adapts the older parameter block. The trace log is limited to one file, TraceLogMaxSize is 0,
// and every field the older block lacks stays value-initialised; the remaining checks run in the
// overload it delegates to.
HRESULT CPackager::Initialize(const InitializeParameters92* parameters)
{
    if (parameters == nullptr)
    {
        return RejectArgument(impl_->errors, kInitialize, u"'parameters' is null.");
    }
    InitializeParameters current{};
    current.TraceLevel = parameters->TraceLevel;
    current.TraceLogPath = parameters->TraceLogPath;
    current.TraceLogMaxFileCount = 1;
    current.TraceLogMaxSize = 0;
    current.CatalogPath = parameters->CatalogPath;
    current.CustomFilesCount = parameters->CustomFilesCount;
    current.CustomFiles = parameters->CustomFiles;
    current.DeploymentId = parameters->DeploymentId;
    current.PatchesToLoadCount = parameters->PatchesToLoadCount;
    current.PatchesToLoad = parameters->PatchesToLoad;
    current.VendorPatchesPath = parameters->VendorPatchesPath;
    current.SupportFilesPath = parameters->SupportFilesPath;
    current.VerifyListOfSupportFiles = parameters->VerifyListOfSupportFiles;
    return Initialize(&current);
}

// The argument checks run before the lock, and a rejected call leaves any earlier initialisation
// in place. A failure inside the body before LoadCatalog, such as the preamble's throw for a
// missing version resource, leaves the object uninitialised, because Reset has already run.
HRESULT CPackager::Initialize(const InitializeParameters* parameters)
{
    if (parameters == nullptr)
    {
        return RejectArgument(impl_->errors, kInitialize, u"'parameters' is null.");
    }
    if (parameters->CatalogPath == nullptr)
    {
        return RejectArgument(impl_->errors, kInitialize, u"'catalogPath' is null.");
    }
    if (*parameters->CatalogPath == u'\0')
    {
        return RejectArgument(impl_->errors, kInitialize, u"'catalogPath' is empty.");
    }
    return impl_->Guarded(kInitialize,
                          [&]
                          {
                              impl_->Reset();
                              impl_->CopySettings(*parameters);
                              // The settings reach the trace configuration only after
                              // CopySettings, so a null TraceLogPath is configured as
                              // u"QVPackager.log".
                              ConfigureTraceLogOnce(impl_->traceLevel, impl_->traceLogPath,
                                                    impl_->traceLogMaxFileCount, impl_->traceLogMaxSize);
                              CParameterTracing::TraceLogPreamble();
                              // The scope begins after the preamble and lasts to the end of the
                              // body, covering the parameter dump and LoadCatalog.
                              QV_TRACE_SCOPE(CTraceSource::Packager, kInitializeBody);
                              CParameterTracing::TraceRawParams(*parameters);
                              // LoadCatalog is passed packageBuilder, and the lists it returns go
                              // to Publish, which exposes them through the getters.
                              impl_->Publish(LoadCatalog(*parameters, impl_->packageBuilder));
                          });
}

// Shared by the three list getters. list is a pointer to the impl member to copy, for example
// &impl::installable, so one body serves all three, each with its own name and null message.
HRESULT CPackager::GetList(const char16_t* function, const char16_t* nullMessage, PatchSpecifierList* target,
                           const PatchSpecifierList impl::*list)
{
    // A failed Result from the boundary scope is returned before any argument is examined.
    const CBoundaryTraceScope scope(function, &impl_->errors);
    if (FAILED(scope.Result()))
    {
        return scope.Result();
    }
    if (target == nullptr)
    {
        return RejectArgument(impl_->errors, function, nullMessage);
    }
    // Copies the struct, not the specifiers. There is no RequireInitialized check here, so an
    // uninitialised object hands out the empty {0, nullptr} list.
    return impl_->Guarded(function, [&] { *target = (*impl_).*list; });
}

HRESULT CPackager::GetInstallablePatches(PatchSpecifierList* installablePatches)
{
    return GetList(kGetInstallablePatches, u"'installablePatches' is null.", installablePatches,
                   &impl::installable);
}

HRESULT CPackager::GetUninstallablePatches(PatchSpecifierList* uninstallablePatches)
{
    return GetList(kGetUninstallablePatches, u"'uninstallablePatches' is null.", uninstallablePatches,
                   &impl::uninstallable);
}

HRESULT CPackager::GetUnresolvedPatches(PatchSpecifierList* unresolvedPatches)
{
    return GetList(kGetUnresolvedPatches, u"'unresolvedPatches' is null.", unresolvedPatches,
                   &impl::unresolved);
}

HRESULT CPackager::GetPatchFileName(const PatchSpecifier* patch, const char16_t** fileName)
{
    const CBoundaryTraceScope scope(kGetPatchFileName, &impl_->errors);
    if (FAILED(scope.Result()))
    {
        return scope.Result();
    }
    if (patch == nullptr)
    {
        return RejectArgument(impl_->errors, kGetPatchFileName, u"'patch' is null.");
    }
    if (fileName == nullptr)
    {
        return RejectArgument(impl_->errors, kGetPatchFileName, u"'fileName' is null.");
    }
    return impl_->Guarded(kGetPatchFileName,
                          [&]
                          {
                              // A cached name is returned without consulting the catalog. Only a
                              // miss needs initialisation, and a miss whose GetPatch or
                              // GetFileName throws caches nothing.
                              auto found = impl_->patchFileNames.find(*patch);
                              if (found == impl_->patchFileNames.end())
                              {
                                  const auto& catalog = impl_->RequireCatalog(kGetPatchFileName);
                                  std::u16string name = catalog.GetPatch(*patch).GetFileName(patch->Region);
                                  // emplace after a failed find always inserts, so .first is the
                                  // new entry.
                                  found = impl_->patchFileNames.emplace(*patch, std::move(name)).first;
                              }
                              *fileName = found->second.c_str();
                          });
}

HRESULT CPackager::GetDownloadInformation(const PatchSpecifier* patch, DownloadInformation* info)
{
    const CBoundaryTraceScope scope(kGetDownloadInformation, &impl_->errors);
    if (FAILED(scope.Result()))
    {
        return scope.Result();
    }
    if (patch == nullptr)
    {
        return RejectArgument(impl_->errors, kGetDownloadInformation, u"'patch' is null.");
    }
    if (info == nullptr)
    {
        // The established trace text for this check names the output as 'fileName'; log readers
        // match on it, so it stays.
        return RejectArgument(impl_->errors, kGetDownloadInformation, u"'fileName' is null.");
    }
    return impl_->Guarded(
        kGetDownloadInformation,
        [&]
        {
            *info =
                DownloadInformation{nullptr, nullptr, 0,
                                    static_cast<std::uint32_t>(QVDeployment::DownloadMethod::Unavailable), 0};
            // Each call starts from the empty Unavailable result written above. A patch with no
            // download entries therefore returns null strings and size 0; such a patch is not
            // cached, so the catalog is asked again on the next call.
            auto found = impl_->downloadInformation.find(*patch);
            if (found == impl_->downloadInformation.end())
            {
                const auto& catalog = impl_->RequireCatalog(kGetDownloadInformation);
                // The entries describe the files that serve the specifier's
                // region, the file GetPatchFileName names first.
                auto entries = catalog.GetPatch(*patch).GetDownloadEntries(patch->Region);
                if (entries.empty())
                {
                    return;
                }
                // Only the first entry is kept. The url and fileName pointers handed out point
                // into this cached copy and last until Reset.
                found = impl_->downloadInformation.emplace(*patch, std::move(entries.front())).first;
            }
            const QVDeployment::CDownloadEntry& entry = found->second;
            *info = DownloadInformation{entry.url.c_str(), entry.fileName.c_str(), entry.size,
                                        static_cast<std::uint32_t>(entry.downloadMethod),
                                        static_cast<QV_BOOL16>(entry.hasVendorCertificateRule ? 1 : 0)};
        });
}

HRESULT CPackager::IsPatchFileSignatureValid(const PatchSpecifier* patch, const char16_t* filePath,
                                             QV_BOOL16* isValid)
{
    const CBoundaryTraceScope scope(kIsPatchFileSignatureValid, &impl_->errors);
    if (FAILED(scope.Result()))
    {
        return scope.Result();
    }
    // isValid is checked first and then cleared, so any later rejection or failure leaves it at 0
    // (false).
    if (isValid == nullptr)
    {
        return RejectArgument(impl_->errors, kIsPatchFileSignatureValid, u"'isValid' is null.");
    }
    *isValid = 0;
    if (patch == nullptr)
    {
        return RejectArgument(impl_->errors, kIsPatchFileSignatureValid, u"'patch' is null.");
    }
    if (filePath == nullptr)
    {
        return RejectArgument(impl_->errors, kIsPatchFileSignatureValid, u"'filePath' is null.");
    }
    if (*filePath == u'\0')
    {
        return RejectArgument(impl_->errors, kIsPatchFileSignatureValid, u"'filePath' is empty.");
    }
    return impl_->Guarded(
        kIsPatchFileSignatureValid,
        [&]
        {
            // Uses the catalogPath that CopySettings made full and the trace log path from
            // Initialize, not any path from this call.
            impl_->RequireInitialized(kIsPatchFileSignatureValid);
            *isValid =
                CheckPatchFileSignature(impl_->traceLogPath, impl_->catalogPath, *patch, filePath) ? 1 : 0;
        });
}

// Needs no prior Initialize, since it works from its own catalogPath argument, but it still runs
// under the object lock.
HRESULT CPackager::ExtractDeployInterpreter(const char16_t* catalogPath, const char16_t* extractPath)
{
    const CBoundaryTraceScope scope(kExtractDeployInterpreter, &impl_->errors);
    if (FAILED(scope.Result()))
    {
        return scope.Result();
    }
    if (catalogPath == nullptr)
    {
        return RejectArgument(impl_->errors, kExtractDeployInterpreter, u"'catalogPath' is null.");
    }
    if (*catalogPath == u'\0')
    {
        return RejectArgument(impl_->errors, kExtractDeployInterpreter, u"'catalogPath' is empty.");
    }
    if (extractPath == nullptr)
    {
        return RejectArgument(impl_->errors, kExtractDeployInterpreter, u"'extractPath' is null.");
    }
    if (*extractPath == u'\0')
    {
        return RejectArgument(impl_->errors, kExtractDeployInterpreter, u"'extractPath' is empty.");
    }
    return impl_->Guarded(kExtractDeployInterpreter,
                          [&] { QVPackager::ExtractDeployInterpreter(catalogPath, extractPath); });
}

// Body shared by the five BuildDeploymentPackage overloads. TManifest and TOptions differ per
// overload, but each must offer the fields read here: MachineId, Switches and
// AdditionalMsiOptions.
template <class TManifest, class TOptions>
HRESULT CPackager::BuildDeploymentPackageCommon(const TManifest* manifest, const char16_t* packagePath,
                                                const TOptions* deploymentOptions)
{
    const CBoundaryTraceScope scope(kBuildDeploymentPackage, &impl_->errors);
    if (FAILED(scope.Result()))
    {
        return scope.Result();
    }
    // The helper takes untyped pointers, so one non-template function checks every manifest and
    // options type.
    if (HRESULT hr =
            BuildDeploymentPackageCommonImpl(impl_->errors, manifest, packagePath, deploymentOptions);
        FAILED(hr))
    {
        return hr;
    }
    return impl_->Guarded(kBuildDeploymentPackage,
                          [&]
                          {
                              impl_->RequireInitialized(kBuildDeploymentPackage);
                              // The dump is written before any conversion, so a request that
                              // ConvertManifest or the option conversions reject still appears in
                              // the trace.
                              CParameterTracing::TraceRawParams(*manifest, packagePath, *deploymentOptions);
                              const SConvertedManifest request = ConvertManifest(*manifest);
                              const auto nonCoreOptions = ConvertNonCoreOptions(*deploymentOptions);
                              const auto coreOptions = ConvertCoreOptions(
                                  deploymentOptions->Switches, deploymentOptions->AdditionalMsiOptions);
                              // MachineId is passed as an unsigned 32-bit value, and the manifest
                              // and patchInfos both come from the single converted request.
                              impl_->packageBuilder->BuildDeploymentPackage(
                                  request.manifest, static_cast<std::uint32_t>(manifest->MachineId),
                                  request.patchInfos, packagePath, coreOptions, nonCoreOptions);
                          });
}

HRESULT CPackager::BuildDeploymentPackage(const PackageManifest* manifest, const char16_t* packagePath,
                                          const DeploymentOptions92* deploymentOptions)
{
    return BuildDeploymentPackageCommon(manifest, packagePath, deploymentOptions);
}

HRESULT CPackager::BuildDeploymentPackage(const PackageManifest* manifest, const char16_t* packagePath,
                                          const DeploymentOptions93* deploymentOptions)
{
    return BuildDeploymentPackageCommon(manifest, packagePath, deploymentOptions);
}

HRESULT CPackager::BuildDeploymentPackage(const PackageManifest* manifest, const char16_t* packagePath,
                                          const DeploymentOptions2* deploymentOptions)
{
    return BuildDeploymentPackageCommon(manifest, packagePath, deploymentOptions);
}

HRESULT CPackager::BuildDeploymentPackage(const PackageManifest* manifest, const char16_t* packagePath,
                                          const DeploymentOptions3* deploymentOptions)
{
    return BuildDeploymentPackageCommon(manifest, packagePath, deploymentOptions);
}

HRESULT CPackager::BuildDeploymentPackage(const PackageManifest4* manifest, const char16_t* packagePath,
                                          const DeploymentOptions3* deploymentOptions)
{
    return BuildDeploymentPackageCommon(manifest, packagePath, deploymentOptions);
}

// Copies the calling thread's last error, or "no error" when it has none, followed by a
// terminating null.
HRESULT CPackager::GetLastErrorMessage(char16_t* buffer, std::uint32_t capacity, std::uint32_t* length)
{
    if (buffer == nullptr || length == nullptr)
    {
        return E_POINTER;
    }
    try
    {
        const std::optional<std::u16string> last = impl_->errors.Find();
        const std::u16string_view text = last ? std::u16string_view(*last) : std::u16string_view(u"no error");
        // Example: a 5-character message with capacity 5 fails and sets *length to 6, the size
        // needed including the terminator. With capacity 6 the message is copied, *length is 5 and
        // the result is S_OK.
        if (text.size() >= capacity)
        {
            *length = static_cast<std::uint32_t>(std::min<std::size_t>(text.size() + 1, UINT32_MAX));
            // With capacity 0, nothing is written to buffer.
            if (capacity > 0)
            {
                buffer[0] = u'\0';
            }
            return QV_E_INSUFFICIENT_BUFFER;
        }
        std::copy(text.begin(), text.end(), buffer);
        buffer[text.size()] = u'\0';
        *length = static_cast<std::uint32_t>(text.size());
        // S_FALSE tells the caller that the text is the "no error" placeholder, not a kept
        // message.
        return last ? S_OK : S_FALSE;
    }
    catch (...)
    {
        // Only the copy of the message can fail, for want of memory.
        return E_FAIL;
    }
}

} // namespace QVPackager
