/*
 * Implements the deployer core's COM-style object. Initialize gathers every patch a machine
 * manifest names, reads their deployments and vendor certificate criteria from the catalog, and
 * keeps one vendor rule per patch key. IsPatchSignatureValid later looks a patch up in those
 * rules, judges its file and logs the verdict. Each call runs inside Guarded, so a thrown error
 * becomes the returned HRESULT. Keys are normalized before they are stored or looked up, so both
 * calls agree on them. Until Initialize has run, no patch has a rule.
 */
#include "CDeployerCore.h"

#include "Include/GuardBoundary.h"
#include "QVCore/CArgumentException.h"
#include "QVCore/CGuid.h"
#include "QVCore/CString.h"
#include "QVDeployment/Catalog/CDeploymentPackageReader.h"
#include "QVDeployment/Options/PatchSpecifierOrder.h"

#include <algorithm>
#include <cstring>

namespace QVDeployerCore
{

namespace
{

using QVDeployment::CDeploymentPackageReader;
using QVDeployment::CertValidationCriteria;

// Runs a slot's body; whatever it raises becomes the slot's HRESULT, so nothing unwinds into the
// caller's frames.
template <class TBody>
HRESULT Guarded(const char16_t* name, TBody&& body) noexcept
{
    try
    {
        // GuardBoundary turns the errors it handles into an HRESULT. The catch-all covers anything
        // that still escapes, because a noexcept function that throws would terminate the process.
        return QVPackager::GuardBoundary(name, std::forward<TBody>(body));
    }
    catch (...)
    {
        return E_FAIL;
    }
}

void RequireArgument(const void* value, const char16_t* name, const char16_t* function)
{
    if (value == nullptr)
    {
        throw QVCore::CArgumentNullException(name, std::nullopt, QV_SITE(function));
    }
}

void Append(std::vector<PatchSpecifier>& list, const PatchSpecifier* run, std::uint64_t count)
{
    // A null run adds nothing whatever its count, so a manifest that gives a count but no array
    // adds no specifiers.
    for (std::uint64_t i = 0; run != nullptr && i < count; ++i)
    {
        PatchSpecifier specifier{};
        specifier.Key = QVDeployment::NormalizePatchKey(run[i].Key);
        specifier.Region = run[i].Region;
        list.push_back(specifier);
    }
}

// Every specifier the manifest names, as the catalog keys them, sorted and without duplicates.
std::vector<PatchSpecifier> RequestedSpecifiers(const QVDeployment::MarshaledMachine& manifest)
{
    std::vector<PatchSpecifier> requested;
    Append(requested, manifest.patches, manifest.patchCount);
    // Per-instance patches, and each group's target and prerequisites, join the top-level list. A
    // group's target is wrapped as a one-element run so that it is normalized the same way.
    for (std::uint64_t i = 0; manifest.instances != nullptr && i < manifest.instanceCount; ++i)
    {
        Append(requested, manifest.instances[i].patches, manifest.instances[i].patchCount);
    }
    for (std::uint64_t i = 0; manifest.groups != nullptr && i < manifest.groupCount; ++i)
    {
        PatchSpecifier target{};
        target.Key = manifest.groups[i].targetKey;
        target.Region = manifest.groups[i].targetRegion;
        Append(requested, &target, 1);
        Append(requested, manifest.groups[i].prerequisites, manifest.groups[i].prerequisiteCount);
    }
    QVDeployment::SortAndDeduplicate(requested);
    return requested;
}

VendorRule ToVendorRule(const CertValidationCriteria& criteria)
{
    // The rule value is cast across directly, so VendorRule::ERule must keep CertValidationRule's
    // numbering.
    return {static_cast<VendorRule::ERule>(criteria.rule), criteria.subjects, criteria.issuers};
}

std::u16string Describe(const PatchSpecifier& patch, const char16_t* path)
{
    // Builds the log label for a call: the key, a comma, the region, then the path in quotes.
    return QVCore::CGuid(patch.Key).ToString() + u"," + QVCore::CString::Format(u"%hu", patch.Region) +
           u" '" + path + u"'";
}

} // namespace

bool CDeployerCore::KeyLess::operator()(const GUID& left, const GUID& right) const
{
    // Orders keys by the catalog's own comparison rather than by raw bytes.
    return QVDeployment::ComparePatchKeys(left, right) < 0;
}

CDeployerCore::CDeployerCore() = default;
CDeployerCore::~CDeployerCore() = default;

HRESULT CDeployerCore::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
    {
        return E_POINTER;
    }
    // IUnknown and IDeployerCore both resolve to this object. IDeployerCore2 is served by the
    // member newer_, but the reference taken below is always counted on this object.
    if (QVCore::IsEqualGuid(riid, QVDeployment::IID_IDeployerCore) || QVCore::IsEqualGuid(riid, IID_IUnknown))
    {
        *ppv = static_cast<QVDeployment::IDeployerCore*>(this);
    }
    else if (QVCore::IsEqualGuid(riid, QVDeployment::IID_IDeployerCore2))
    {
        *ppv = &newer_;
    }
    else
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG CDeployerCore::AddRef()
{
    return ++references_;
}

ULONG CDeployerCore::Release()
{
    // left is a local, so returning it after delete this touches no member.
    const ULONG left = --references_;
    if (left == 0)
    {
        delete this;
    }
    return left;
}

// The second parameter is unused. A null path throws inside Guarded and comes back as an error
// HRESULT.
HRESULT CDeployerCore::SetLogPath(const char16_t* logPath, std::uint32_t)
{
    return Guarded(u"QVDeployerCore::CDeployerCore::SetLogPath",
                   [&]
                   {
                       RequireArgument(logPath, u"logPath", u"QVDeployerCore::CDeployerCore::SetLogPath");
                       log_.SetPath(logPath);
                   });
}

HRESULT CDeployerCore::Initialize(const char16_t* catalogPath, const QVDeployment::DeployerStreamList*,
                                  const QVDeployment::MarshaledMachine* manifest, const GUID*,
                                  const PatchSpecifier** returnedSpecifiers, std::uint64_t* returnedCount)
{
    constexpr const char16_t* kFunction = u"QVDeployerCore::CDeployerCore::Initialize";
    return Guarded(kFunction,
                   [&]
                   {
                       // The outputs are checked and cleared first, so any later failure leaves
                       // the caller with a null pointer and a zero count.
                       RequireArgument(returnedSpecifiers, u"returnedSpecifiers", kFunction);
                       RequireArgument(returnedCount, u"returnedCount", kFunction);
                       *returnedSpecifiers = nullptr;
                       *returnedCount = 0;
                       RequireArgument(catalogPath, u"catalogPath", kFunction);
                       RequireArgument(manifest, u"manifest", kFunction);

                       const std::vector<PatchSpecifier> requested = RequestedSpecifiers(*manifest);
                       CDeploymentPackageReader reader(catalogPath);
                       const auto patches = reader.ReadPatchDeployments(requested, true, true);
                       std::vector<std::uint64_t> vendorIds;
                       for (const auto& patch : patches)
                       {
                           if (patch.certificateSetVendor)
                           {
                               vendorIds.push_back(*patch.certificateSetVendor);
                           }
                       }
                       // Sorted and deduplicated so the catalog is asked about each vendor once;
                       // for example, vendors 4, 9, 4 become 4, 9.
                       std::sort(vendorIds.begin(), vendorIds.end());
                       vendorIds.erase(std::unique(vendorIds.begin(), vendorIds.end()), vendorIds.end());
                       const auto criteria = reader.ReadCertValidationCriteria(vendorIds);

                       // Both members are rebuilt on every call. The pointer returned through
                       // returnedSpecifiers points into known_, so it stays valid only until the
                       // next Initialize or the object's destruction.
                       rules_.clear();
                       known_.clear();
                       for (const auto& patch : patches)
                       {
                           if (!patch.certificateSetVendor)
                           {
                               // A patch with no vendor still gets a rule, the default VendorRule,
                               // so it counts as known.
                               rules_.emplace(patch.key, VendorRule{});
                               continue;
                           }
                           // A vendor listed twice keeps its first rule; a vendor without a rule leaves the
                           // patch unknown.
                           auto found = std::find_if(criteria.begin(), criteria.end(),
                                                     [&](const CertValidationCriteria& c)
                                                     { return c.vendorId == *patch.certificateSetVendor; });
                           if (found != criteria.end())
                           {
                               rules_.emplace(patch.key, ToVendorRule(*found));
                           }
                       }
                       // Only requested specifiers whose key got a rule are returned, in sorted
                       // order. If A has no vendor, B's vendor has criteria and C's vendor has
                       // none, the caller gets A and B with a count of 2.
                       std::copy_if(requested.begin(), requested.end(), std::back_inserter(known_),
                                    [&](const PatchSpecifier& specifier)
                                    { return rules_.contains(specifier.Key); });
                       *returnedSpecifiers = known_.empty() ? nullptr : known_.data();
                       *returnedCount = known_.size();
                   });
}

HRESULT CDeployerCore::IsPatchSignatureValid(const PatchSpecifier* patch, const char16_t* patchFilePath,
                                             std::uint8_t* isAcceptable)
{
    constexpr const char16_t* kFunction = u"QVDeployerCore::CDeployerCore::IsPatchSignatureValid";
    return Guarded(kFunction,
                   [&]
                   {
                       // isAcceptable is cleared before the other arguments are checked, so every
                       // failure path reports 0.
                       RequireArgument(isAcceptable, u"isAcceptable", kFunction);
                       *isAcceptable = 0;
                       RequireArgument(patch, u"patch", kFunction);
                       RequireArgument(patchFilePath, u"patchFilePath", kFunction);

                       // The key is normalized the same way Initialize stored it. A patch without
                       // a rule keeps the default verdict and is logged as not acceptable.
                       const auto rule = rules_.find(QVDeployment::NormalizePatchKey(patch->Key));
                       Verdict verdict{false, "the patch has no vendor rule in the catalog"};
                       try
                       {
                           if (rule != rules_.end())
                           {
                               verdict = JudgePatchFile(patchFilePath, rule->second);
                           }
                       }
                       catch (const QVCore::CException& error)
                       {
                           // A file that cannot be read is the call's error, not a verdict on a
                           // signature; the log still tells why nothing was judged.
                           log_.Write(false, Describe(*patch, patchFilePath),
                                      "cannot read the file: " +
                                          QVCore::CString::ToMultiByte(error.GetMessage()));
                           // Rethrown to Guarded, which returns it as the call's HRESULT with
                           // isAcceptable still 0. Exceptions other than CException pass through
                           // without this log line.
                           throw;
                       }
                       // Every call that reaches a verdict, judged or without a rule, leaves one
                       // log line with that verdict and its reason.
                       log_.Write(verdict.acceptable, Describe(*patch, patchFilePath), verdict.reason);
                       *isAcceptable = verdict.acceptable ? 1 : 0;
                   });
}

} // namespace QVDeployerCore
