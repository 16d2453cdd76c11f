/*
 * Builds the in-memory deployment catalog. Load gathers what the manifests request, has the
 * catalog file select the matching records, appends any custom patches and passes everything to
 * Link. Link turns the patches' catalog ids into indexes into one shared CCatalogContext, drops
 * patches or files whose ids are unknown, and sorts the patches by key. GetPatch, FindPatch and
 * CreateSubset depend on that key order, through binary search and a merge walk. CreateSubset
 * copies the matching patches, picks only the context records they reference and renumbers their
 * indexes into a new, smaller context.
 */
#include "QVDeployment/Catalog/CDeploymentCatalog.h"

#include "QVDeployment/Catalog/CDeploymentPackageReader.h"
#include "QVDeployment/Catalog/CatalogFileCache.h"
#include "QVDeployment/Catalog/CatalogRecords.h"
#include "QVDeployment/Catalog/CustomPatches.h"
#include "QVDeployment/Options/ArgumentChecks.h"
#include "QVDeployment/Options/PatchSpecifierOrder.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CExceptions.h"
#include "QVCore/CGuid.h"
#include "QVCore/CString.h"
#include "QVCore/Diagnostics/CTraceSource.h"

#include <algorithm>
#include <unordered_map>

namespace QVDeployment
{

using QVCore::Diagnostics::CTraceSource;
using QVCore::Diagnostics::TraceEventType;

namespace
{
// A mixed comparator for std::lower_bound, with the patch on the left and the bare key on the
// right, using the same ComparePatchKeys order that Link sorts by.
bool KeyLess(const CatalogPatch& patch, const GUID& key)
{
    return ComparePatchKeys(patch.key, key) < 0;
}

// The patch with exactly this key in a list sorted by key, or nullptr.
const CatalogPatch* FindByKey(const std::vector<CatalogPatch>& patches, const GUID& key)
{
    // lower_bound stops at the first patch that is not less than the key. When keys repeat, this
    // is the first of them, which Link keeps as the first one listed.
    auto found = std::lower_bound(patches.begin(), patches.end(), key, KeyLess);
    return found != patches.end() && ComparePatchKeys(found->key, key) == 0 ? &*found : nullptr;
}

// The text form of a key, used in warnings and exception values.
std::u16string KeyText(const GUID& key)
{
    return QVCore::CGuid(key).ToString();
}

// The index of the first record with each id, so that ids read from the catalog become indexes.
template <class TRecords, class TId>
std::unordered_map<std::uint64_t, std::uint64_t> FirstIndexById(const TRecords& records, TId id)
{
    std::unordered_map<std::uint64_t, std::uint64_t> indexes;
    indexes.reserve(records.size());
    for (std::size_t index = 0; index < records.size(); ++index)
    {
        // emplace never overwrites, so for a repeated id the earliest record wins. For example,
        // ids [7, 3, 7] give {7→0, 3→1}.
        indexes.emplace(static_cast<std::uint64_t>(id(records[index])), index);
    }
    return indexes;
}

// Keeps, in their order, the values for which keep(value) is true, without moving them elsewhere;
// keep may update the value it keeps.
template <class T, class TKeep>
void KeepInPlace(std::vector<T>& values, TKeep keep)
{
    // kept trails it, and each kept value is moved down to kept. For [a, b, c] with b rejected, c
    // moves to slot 1 and everything from slot 2 on is erased. keep is called exactly once per
    // element, in order.
    auto kept = values.begin();
    for (auto it = values.begin(); it != values.end(); ++it)
    {
        if (!keep(*it))
        {
            continue;
        }
        // Until the first value is dropped, kept equals it and nothing is moved.
        if (kept != it)
        {
            *kept = std::move(*it);
        }
        ++kept;
    }
    // Removes the moved-from values left behind kept.
    values.erase(kept, values.end());
}

// Replaces a patch's optional id (named by what) by its record's index; false, with the message
// for the warning, when no record has it.
bool LinkId(std::optional<std::uint64_t>& id, const std::unordered_map<std::uint64_t, std::uint64_t>& indexes,
            const char16_t* what, const GUID& patchKey, std::u16string& unmapped)
{
    // A patch without this id has nothing to link and is kept.
    if (!id)
    {
        return true;
    }
    const auto found = indexes.find(*id);
    if (found == indexes.end())
    {
        unmapped = QVCore::CString::Format(u"Unable to map %s '%Iu' for patch id '%s'", what, *id,
                                           KeyText(patchKey));
        return false;
    }
    // From here on, the optional holds a position in the context's vector, not the catalog id. For
    // example, url id 42 stored at position 5 becomes 5.
    id = found->second;
    return true;
}

// The position of an old index in the new, sorted list of kept indexes.
std::uint64_t FixupIndex(std::uint64_t indexFromOldSequence,
                         const std::vector<std::uint64_t>& newIndexSequence)
{
    // newIndexSequence must be sorted ascending for lower_bound. The result is the rank of the old
    // index, so old index 9 in [2, 5, 9] becomes 2.
    auto found = std::lower_bound(newIndexSequence.begin(), newIndexSequence.end(), indexFromOldSequence);
    if (found == newIndexSequence.end() || *found != indexFromOldSequence)
    {
        throw QVCore::CArgumentOutOfRangeException(
            u"id", QVCore::CString::Format(u"%I64u", indexFromOldSequence),
            u"'indexFromOldSequence' was not in 'newIndexSequence'", QV_SITE(u"QVDeployment::FixupIndex"));
    }
    return static_cast<std::uint64_t>(found - newIndexSequence.begin());
}

// Copies the records in the order given by indexes, so the i-th picked record is the one
// FixupIndex maps to i. at() throws std::out_of_range for an index past the end.
template <class T>
std::vector<T> Pick(const std::vector<T>& records, const std::vector<std::uint64_t>& indexes)
{
    std::vector<T> picked;
    picked.reserve(indexes.size());
    for (std::uint64_t index : indexes)
    {
        picked.push_back(records.at(index));
    }
    return picked;
}
} // namespace

// The empty file name makes GetDeployerCoreSourceData refuse this catalog.
CDeploymentCatalog::CDeploymentCatalog()
    : context_(std::make_shared<CCatalogContext>(
          std::u16string(), std::vector<CLanguage>(), std::vector<CActionSequence>(),
          std::vector<CertValidationCriteria>(), std::vector<CatalogUrl>())),
      patches_(std::make_shared<const std::vector<CatalogPatch>>())
{
}

CDeploymentCatalog::CDeploymentCatalog(std::shared_ptr<const CCatalogContext> context,
                                       std::vector<CatalogPatch> patches)
    : context_(std::move(context)),
      patches_(std::make_shared<const std::vector<CatalogPatch>>(std::move(patches)))
{
}

// patches_ is null only after a move. The static empty vector gives callers a reference that stays
// valid.
const std::vector<CatalogPatch>& CDeploymentCatalog::GetPatches() const
{
    static const std::vector<CatalogPatch> none;
    return patches_ ? *patches_ : none;
}

void CDeploymentCatalog::TraceUnmapped(const std::u16string& message)
{
    QV_TRACE(CTraceSource::Deploy, TraceEventType::Warning, u"QVDeployment::CDeploymentCatalog::Create",
             u"%s", message);
}

std::vector<PatchSpecifier>
CDeploymentCatalog::GatherRequested(const std::vector<CMachineManifest>& manifests)
{
    // Each specifier is copied, and its key is normalised and Reserved zeroed before it joins the
    // list, so the manifests themselves are left untouched.
    std::vector<PatchSpecifier> requested;
    auto add = [&](const std::vector<PatchSpecifier>& specifiers)
    {
        for (PatchSpecifier specifier : specifiers)
        {
            specifier.Key = NormalizePatchKey(specifier.Key);
            specifier.Reserved = 0;
            requested.push_back(specifier);
        }
    };
    for (const CMachineManifest& manifest : manifests)
    {
        add(manifest.GetPatches());
        for (const CProductInstancePatches& instance : manifest.GetProductInstancePatches())
        {
            add(instance.GetPatches());
        }
        for (const PatchGroup& group : manifest.GetPatchGroups())
        {
            // The group's target is wrapped in a one-element list so that add can be reused.
            add({group.target});
            add(group.prerequisites);
        }
    }
    // CreateSubset's merge walk needs this order to match the key order of the catalog's patches.
    SortAndDeduplicate(requested);
    return requested;
}

CDeploymentCatalog CDeploymentCatalog::Load(const std::u16string& catalogFileName,
                                            std::vector<std::unique_ptr<QVCore::IO::CStream>> customCatalog,
                                            const std::vector<CMachineManifest>& manifests,
                                            std::vector<PatchSpecifier>& unresolved)
{
    constexpr const char16_t* kFunction = u"QVDeployment::CDeploymentCatalog::Load";
    // unresolved is cleared before anything else, so the early return below and a failed argument
    // check both leave it empty.
    unresolved.clear();
    CheckNotEmpty(catalogFileName, u"catalogFileName", kFunction);
    const std::vector<PatchSpecifier> requested = GatherRequested(manifests);
    if (requested.empty())
    {
        QV_TRACE(CTraceSource::Deploy, TraceEventType::Warning, kFunction, u"No content requested.");
        // The empty catalog still carries the file name, so the deployer core can still be read
        // from it by name.
        return Create({}, {}, {}, {}, {}, catalogFileName);
    }

    // The file is read once and then served from memory while it stays the same; the catalog
    // built last is served again to the same request.
    const std::shared_ptr<const CLoadedCatalogFile> file = CatalogFileCache::Acquire(catalogFileName);
    // When custom streams are given, the built-catalog cache is neither looked up nor filled.
    const bool custom = !customCatalog.empty();
    if (!custom)
    {
        if (const auto built = CatalogFileCache::FindBuilt(*file, requested))
        {
            // The warnings from the first build are traced again, so every Load that is served
            // this catalog logs the same dropped patches.
            for (const std::u16string& message : built->unmapped)
            {
                TraceUnmapped(message);
            }
            unresolved = built->unresolved;
            return built->catalog;
        }
    }
    SCatalogRecords records = file->Select(requested);
    if (custom)
    {
        // Custom patches are selected against the languages already read from the file.
        std::vector<CatalogPatch> customPatches =
            CustomPatches::Select(customCatalog, requested, records.languages);
        std::move(customPatches.begin(), customPatches.end(), std::back_inserter(records.patches));
    }

    // Collected only so that the cache can replay the warnings later.
    std::vector<std::u16string> unmapped;
    CDeploymentCatalog catalog =
        Link(std::move(records.patches),
             std::make_shared<const CCatalogContext>(
                 catalogFileName, std::move(records.languages), std::move(records.actionSequences),
                 std::move(records.vendorCriteria), std::move(records.urls), file->GetOpenCatalog()),
             &unmapped);
    // Checking against the linked catalog means that a patch Link dropped also counts as
    // unresolved. So does a patch that exists but does not serve the requested region.
    for (const PatchSpecifier& specifier : requested)
    {
        const CatalogPatch* patch = FindByKey(catalog.GetPatches(), specifier.Key);
        if (patch == nullptr || !patch->SupportsRegion(specifier.Region))
        {
            unresolved.push_back(specifier);
        }
    }
    if (!custom)
    {
        // The entry ties the request to this file, together with the catalog, the unresolved list
        // and the warnings, for FindBuilt to match later.
        CatalogFileCache::KeepBuilt(
            std::make_shared<const CatalogFileCache::SBuiltCatalog>(CatalogFileCache::SBuiltCatalog{
                file.get(), requested, catalog, unresolved, std::move(unmapped)}));
    }
    return catalog;
}

CDeploymentCatalog CDeploymentCatalog::Create(std::vector<CatalogPatch> patches,
                                              std::vector<CLanguage> languages,
                                              std::vector<CActionSequence> actionSequences,
                                              std::vector<CertValidationCriteria> vendorCriteria,
                                              std::vector<CatalogUrl> urls, std::u16string catalogFileName,
                                              std::shared_ptr<SOpenCatalog> openCatalog)
{
    // With no list for unmapped, Create only traces the warnings.
    return Link(std::move(patches),
                std::make_shared<const CCatalogContext>(std::move(catalogFileName), std::move(languages),
                                                        std::move(actionSequences), std::move(vendorCriteria),
                                                        std::move(urls), std::move(openCatalog)),
                nullptr);
}

CDeploymentCatalog CDeploymentCatalog::Link(std::vector<CatalogPatch> patches,
                                            std::shared_ptr<const CCatalogContext> context,
                                            std::vector<std::u16string>* unmapped)
{
    // LinkId writes into message and report consumes it. report returns false so that the keep
    // lambdas can return it directly.
    std::u16string message;
    auto report = [&]
    {
        TraceUnmapped(message);
        if (unmapped != nullptr)
        {
            // LinkId assigns a fresh message before each report, so moving the old one out here
            // leaves nothing behind that is read later.
            unmapped->push_back(std::move(message));
        }
        return false;
    };
    // The id-to-index maps are built once, before any patch is filtered.
    const auto actionIndexes =
        FirstIndexById(context->GetActionSequences(),
                       [](const CActionSequence& sequence) { return sequence.GetCatalogId(); });
    const auto vendorIndexes =
        FirstIndexById(context->GetVendorCriteria(),
                       [](const CertValidationCriteria& criteria) { return criteria.vendorId; });
    const auto urlIndexes = FirstIndexById(context->GetUrls(), [](const CatalogUrl& url) { return url.id; });
    KeepInPlace(patches,
                [&](CatalogPatch& patch)
                {
                    // Because of the short-circuit, a patch whose action id fails skips the vendor
                    // lookup, so each dropped patch gives one message.
                    if (!LinkId(patch.action, actionIndexes, u"action id", patch.key, message) ||
                        !LinkId(patch.certificateSetVendor, vendorIndexes, u"certificate-set vendor index",
                                patch.key, message))
                    {
                        return report();
                    }
                    // Files are filtered only for a patch that passed. A patch whose files all
                    // drop out is still kept, with an empty file list.
                    KeepInPlace(patch.files,
                                [&](CatalogPatchFile& file)
                                {
                                    if (!LinkId(file.url, urlIndexes, u"url id", patch.key, message))
                                    {
                                        return report();
                                    }
                                    // Every kept file and patch shares this one context through
                                    // the shared_ptr.
                                    file.context = context;
                                    return true;
                                });
                    patch.context = context;
                    return true;
                });
    // In key order, equal keys as listed. The keys are sorted with their positions and each patch
    // then moved once: patches are large, and catalogs often come sorted already.
    std::vector<std::pair<GUID, std::size_t>> order;
    order.reserve(patches.size());
    for (std::size_t i = 0; i < patches.size(); ++i)
    {
        order.emplace_back(patches[i].key, i);
    }
    // Breaking ties by original position makes the order total, so the unstable std::sort still
    // keeps equal keys in the order they were listed.
    const auto less = [](const std::pair<GUID, std::size_t>& left, const std::pair<GUID, std::size_t>& right)
    {
        const auto byKey = ComparePatchKeys(left.first, right.first);
        return byKey < 0 || (byKey == 0 && left.second < right.second);
    };
    // A catalog that is already in order skips the extra vector and the moves.
    if (!std::is_sorted(order.begin(), order.end(), less))
    {
        std::sort(order.begin(), order.end(), less);
        std::vector<CatalogPatch> sorted;
        sorted.reserve(patches.size());
        for (const auto& [key, index] : order)
        {
            sorted.push_back(std::move(patches[index]));
        }
        patches = std::move(sorted);
    }
    return CDeploymentCatalog(std::move(context), std::move(patches));
}

const CatalogPatch& CDeploymentCatalog::GetPatch(const PatchSpecifier& patchSpecifier) const
{
    constexpr const char16_t* kFunction = u"QVDeployment::CDeploymentCatalog::GetPatch";
    // The key is normalised the same way GatherRequested normalises requests, before the binary
    // search.
    const GUID key = NormalizePatchKey(patchSpecifier.Key);
    const CatalogPatch* patch = FindByKey(GetPatches(), key);
    if (patch == nullptr)
    {
        throw QVCore::CArgumentOutOfRangeException(u"patchUid", KeyText(key), u"Failed to find patch.",
                                                   QV_SITE(kFunction));
    }
    if (!patch->SupportsRegion(patchSpecifier.Region))
    {
        throw QVCore::CArgumentOutOfRangeException(
            u"patchSpecifier",
            QVCore::CString::Format(u"%s,%u", KeyText(patchSpecifier.Key), patchSpecifier.Region),
            u"Patch does not support specified region.", QV_SITE(kFunction));
    }
    return *patch;
}

const CatalogPatch* CDeploymentCatalog::FindPatch(const GUID& key) const
{
    return FindByKey(GetPatches(), NormalizePatchKey(key));
}

CDeployerCoreSourceData CDeploymentCatalog::GetDeployerCoreSourceData(std::uint32_t architecture) const
{
    // A catalog with no file name, whether default-constructed or made by Create with an empty
    // name, has nowhere to read the core from.
    if (context_->GetCatalogFileName().empty())
    {
        throw QVCore::CInvalidOperationException(
            u"Cannot load the deployer core from a catalog that is not backed by a content file.",
            QV_SITE(u"QVDeployment::CDeploymentCatalog::GetDeployerCoreSourceData"));
    }
    // The open catalog's reader is shared with the catalog's other users, and its mutex serialises
    // access to it.
    if (const auto& open = context_->GetOpenCatalog())
    {
        std::lock_guard lock(open->mutex);
        return open->reader.ReadDeployerCoreData(architecture);
    }
    // Without an open catalog, the package is opened anew for each call, including its signature
    // checks.
    return CDeploymentPackageReader(context_->GetCatalogFileName()).ReadDeployerCoreData(architecture);
}

CDeploymentCatalog CDeploymentCatalog::CreateSubset(const CMachineManifest& manifest) const
{
    // Gathering from a single manifest gives specifiers that are sorted and free of duplicates,
    // ready for the merge walk.
    const std::vector<PatchSpecifier> gathered = GatherRequested({manifest});
    std::vector<CatalogPatch> copied;
    auto specifier = gathered.begin();
    const std::vector<CatalogPatch>& patches = GetPatches();
    auto patch = patches.begin();
    // Merge walk over two key-sorted lists that advances the smaller side. Specifiers A, B(1),
    // B(2), D against patches A, B, C copy A and B, and the walk ends when the patches run out.
    while (specifier != gathered.end() && patch != patches.end())
    {
        const auto order = ComparePatchKeys(specifier->Key, patch->key);
        if (order < 0)
        {
            ++specifier;
        }
        else if (order > 0)
        {
            ++patch;
        }
        else
        {
            // Specifiers that differ only in region ask for the same patch: it is copied once.
            if (copied.empty() || ComparePatchKeys(copied.back().key, patch->key) != 0)
            {
                copied.push_back(*patch);
            }
            ++specifier;
        }
    }

    // FixupIndex's binary search needs each of these index lists in ascending order.
    const SReferences references = CollectReferences(copied);
    std::vector<CLanguage> languages;
    for (std::uint32_t id : references.languages)
    {
        // A language the source catalog did not load (none of its regions was asked for) is left out.
        if (const CLanguage* language = context_->FindLanguage(id))
        {
            languages.push_back(*language);
        }
    }
    // The subset keeps the same file name and open catalog, so it can still read the deployer
    // core.
    auto context = std::make_shared<const CCatalogContext>(
        context_->GetCatalogFileName(), std::move(languages),
        Pick(context_->GetActionSequences(), references.actions),
        Pick(context_->GetVendorCriteria(), references.vendors), Pick(context_->GetUrls(), references.urls),
        context_->GetOpenCatalog());
    // Indexes move from positions in the source context to positions in the picked vectors. For
    // example, url 4 with urls [1, 4] becomes 1. Every patch and file is then pointed at the new
    // context.
    for (CatalogPatch& entry : copied)
    {
        if (entry.action)
        {
            entry.action = FixupIndex(*entry.action, references.actions);
        }
        if (entry.certificateSetVendor)
        {
            entry.certificateSetVendor = FixupIndex(*entry.certificateSetVendor, references.vendors);
        }
        for (CatalogPatchFile& file : entry.files)
        {
            if (file.url)
            {
                file.url = FixupIndex(*file.url, references.urls);
            }
            file.context = context;
        }
        entry.context = context;
    }
    return CDeploymentCatalog(std::move(context), std::move(copied));
}

} // namespace QVDeployment
