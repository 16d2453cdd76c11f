/*
 * Loads a deployer core library taken from a signed catalog and drives it through its COM-style
 * interfaces. The constructor resolves the catalog to a full path, reads the x64 core bytes,
 * requires a signing certificate, writes the bytes beside the catalog, loads a sealed in-memory
 * image of those same bytes and creates the deployer object through the exported entry point.
 * Initialize turns the caller's streams into COM streams kept by impl, marshals the specifiers
 * into a manifest block and copies the specifiers the core returns. IsPatchSignatureValid passes a
 * patch's key and region to whichever interface the core offers.
 */
#include "QVDeployment/DeployerClient/CDeployerClient.h"

#include "Opc/CVersionedContainer.h"
#include "QVCore/CArgumentException.h"
#include "QVCore/CExceptions.h"
#include "QVCore/CString.h"
#include "QVCore/CVersion.h"
#include "QVCore/Diagnostics/CTraceSource.h"
#include "QVCore/IO/CPath.h"
#include "QVCore/Security/Cryptography/CX509Certificate.h"
#include "QVDeployment/Catalog/CDeploymentPackageReader.h"
#include "QVDeployment/DeployerClient/CDeployerMarshaling.h"
#include "QVDeployment/DeployerClient/DeployerCoreFile.h"
#include "QVDeployment/DeployerClient/IDeployerCore.h"
#include "QVWin32/CComException.h"
#include "QVWin32/CPEModule.h"
#include "QVWin32/CSealedImage.h"
#include "QVWin32/CWin32Exception.h"
#include "QVWin32/Streams.h"
#include "QVWin32/SystemErrors.h"

#include <optional>

namespace QVDeployment
{

namespace
{

using QVCore::CString;
using QVCore::Diagnostics::CTraceSource;
using QVCore::Diagnostics::TraceEventType;

using QVWin32::kErrorBadExeFormat;

// Lets unique_ptr hold a COM reference: destruction calls Release once, so each TComPtr owns
// exactly the one reference it was given.
struct CReleaseDeleter
{
    void operator()(IUnknown* object) const noexcept { object->Release(); }
};
template <class T>
using TComPtr = std::unique_ptr<T, CReleaseDeleter>;

// FAILED only tests the sign bit, so success codes such as S_FALSE pass; a failure keeps its
// HRESULT bits unchanged as the exception code.
void ThrowIfFailedWin32(HRESULT hr, const char16_t* function)
{
    if (FAILED(hr))
    {
        throw QVWin32::CWin32Exception(static_cast<std::uint32_t>(hr), std::nullopt, QV_SITE(function));
    }
}

// Same test as ThrowIfFailedWin32 but raises CComException; the calls made after creation
// (Initialize, IsPatchSignatureValid) report through this one.
void ThrowIfFailedCom(HRESULT hr, const char16_t* function)
{
    if (FAILED(hr))
    {
        throw QVWin32::CComException(static_cast<std::uint32_t>(hr), std::nullopt, QV_SITE(function));
    }
}

// The newer interface when the core offers it.
TComPtr<IDeployerCore2> QueryNewer(IDeployerCore& core)
{
    void* newer = nullptr;
    // Anything other than exactly S_OK, or S_OK with a null pointer, counts as no newer interface,
    // and the caller falls back to IDeployerCore.
    if (core.QueryInterface(IID_IDeployerCore2, &newer) != S_OK || newer == nullptr)
    {
        return nullptr;
    }
    // The reference QueryInterface added is owned here and released when the returned pointer
    // leaves the caller's scope.
    return TComPtr<IDeployerCore2>(static_cast<IDeployerCore2*>(newer));
}

// Drops one reference per stream and empties the vector, so a second call on the same vector
// releases nothing twice.
void ReleaseAll(std::vector<QVWin32::IStream*>& streams) noexcept
{
    for (QVWin32::IStream* stream : streams)
    {
        stream->Release();
    }
    streams.clear();
}

} // namespace

class CDeployerClient::impl
{
public:
    // Declared in the order of release in reverse: the streams and the deployer object go before
    // the module whose code they run.
    QVWin32::CPEModule module;
    // Set only at the end of a successful Initialize; a failed call leaves it false, so Initialize
    // may be called again.
    bool initialized = false;
    TComPtr<IDeployerCore> deployer;
    // A copy of the core's array, so callers read it without depending on the core's ownership of
    // the original.
    std::vector<PatchSpecifier> returnedSpecifiers;
    // Raw references owned by impl; the destructor body releases them before any member is
    // destroyed, so while the deployer and module still exist.
    std::vector<QVWin32::IStream*> streams;

