/*
 * Builds deployment packages from one catalog, one package file per BuildDeploymentPackage call.
 * The call goes through impl::BuildFile, which writes an OPC container under a locked scratch name
 * and has impl::Build add the parts. These are the deployer cores, XML from the manifest,
 * specifiers and options, catalog tables from the manifest's subset, vendor patch files and
 * support files. BuildFile then signs the container, moves it over the target and flushes the
 * folder. State kept across calls is guarded by mutexes: the deployer cores and their version,
 * read once; the vendor file digests; and the scratch files found in each output folder. Deployer
 * cores written beside a package stay once a build completes, and a failed build removes them.
 */
#include "QVDeployment/PackageBuilder/CDeploymentPackageBuilder.h"

#include "Opc/CVersionedContainer.h"
#include "QVDeployment/Catalog/CatalogPartNames.h"
#include "QVDeployment/Catalog/CatalogXml.h"
#include "QVDeployment/DeployerClient/DeployerCoreFile.h"
#include "QVDeployment/Options/ArgumentChecks.h"
#include "QVDeployment/PackageBuilder/CFileDigestCache.h"
#include "QVDeployment/PackageBuilder/CPackageBuilderException.h"
#include "QVDeployment/PackageBuilder/CatalogParts.h"
#include "QVDeployment/PackageBuilder/ManifestParts.h"
#include "QVDeployment/PackageBuilder/OptionsParts.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CExceptions.h"
#include "QVCore/CString.h"
#include "QVCore/IO/CFile.h"
#include "QVCore/IO/CFileStream.h"
#include "QVCore/IO/CFindFile.h"
#include "QVCore/IO/CFolderLock.h"
#include "QVCore/IO/CLockedTemporaryFile.h"
#include "QVCore/IO/CPath.h"
#include "QVWin32/CWin32Exception.h"
#include "QVWin32/FileVersion.h"

#include <array>
#include <cstdio>
#include <map>
#include <mutex>

namespace QVDeployment
{

using QVCore::CString;
using QVCore::IO::CFile;
using QVCore::IO::CPath;
using namespace QVWin32;

namespace
{

constexpr std::uint32_t kMissingFile = 3;
constexpr std::uint32_t kNoFileName = 4;
// Architectures 0 to 2 are read from the catalog. In CreateDeployerCorePart, sources, localPaths
// and cores are indexed alike.
constexpr std::size_t kDeployerCoreCount = 3;
// The obfuscated tables carry no version of their own: four -1 words.
const std::vector<std::uint8_t> kNoTableVersion(16, 0xFF);

[[noreturn]] void ThrowMissingFile(const std::u16string& path, const char16_t* function)
{
    throw CPackageBuilderException(kMissingFile, path, QV_SITE(function));
}

// Names from a request or a catalog are joined to a folder: they must not lead out of it.
void CheckPlainName(const std::u16string& name, const char16_t* parameter, const char16_t* function)
{
    if (!CatalogXml::IsPlainFileName(name))
    {
        throw QVCore::CArgumentException(parameter, CString::Format(u"'%s' is not a plain file name", name),
                                         QV_SITE(function));
    }
}

void AddVendorPatchToPackage(Opc::CVersionedContainer& container, const std::u16string& fileName,
                             const std::u16string& vendorPatchesPath, CFileDigestCache& digests)
{
    constexpr const char16_t* kFunction = u"QVDeployment::`anonymous-namespace'::AddVendorPatchToPackage";
    // Checked before the name becomes a part name or a path. A name that IsPlainFileName refuses
    // raises CArgumentException for fileName.
    CheckPlainName(fileName, u"fileName", kFunction);
    const std::u16string partName = CString::Format(u"vendorPatches/%s", fileName);
    // Specifiers that share a file add it once.
    if (container.PartExists(partName))
    {
        return;
    }
    const std::u16string path = CPath::Combine(vendorPatchesPath.c_str(), fileName.c_str());
    // Checked here so that a missing vendor file raises CPackageBuilderException with kMissingFile
    // and the full path.
    if (!CFile::Exists(path.c_str()))
    {
        ThrowMissingFile(path, kFunction);
    }
    // Read through the cache that Build prefetched into, using paths made by the same
    // CPath::Combine. The part takes the source and the SHA-256 by move.
    FileDigest digest = digests.Get(path);
    container.AddFilePart(partName, std::move(digest.source), std::move(digest.sha256));
}

// The vendor file a specifier names: its override, else the catalog's name for its region (empty
// when the catalog has none).
std::u16string VendorPatchFileName(const CDeploymentCatalog& subset, const PatchSpecifierInfo& info)
{
    // An override that is present but empty falls back to the catalog, as an absent one does.
    if (info.fileNameOverride.has_value() && !info.fileNameOverride->empty())
    {
        return *info.fileNameOverride;
    }
    // GetPatch or GetFileName may raise a CException. PrefetchVendorPatchDigests skips such a
    // specifier, and TryCreateVendorPatchParts lets the exception through.
    return subset.GetPatch(info.specifier).GetFileName(info.specifier.Region);
}

// Starts the one pass over the vendor files not read yet while the other parts are written.
// Specifiers and names that adding the parts would refuse are left for it to refuse, in its turn.
void PrefetchVendorPatchDigests(const CDeploymentCatalog& subset,
                                const std::vector<PatchSpecifierInfo>& patchSpecifiers,
                                const std::u16string& vendorPatchesPath, CFileDigestCache& digests)
{
    std::vector<std::u16string> paths;
    for (const PatchSpecifierInfo& info : patchSpecifiers)
    {
        std::u16string fileName;
        try
        {
            fileName = VendorPatchFileName(subset, info);
        }
        catch (const QVCore::CException&)
        {
            continue;
        }
        // Names that AddVendorPatchToPackage would refuse are not prefetched; the later pass
        // raises for them in specifier order.
        if (CatalogXml::IsPlainFileName(fileName))
        {
            paths.push_back(CPath::Combine(vendorPatchesPath.c_str(), fileName.c_str()));
        }
    }
    // The paths may repeat when specifiers share a file.
    digests.Prefetch(paths);
}

bool TryCreateVendorPatchParts(Opc::CVersionedContainer& container, const CDeploymentCatalog& subset,
                               const std::vector<PatchSpecifierInfo>& patchSpecifiers,
                               const std::u16string& vendorPatchesPath, CFileDigestCache& digests)
{
    for (const PatchSpecifierInfo& info : patchSpecifiers)
    {
        // Specifiers are walked in the order given. The first one with no file name or a missing
        // file stops the build with an exception.
        const std::u16string fileName = VendorPatchFileName(subset, info);
        if (fileName.empty())
        {
            throw CPackageBuilderException(
                kNoFileName,
                CString::Format(u"No file name for '%s'.", QVCore::CGuid(info.specifier.Key).ToString()),
                QV_SITE(u"QVDeployment::`anonymous-namespace'::TryCreateVendorPatchParts"));
        }
        AddVendorPatchToPackage(container, fileName, vendorPatchesPath, digests);
    }
    // Failures always throw, so true is the only result, and Build ignores it.
    return true;
}

void AddSupportFilePart(Opc::CVersionedContainer& container, const std::u16string& path)
{
    // Only the file name goes into the part name, so a later path whose file name was already
    // added is skipped. For example, a status handler named TQ8.exe adds nothing new.
    const std::u16string partName = CString::Format(u"supportFiles/%s", CPath::GetFileName(path.c_str()));
    if (container.PartExists(partName))
    {
        return;
    }
    QVCore::IO::CFileStream file(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL);
    container.AddPart(partName, file, true);
}

bool TryCreateSupportFilesParts(Opc::CVersionedContainer& container, const std::u16string& supportFilesPath,
                                bool verifyListOfSupportFiles, const std::u16string& onlineStatusHandlerPath,
                                const std::u16string& offlineStatusHandlerPath)
{
    constexpr const char16_t* kFunction = u"QVDeployment::`anonymous-namespace'::TryCreateSupportFilesParts";
    // No support folder means no support parts. Build does not use the result.
    if (supportFilesPath.empty())
    {
        return false;
    }
    if (verifyListOfSupportFiles)
    {
        // In verify mode, exactly these names plus the given status handlers are added, and each
        // must exist in the folder. A file beside one with .config appended, such as
        // TQ8.exe.config, is added when present.
        std::vector<std::u16string> names = {u"TQ8.exe", u"Unpk.dll", u"GentleRestart.exe",
                                             u"GentleRestart64.exe"};
        for (const std::u16string* handler : {&onlineStatusHandlerPath, &offlineStatusHandlerPath})
        {
            if (!handler->empty())
            {
                // Handler names are joined to the folder, so they must be plain.
                CheckPlainName(*handler, u"statusHandlerPath", kFunction);
                names.push_back(*handler);
            }
        }
        for (const std::u16string& name : names)
        {
            const std::u16string path = CPath::Combine(supportFilesPath.c_str(), name.c_str());
            if (!CFile::Exists(path.c_str()))
            {
                ThrowMissingFile(path, kFunction);
            }
            AddSupportFilePart(container, path);
            const std::u16string configPath = path + u".config";
            if (CFile::Exists(configPath.c_str()))
            {
                AddSupportFilePart(container, configPath);
            }
        }
        return true;
    }
    std::vector<std::u16string> paths;
    try
    {
        // Otherwise every entry that CFindFile yields is added. The whole list is collected before
        // any part is added. A listing failure therefore raises kMissingFile for the folder before
        // any support part goes in.
        QVCore::IO::CFindFile find(supportFilesPath.c_str(), u"*", false, true, false);
        for (QVCore::IO::CFindFile::SEntry entry; find.Next(entry);)
        {
            paths.push_back(entry.path);
        }
    }
    catch (const QVWin32::CWin32Exception&)
    {
        ThrowMissingFile(supportFilesPath, kFunction);
    }
    for (const std::u16string& path : paths)
    {
        AddSupportFilePart(container, path);
    }
    return true;
}

void AddObfuscatedPart(Opc::CVersionedContainer& container, const char16_t* partName,
                       const std::vector<std::uint8_t>& xml)
{
    // An empty key gives each part its own random key and IV; the header carries them.
    container.AddPart(partName, xml, false, kNoTableVersion, {});
}

std::mutex& CoresBesidePackagesMutex()
{
    // Shared by every builder in this process, while CFolderLock covers other processes. It is
    // taken after deployerCoreMutex wherever both are held.
    static std::mutex mutex;
    return mutex;
}

} // namespace

struct CDeploymentPackageBuilder::impl
{
    struct DeployerCorePart
    {
        std::u16string packagePath;
        // Empty unless this builder wrote the core itself and its flag is zero.
        std::vector<std::uint8_t> image;
    };