    ~impl() { ReleaseAll(streams); }

    // The core as written beside the catalog, and the bytes that were written, which are the ones
    // that run.
    struct SExtractedCore
    {
        std::u16string path;
        CDeployerCoreSourceData source;
    };

    static SExtractedCore ExtractDeployerDllToCatalogDirectory(const std::u16string& catalogPath);
    void LoadAndVerify(const SExtractedCore& core);
    void CreateDeployerCore(const std::u16string& logPath);
};

CDeployerClient::impl::SExtractedCore
CDeployerClient::impl::ExtractDeployerDllToCatalogDirectory(const std::u16string& catalogPath)
{
    constexpr const char16_t* kFunction =
        u"QVDeployment::CDeployerClient::ExtractDeployerDllToCatalogDirectory";
    CDeploymentPackageReader reader(catalogPath);
    // An empty result triggers the throw below, which names the core's file name from the same
    // result.
    CDeployerCoreSourceData core = reader.ReadDeployerCoreData(DeployerCoreX64);
    if (core.GetData().empty())
    {
        throw QVCore::CInvalidOperationException(
            CString::Format(u"Catalog '%s' is does not contain required DLL binary '%s'", catalogPath,
                            core.GetFileName()),
            QV_SITE(kFunction));
    }
    // The core is code taken from downloaded content: only a catalog whose signature the reader
    // verified may supply it.
    const Opc::CSigningInfo signing = reader.GetContainer().GetPackageSigningInfo();
    // A signing info without a certificate and one whose thumbprint is empty are both rejected as
    // unsigned.
    if (!signing.certificate || signing.certificate->GetThumbprint().empty())
    {
        throw QVCore::CInvalidOperationException(
            CString::Format(u"Catalog '%s' is not signed: its deployer core will not be loaded.",
                            catalogPath),
            QV_SITE(kFunction));
    }

    const std::u16string directory = QVCore::IO::CPath::GetDirectoryName(catalogPath.c_str());
    // The core goes in the catalog's own folder: for example catalog C:\pkg\cat.cab with core name
    // core.dll gives C:\pkg\core.dll.
    std::u16string dllPath = QVCore::IO::CPath::Combine(directory.c_str(), core.GetFileName().c_str());
    // Written before anything loads; a write failure ends construction with nothing loaded.
    WriteDeployerCoreFile(dllPath, core.GetData());
    // Both parts are returned: the path for messages and module.Load, the bytes for the sealed
    // image.
    return SExtractedCore{std::move(dllPath), std::move(core)};
}

void CDeployerClient::impl::LoadAndVerify(const SExtractedCore& core)
{
    constexpr const char16_t* kFunction = u"QVDeployment::CDeployerClient::LoadAndVerify";
    const std::u16string& dllPath = core.path;
    // The library runs from a sealed copy of the bytes read from the verified catalog. The file
    // written beside the catalog is for whoever looks there: anyone who can write that folder could
    // replace it before a load by path, and a load by bare name would search the loader's path.
    std::optional<QVWin32::CSealedImage> image;
    try
    {
        // Any CWin32Exception while building the image is rethrown with the same code and the
        // extracted path in its message.
        image.emplace(core.source.GetData(), core.source.GetFileName());
    }
    catch (const QVWin32::CWin32Exception& error)
    {
        throw QVWin32::CWin32Exception(error.GetCode(),
                                       CString::Format(u"Deployer DLL does not exist: '%s'", dllPath),
                                       QV_SITE(kFunction));
    }

    try
    {
        // The image is moved into the module, with the extracted path passed alongside.
        module.Load(std::move(*image), dllPath.c_str());
    }
    catch (const QVWin32::CWin32Exception& error)
    {
        QV_TRACE(CTraceSource::Deploy, TraceEventType::Error, kFunction, u"Unable to load deployer core %s.",
                 dllPath);
        // The bad-format code only adds a second trace line; the original exception is rethrown
        // unchanged.
        if (error.GetCode() == kErrorBadExeFormat)
        {
            QV_TRACE(CTraceSource::Deploy, TraceEventType::Error, kFunction,
                     u"Published deployer core is x86.");
        }
        throw;
    }

    QVCore::CVersion version;
    bool hasVersion = false;
    try
    {
        // Both a false result and a thrown CException only downgrade the trace to a warning; the
        // load itself stands.
        hasVersion = module.GetVersion(version);
    }
    catch (const QVCore::CException&)
    {
        hasVersion = false;
    }
    if (hasVersion)
    {
        QV_TRACE(CTraceSource::Deploy, TraceEventType::Information, kFunction, u"Loaded '%s' (%s).", dllPath,
                 version.ToString());
    }
    else
    {
        QV_TRACE(CTraceSource::Deploy, TraceEventType::Warning, kFunction,
                 u"Loaded '%s' but failed to get version.", dllPath);
    }
}

void CDeployerClient::impl::CreateDeployerCore(const std::u16string& logPath)
{
    constexpr const char16_t* kFunction = u"QVDeployment::CDeployerClient::CreateDeployerCore";
    // Guards a call without a loaded module; the constructor runs LoadAndVerify first, so this is
    // not reached from there.
    if (module.GetHandle() == nullptr)
    {
        throw QVCore::CInvalidOperationException(std::nullopt, QV_SITE(kFunction));
    }
    void* entry = nullptr;
    try
    {
        // A failed lookup is rethrown with the same code and a message naming the missing export.
        entry = module.GetProcAddress(kCreateDeployerExport);
    }
    catch (const QVWin32::CWin32Exception& error)
    {
        throw QVWin32::CWin32Exception(error.GetCode(), u"CreateDeployer not exported.", QV_SITE(kFunction));
    }
    const auto createDeployer = reinterpret_cast<CreateDeployerFunction>(entry);

    void* object = nullptr;
    // A failing HRESULT throws; a success that leaves object null is turned into an E_POINTER
    // failure, so null never reaches TComPtr.
    ThrowIfFailedWin32(createDeployer(&IID_IDeployerCore, &object), kFunction);
    if (object == nullptr)
    {
        ThrowIfFailedWin32(E_POINTER, kFunction);
    }
    // Adopts the created reference; if setting the log path throws, this pointer releases it and
    // deployer stays empty.
    TComPtr<IDeployerCore> created(static_cast<IDeployerCore*>(object));
    // Prefers the newer one-argument SetLogPath; otherwise the base call with its reserved
    // argument 0.
    if (TComPtr<IDeployerCore2> newer = QueryNewer(*created))
    {
        ThrowIfFailedWin32(newer->SetLogPath(logPath.c_str()), kFunction);
    }
    else
    {
        ThrowIfFailedWin32(created->SetLogPath(logPath.c_str(), 0), kFunction);
    }
    // Stored only after the log path was accepted.
    deployer = std::move(created);
}

CDeployerClient::CDeployerClient(const std::u16string& logPath, const char16_t* catalogPath)
    : impl_(std::make_unique<impl>())
{
    // Checked before any disk access; the reported argument name is "path".
    if (catalogPath == nullptr)
    {
        throw QVCore::CArgumentNullException(u"path", std::nullopt,
                                             QV_SITE(u"QVDeployment::CDeployerClient::CDeployerClient"));
    }
    // A relative catalog path would leave a bare file name for the core: a name that the loader
    // looks for along its search path, not beside the catalog.
    const std::u16string catalog = QVCore::IO::CPath::GetFullPath(catalogPath);
    // Order matters: extract, then load, then create. A throw at any step destroys impl_, which
    // releases whatever was already acquired.
    impl_->LoadAndVerify(impl::ExtractDeployerDllToCatalogDirectory(catalog));
    impl_->CreateDeployerCore(logPath);
}

CDeployerClient::~CDeployerClient() = default;

void CDeployerClient::Initialize(const char16_t* catalogPath,
                                 std::vector<std::unique_ptr<QVCore::IO::CStream>> streams,
                                 const std::vector<PatchSpecifier>& patchSpecifiers,
                                 const QVCore::CGuid& requestId)
{
    constexpr const char16_t* kFunction = u"QVDeployment::CDeployerClient::Initialize";
    if (impl_->initialized)
    {
        throw QVCore::CInvalidOperationException(u"Object already initialized.", QV_SITE(kFunction));
    }
    std::vector<QVWin32::IStream*> created;
    try
    {
        // On failure, the references Create had already appended are released, and the earlier set
        // in impl_ is left untouched.
        QVWin32::Streams::Create(std::move(streams), created);
    }
    catch (...)
    {
        ReleaseAll(created);
        throw;
    }
    // The old set is released only once the new one is complete; a repeated call after a failed
    // Initialize replaces the earlier streams.
    ReleaseAll(impl_->streams);
    impl_->streams = std::move(created);

    // The block is owned here and freed when Initialize returns; it carries only the specifiers,
    // with no instances or groups.
    const std::unique_ptr<CMarshaledManifest> manifest =
        CDeployerMarshaling::Marshal(CMachineManifest(u"machineNameIgnored", patchSpecifiers, {}, {}));
    // Points into impl_->streams, which stay alive for the client's life.
    const DeployerStreamList streamList{impl_->streams.size(), impl_->streams.data()};
    const GUID id = requestId.Value();
    const PatchSpecifier* returned = nullptr;
    std::uint64_t returnedCount = 0;
    // The core reads the same catalog that supplied it, by the full path.
    const std::u16string catalog = QVCore::IO::CPath::GetFullPath(catalogPath);
    ThrowIfFailedCom(impl_->deployer->Initialize(catalog.c_str(), &streamList, manifest->Get(), &id,
                                                 &returned, &returnedCount),
                     kFunction);
    // A null pointer or a zero count both leave an empty list, replacing any earlier result.
    if (returned != nullptr && returnedCount != 0)
    {
        impl_->returnedSpecifiers.assign(returned, returned + returnedCount);
    }
    else
    {
        impl_->returnedSpecifiers.clear();
    }
    impl_->initialized = true;
}

bool CDeployerClient::IsPatchSignatureValid(const PatchSpecifier& patchSpecifier,
                                            const std::u16string& patchFilePath)
{
    constexpr const char16_t* kFunction = u"QVDeployment::CDeployerClient::IsPatchSignatureValid";
    // Zero-initialised, then only Key and Region are copied; no other field of the caller's
    // specifier reaches the core.
    PatchSpecifier record{};
    record.Key = patchSpecifier.Key;
    record.Region = patchSpecifier.Region;
    std::uint8_t verdict = 0;
    // The newer interface is queried on every call, and its reference is released when the call
    // ends.
    if (TComPtr<IDeployerCore2> newer = QueryNewer(*impl_->deployer))
    {
        ThrowIfFailedCom(newer->IsPatchSignatureValid(&record, patchFilePath.c_str(), &verdict), kFunction);
    }
    else
    {
        ThrowIfFailedCom(impl_->deployer->IsPatchSignatureValid(&record, patchFilePath.c_str(), &verdict),
                         kFunction);
    }
    // Any non-zero byte counts as valid.
    return verdict != 0;
}

const std::vector<PatchSpecifier>& CDeployerClient::GetReturnedSpecifiers() const
{
    return impl_->returnedSpecifiers;
}

bool CDeployerClient::IsInitialized() const
{
    return impl_->initialized;
}

} // namespace QVDeployment