    impl(CDeploymentCatalog catalogValue, std::uint32_t flagValue, const QVCore::CGuid& deploymentIdValue,
         std::u16string vendorPath, std::u16string supportPath, bool verifyList)
        : catalog(std::move(catalogValue)), flag(flagValue), deploymentId(deploymentIdValue),
          vendorPatchesPath(std::move(vendorPath)), supportFilesPath(std::move(supportPath)),
          verifyListOfSupportFiles(verifyList)
    {
    }

    // Writes the package file; a failure leaves neither the package nor its scratch file.
    void BuildFile(CDeploymentPackageBuilder& self, const CMachineManifest& manifest, std::uint32_t machineId,
                   const std::vector<PatchSpecifierInfo>& patchSpecifiers,
                   const std::u16string& deploymentPackagePath, const CCoreDeploymentOptions& coreOptions,
                   const CNonCoreDeploymentOptions& nonCoreOptions);
    void Build(CDeploymentPackageBuilder& self, Opc::CVersionedContainer& container,
               const CMachineManifest& manifest, std::uint32_t machineId,
               const std::vector<PatchSpecifierInfo>& patchSpecifiers, const std::u16string& folder,
               const CCoreDeploymentOptions& coreOptions, const CNonCoreDeploymentOptions& nonCoreOptions);

    CDeploymentCatalog catalog;
    // Only tested against zero. Zero embeds the images of freshly written cores in the packages.
    std::uint32_t flag;
    QVCore::CGuid deploymentId;
    std::u16string vendorPatchesPath;
    std::u16string supportFilesPath;
    bool verifyListOfSupportFiles;

    // Guards the deployer-core cache and the files written beside the packages.
    std::mutex deployerCoreMutex;
    // Set only after all three cores are found or written and their versions agree. Cleared when
    // unconfirmed cores are removed.
    bool deployerCoresCached = false;
    std::vector<DeployerCorePart> deployerCores;
    QVCore::CVersion deployerCoreVersion;
    // The deployer cores this builder wrote beside a package that no build has completed with yet.
    std::u16string unconfirmedCoresFolder;
    // Paths are added one by one as each core is written, so a failure midway lists exactly those
    // written.
    std::vector<std::u16string> unconfirmedCores;

    // A build completed: the cores it found or wrote stay.
    void ConfirmDeployerCores()
    {
        std::lock_guard lock(deployerCoreMutex);
        // Once the list is cleared, a later failed build of this builder leaves these cores in
        // place.
        unconfirmedCores.clear();
    }

    // A build failed: the cores written for it are taken away, as its package is, and the next
    // build starts over. Cores found beside the package are never written, so never removed. Runs
    // while the build's failure propagates, so it raises nothing: a core that cannot be removed is
    // left, and still counts as written by this builder.
    void RemoveUnconfirmedDeployerCores() noexcept
    {
        std::lock_guard lock(deployerCoreMutex);
        if (unconfirmedCores.empty())
        {
            return;
        }
        try
        {
            // The locks are taken in the same order as in CreateDeployerCorePart: this builder's,
            // then the process-wide one, then the folder.
            std::lock_guard folderLock(CoresBesidePackagesMutex());
            const QVCore::IO::CFolderLock otherProcesses(unconfirmedCoresFolder);
            // Paths whose removal fails stay listed, so a later failure tries them again.
            // std::remove needs a narrow path.
            std::erase_if(unconfirmedCores, [](const std::u16string& path)
                          { return std::remove(CString::ToMultiByte(path).c_str()) == 0; });
        }
        catch (...)
        {
        }
        // The cache goes too, so the next build looks at the folder again and writes the cores
        // anew if none remain.
        deployerCoresCached = false;
        deployerCores.clear();
    }

    // Scratch packages of killed builds, listed once per output folder: a batch into one folder
    // must not list it again for every package.
    void RemoveAbandonedScratch(const std::u16string& deploymentPackagePath)
    {
        std::lock_guard lock(scratchMutex);
        const std::u16string folder = CPath::GetDirectoryName(deploymentPackagePath.c_str());
        // try_emplace lists a folder only the first time it is seen. A batch of 50 packages into
        // one folder lists it once and hands the same list to each RemoveAbandoned call.
        auto [found, first] = scratchByFolder.try_emplace(folder);
        if (first)
        {
            found->second = QVCore::IO::CLockedTemporaryFile::FindScratchFiles(folder);
        }
        QVCore::IO::CLockedTemporaryFile::RemoveAbandoned(deploymentPackagePath, found->second);
    }

    // Kept across the builds of this builder.
    CFileDigestCache vendorDigests;

    std::mutex scratchMutex;
    std::map<std::u16string, std::vector<std::u16string>> scratchByFolder;
};

CDeploymentPackageBuilder::CDeploymentPackageBuilder(CDeploymentCatalog catalog, std::uint32_t flag,
                                                     const QVCore::CGuid& deploymentId,
                                                     std::u16string vendorPatchesPath,
                                                     std::u16string supportFilesPath,
                                                     bool verifyListOfSupportFiles)
    : impl_(std::make_unique<impl>(std::move(catalog), flag, deploymentId, std::move(vendorPatchesPath),
                                   std::move(supportFilesPath), verifyListOfSupportFiles))
{
}

CDeploymentPackageBuilder::~CDeploymentPackageBuilder() = default;

const CDeploymentCatalog& CDeploymentPackageBuilder::GetCatalog() const
{
    return impl_->catalog;
}

void CDeploymentPackageBuilder::BuildDeploymentPackage(const CMachineManifest& manifest,
                                                       std::uint32_t machineId,
                                                       const std::vector<PatchSpecifierInfo>& patchSpecifiers,
                                                       const std::u16string& deploymentPackagePath,
                                                       const CCoreDeploymentOptions& coreOptions,
                                                       const CNonCoreDeploymentOptions& nonCoreOptions)
{
    constexpr const char16_t* kFunction = u"QVDeployment::CDeploymentPackageBuilder::BuildDeploymentPackage";
    // Checked before any file or lock is touched.
    CheckNotEmpty(deploymentPackagePath, u"deploymentPackagePath", kFunction);
    try
    {
        impl_->BuildFile(*this, manifest, machineId, patchSpecifiers, deploymentPackagePath, coreOptions,
                         nonCoreOptions);
    }
    catch (...)
    {
        // Any failure, of any type, removes the cores written for this build, then the exception
        // goes on unchanged.
        impl_->RemoveUnconfirmedDeployerCores();
        throw;
    }
    // Reached only when the package is on disk and its folder flushed.
    impl_->ConfirmDeployerCores();
}

void CDeploymentPackageBuilder::impl::BuildFile(CDeploymentPackageBuilder& self,
                                                const CMachineManifest& manifest, std::uint32_t machineId,
                                                const std::vector<PatchSpecifierInfo>& patchSpecifiers,
                                                const std::u16string& deploymentPackagePath,
                                                const CCoreDeploymentOptions& coreOptions,
                                                const CNonCoreDeploymentOptions& nonCoreOptions)
{
    // The package is complete or absent, never a half-written file under either name: it is
    // written under a scratch name, locked while this build lives, which a later build of the same
    // package clears if this process is killed.
    RemoveAbandonedScratch(deploymentPackagePath);
    // The scratch file stays locked until scratch is destroyed at the end of this function.
    QVCore::IO::CLockedTemporaryFile scratch(deploymentPackagePath);
    {
        // The container is closed at the end of this block, before the move.
        Opc::CVersionedContainer container(scratch.GetPath(), Opc::CertificateValidationCallback(), false,
                                           true);
        Build(self, container, manifest, machineId, patchSpecifiers,
              CPath::GetDirectoryName(deploymentPackagePath.c_str()), coreOptions, nonCoreOptions);
        // Signed after every part has been added, then closed.
        container.WriteSignaturePart();
        container.Close();
    }
    scratch.MoveOverTarget();
    // The package counts as built once its name is on disk as well as its bytes; a package whose
    // name could not be made durable is taken away again, as any failed build's is.
    try
    {
        CFile::FlushFolder(CPath::GetDirectoryName(deploymentPackagePath.c_str()).c_str());
    }
    catch (...)
    {
        // The result of std::remove is ignored, and the flush failure is what propagates.
        std::remove(CString::ToMultiByte(deploymentPackagePath).c_str());
        throw;
    }
}

void CDeploymentPackageBuilder::impl::Build(CDeploymentPackageBuilder& self,
                                            Opc::CVersionedContainer& container,
                                            const CMachineManifest& manifest, std::uint32_t machineId,
                                            const std::vector<PatchSpecifierInfo>& patchSpecifiers,
                                            const std::u16string& folder,
                                            const CCoreDeploymentOptions& coreOptions,
                                            const CNonCoreDeploymentOptions& nonCoreOptions)
{
    // The catalog tables written below come from the subset for this manifest, not from the whole
    // catalog.
    const CDeploymentCatalog subset = catalog.CreateSubset(manifest);
    const CCatalogContext& context = *subset.GetContext();
    // Uninstall mode, an empty vendor folder path or an empty specifier list each leave out both
    // the prefetch and the vendor parts. For example, an uninstall package holds no vendor files.
    const bool addVendorPatches =
        !coreOptions.GetUninstallModeFlag() && !vendorPatchesPath.empty() && !patchSpecifiers.empty();
    // No read-ahead outlives this build, whichever way it ends.
    struct SEndPrefetch
    {
        CFileDigestCache& digests;
        ~SEndPrefetch() { digests.EndPrefetch(); }
    } endPrefetch{vendorDigests};
    if (addVendorPatches)
    {
        PrefetchVendorPatchDigests(subset, patchSpecifiers, vendorPatchesPath, vendorDigests);
    }
    // The cores go first, and their common file version is written into externalIdentifiers.xml.
    const QVCore::CVersion version = self.CreateDeployerCorePart(container, folder);

    container.AddPart(u"externalIdentifiers.xml",
                      WriteExternalIdentifiersPart(machineId, deploymentId, version), true);
    container.AddPart(u"machineManifest.xml", WriteMachineManifestPart(manifest), true);
    container.AddPart(u"patchSpecifiers.xml", WritePatchSpecifiersPart(patchSpecifiers), true);
    // The patch deployments table is left out when the subset has no patches.
    if (!subset.GetPatches().empty())
    {
        AddObfuscatedPart(container, CatalogPartNames::PatchDeployments,
                          WritePatchDeploymentsPart(context, subset.GetPatches()));
    }
    container.AddPart(CatalogPartNames::VendorCertificates, WriteVendorCertificatesPart(context), true);
    container.AddPart(u"coreDeploymentOptions.xml", WriteCoreDeploymentOptionsPart(coreOptions), true);
    container.AddPart(u"nonCoreDeploymentOptions.xml", WriteNonCoreDeploymentOptionsPart(nonCoreOptions),
                      true);
    AddObfuscatedPart(container, CatalogPartNames::DeployActions, WriteDeployActionsPart(context));
    container.AddPart(CatalogPartNames::Languages, WriteLanguagesPart(context), true);
    AddObfuscatedPart(container, CatalogPartNames::Urls, WriteUrlsPart(context));

    if (addVendorPatches)
    {
        // Added after all the catalog and options parts; the prefetch was started before the
        // deployer cores.
        TryCreateVendorPatchParts(container, subset, patchSpecifiers, vendorPatchesPath, vendorDigests);
    }
    // An absent online handler becomes an empty name, which TryCreateSupportFilesParts skips.
    TryCreateSupportFilesParts(container, supportFilesPath, verifyListOfSupportFiles,
                               nonCoreOptions.GetOnlineStatusHandlerPath().value_or(u""),
                               nonCoreOptions.GetOfflineStatusHandlerPath());
}

QVCore::CVersion CDeploymentPackageBuilder::CreateDeployerCorePart(Opc::CVersionedContainer& container,
                                                                   const std::u16string& folder)
{
    constexpr const char16_t* kFunction = u"QVDeployment::CDeploymentPackageBuilder::CreateDeployerCorePart";
    std::vector<impl::DeployerCorePart> parts;
    QVCore::CVersion version;
    {
        std::lock_guard lock(impl_->deployerCoreMutex);
        // The first call, or the first after a failed build, reads the catalog and checks the
        // folder. Later calls reuse the cache.
        if (!impl_->deployerCoresCached)
        {
            // Builders of other packagers, here and in other processes, may write the same folder:
            // the look for local cores, their writing and the reading of their versions happen as
            // one step, so that no builder finds some of the three and not the others; each file
            // also appears complete under its name.
            std::lock_guard folderLock(CoresBesidePackagesMutex());
            const QVCore::IO::CFolderLock otherProcesses(folder);
            // Only the first build reads the catalog; the part names and images are kept.
            std::vector<CDeployerCoreSourceData> sources;
            std::vector<std::u16string> localPaths;
            for (std::uint32_t architecture = 0; architecture < kDeployerCoreCount; ++architecture)
            {
                sources.push_back(impl_->catalog.GetDeployerCoreSourceData(architecture));
                // Catalog file names are joined to the folder, so they must be plain.
                CheckPlainName(sources.back().GetFileName(), u"fileName", kFunction);
                localPaths.push_back(CPath::Combine(folder.c_str(), sources.back().GetFileName().c_str()));
            }
            std::vector<impl::DeployerCorePart> cores;
            for (const auto& source : sources)
            {
                cores.push_back({source.GetPackagePath(), {}});
            }
            // If any one of the three cores exists, none is written. All three must then already
            // be there with version info, or reading the version below raises.
            const bool anyLocal =
                std::any_of(localPaths.begin(), localPaths.end(),
                            [](const std::u16string& path) { return CFile::Exists(path.c_str()); });
            if (!anyLocal)
            {
                // Every source is checked before the first file is written, so an empty one means
                // nothing is written.
                for (const auto& source : sources)
                {
                    if (source.GetData().empty())
                    {
                        throw QVCore::CInvalidOperationException(
                            u"Deployer Core DLL is missing or empty in WindowsPatchData.zip.",
                            QV_SITE(kFunction));
                    }
                }
                // Recorded so that a failed build removes the cores from this folder.
                impl_->unconfirmedCoresFolder = folder;
                for (std::size_t i = 0; i < kDeployerCoreCount; ++i)
                {
                    WriteDeployerCoreFile(localPaths[i], sources[i].GetData());
                    impl_->unconfirmedCores.push_back(localPaths[i]);
                    // Images are kept only when flag is zero and the cores were written now. Cores
                    // that were found give empty images.
                    if (impl_->flag == 0)
                    {
                        cores[i].image = sources[i].GetData();
                    }
                }
            }
            for (std::size_t i = 0; i < kDeployerCoreCount; ++i)
            {
                QVCore::CVersion fileVersion;
                // Versions come from the files on disk, whether found or just written.
                if (!QVWin32::GetFileVersion(localPaths[i].c_str(), fileVersion))
                {
                    throw QVCore::CInvalidOperationException(u"Deployer Core DLL is missing version info",
                                                             QV_SITE(kFunction));
                }
                // Each core must match the first. Versions 1.2, 1.2 and 1.3 raise at the third.
                if (i != 0 && fileVersion != version)
                {
                    throw QVCore::CInvalidOperationException(
                        u"Version info is not the same for all Deployer Core", QV_SITE(kFunction));
                }
                version = fileVersion;
            }
            // The cache is filled only after every check has passed. A throw above leaves
            // deployerCoresCached false.
            impl_->deployerCores = std::move(cores);
            impl_->deployerCoreVersion = version;
            impl_->deployerCoresCached = true;
        }
        version = impl_->deployerCoreVersion;
    }
    // Every build adds the same three parts under the catalog's package paths.
    for (const auto& core : impl_->deployerCores)
    {
        container.AddPart(core.packagePath, core.image, true);
    }
    return version;
}

} // namespace QVDeployment
