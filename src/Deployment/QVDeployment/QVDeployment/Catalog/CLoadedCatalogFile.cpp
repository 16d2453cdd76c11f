/*
 * Holds one opened catalog package and serves each request's records from it. Load opens the
 * package through CDeploymentPackageReader, copies the signer and the content-version text out,
 * and then moves the reader into a shared SOpenCatalog. Select asks WholeTables for the tables.
 * The first call gets an empty set and reads each table through the reader for the requested ids
 * only. The second call reads every table whole once, and later calls filter those in memory. The
 * mutex in SOpenCatalog serialises every use of the reader and guards the selected_ and tables_
 * state.
 */
#include "QVDeployment/Catalog/CLoadedCatalogFile.h"

#include "QVDeployment/Catalog/CatalogPartNames.h"
#include "QVDeployment/Catalog/CatalogTables.h"
#include "QVDeployment/Catalog/CatalogXml.h"

#include "QVCore/CException.h"
#include "QVCore/Diagnostics/CTraceSource.h"
#include "QVCore/IO/CStream.h"
#include "QVCore/Security/Cryptography/CX509Chain.h"

#include <algorithm>
#include <iterator>
#include <type_traits>

namespace QVDeployment
{

using QVCore::Diagnostics::CTraceSource;
using QVCore::Diagnostics::TraceEventType;

namespace
{
// The site name for TraceReused, so its traces are reported under the catalog load.
constexpr const char16_t* kLoadFunction = u"QVDeployment::CDeploymentCatalog::Load";

// A whole-table read, or nullopt when some entry of the table is faulty.
template <class TRead>
auto ReadWhole(CDeploymentPackageReader& reader, const char16_t* partName, TRead read)
    -> std::optional<std::invoke_result_t<TRead, QVCore::IO::CStream&>>
{
    // A CException from opening or parsing any entry discards the whole table. Exceptions of other
    // types pass through.
    try
    {
        // The stream returned by OpenTable is a temporary, so it is destroyed at the end of this
        // statement, after read returns.
        return read(*reader.OpenTable(partName));
    }
    catch (const QVCore::CException&)
    {
        return std::nullopt;
    }
}

// The entries a requested read would have returned, in their order.
template <class T, class TKeep>
std::vector<T> Keep(const std::vector<T>& all, TKeep keep)
{
    std::vector<T> kept;
    // copy_if keeps the source order, so the kept entries stay in document order, as a per-request
    // read would return them.
    std::copy_if(all.begin(), all.end(), std::back_inserter(kept), keep);
    return kept;
}
} // namespace

CLoadedCatalogFile::CLoadedCatalogFile(SPassKey, std::u16string path, CDeploymentPackageReader reader)
    : path_(std::move(path)), signer_(reader.GetSigner()), contentVersion_(reader.GetContentVersionText()),
      open_(std::make_shared<SOpenCatalog>(std::move(reader)))
{
}

std::shared_ptr<const CLoadedCatalogFile> CLoadedCatalogFile::Load(const std::u16string& path)
{
    CDeploymentPackageReader reader(path);
    return std::make_shared<const CLoadedCatalogFile>(SPassKey(), path, std::move(reader));
}

CLoadedCatalogFile::SWholeTables CLoadedCatalogFile::ReadWholeTables(CDeploymentPackageReader& reader)
{
    // Whole-table reads that leave a table out come back as optional<optional<...>>: flattened.
    auto flatten = [](auto read)
    {
        // For vendors and URLs the table reader itself returns an optional, so ReadWhole yields
        // optional<optional<vector>>. An outer nullopt (a faulty entry) and an inner nullopt both
        // become nullopt, and that table is then read per request.
        return read ? std::move(*read) : std::nullopt;
    };
    SWholeTables tables;
    tables.languages =
        ReadWhole(reader, CatalogPartNames::Languages,
                  [](QVCore::IO::CStream& xml) { return CatalogTables::ReadAllLanguages(xml); });
    tables.patches =
        ReadWhole(reader, CatalogPartNames::PatchDeployments,
                  [](QVCore::IO::CStream& xml) { return CatalogTables::ReadAllPatchDeployments(xml); });
    tables.actionSequences =
        ReadWhole(reader, CatalogPartNames::DeployActions,
                  [](QVCore::IO::CStream& xml) { return CatalogTables::ReadAllDeployActions(xml); });
    tables.vendorCriteria = flatten(ReadWhole(reader, CatalogPartNames::VendorCertificates,
                                              [](QVCore::IO::CStream& xml)
                                              { return CatalogTables::ReadAllCertValidationCriteria(xml); }));
    tables.urls =
        flatten(ReadWhole(reader, CatalogPartNames::Urls,
                          [](QVCore::IO::CStream& xml) { return CatalogTables::ReadAllUrls(xml); }));
    return tables;
}

std::shared_ptr<const CLoadedCatalogFile::SWholeTables> CLoadedCatalogFile::WholeTables() const
{
    // Most processes make one request: keeping every entry for it would cost the memory and time
    // of the whole tables on top of its own records.
    std::lock_guard lock(open_->mutex);
    // On the first call this marks the file as selected and returns empty tables, so every record
    // is read per request and nothing is read whole.
    if (!selected_)
    {
        selected_ = true;
        return std::make_shared<const SWholeTables>();
    }
    if (!tables_)
    {
        // The second call reads all five tables under the lock. Concurrent callers wait on the
        // mutex and then share the same result. A table that failed stays nullopt and is read per
        // request on every later call.
        tables_ = std::make_shared<const SWholeTables>(ReadWholeTables(open_->reader));
    }
    // Returned by shared pointer, so callers can go on using the tables after the lock is
    // released.
    return tables_;
}

SCatalogRecords CLoadedCatalogFile::Select(const std::vector<PatchSpecifier>& requested) const
{
    const SRequestScope scope = ScopeOf(requested);
    const std::shared_ptr<const SWholeTables> whole = WholeTables();
    const SWholeTables& tables = *whole;

    // A table that was not read whole is read for this request from the package as it was opened.
    std::unique_lock lock(open_->mutex, std::defer_lock);
    // The lock is taken lazily, only when some table must be read from the package, and it is then
    // held until Select returns. Filtering the whole tables needs no lock, because they are
    // immutable and kept alive by whole.
    auto reader = [&]() -> CDeploymentPackageReader&
    {
        if (!lock.owns_lock())
        {
            lock.lock();
        }
        return open_->reader;
    };

    SCatalogRecords records;
    records.languages = tables.languages
                            ? Keep(*tables.languages, [&](const CLanguage& language)
                                   { return CatalogTables::IsRequestedLanguage(language, scope.regions); })
                            : reader().ReadLanguages(scope.regions);
    records.patches =
        tables.patches
            ? Keep(*tables.patches,
                   [&](const CatalogPatch& patch)
                   {
                       // A service pack needs scope.servicePacks and any other kind needs
                       // scope.patches. For example, a request with patches but no service packs
                       // keeps only the non-service-pack entries whose key was requested.
                       return (patch.kind == PatchKind::ServicePack ? scope.servicePacks : scope.patches) &&
                              CatalogTables::IsRequestedPatch(patch.key, requested);
                   })
            : reader().ReadPatchDeployments(requested, scope.patches, scope.servicePacks);

    // The references come from the selected patches only, and the same lists feed both the
    // in-memory filter and the per-request reads, so both paths pick the same dependent records.
    const SReferences references = CollectReferences(records.patches);
    records.actionSequences =
        tables.actionSequences
            ? Keep(*tables.actionSequences, [&](const CActionSequence& sequence)
                   { return CatalogXml::ContainsSorted(references.actions, sequence.GetCatalogId()); })
            : reader().ReadDeployActions(references.actions);
    records.vendorCriteria =
        tables.vendorCriteria
            ? Keep(*tables.vendorCriteria, [&](const CertValidationCriteria& criteria)
                   { return CatalogXml::ContainsSorted(references.vendors, criteria.vendorId); })
            : reader().ReadCertValidationCriteria(references.vendors);
    records.urls = tables.urls ? Keep(*tables.urls, [&](const CatalogUrl& url)
                                      { return CatalogXml::ContainsSorted(references.urls, url.id); })
                               : reader().ReadUrls(references.urls);
    return records;
}

std::shared_ptr<SOpenCatalog> CLoadedCatalogFile::GetOpenCatalog() const
{
    // The aliasing constructor gives a pointer that addresses the shared SOpenCatalog but shares
    // ownership of this file, so the file and its open_ stay alive while the pointer is held.
    // shared_from_this requires a shared_ptr owner, which Load provides.
    return std::shared_ptr<SOpenCatalog>(shared_from_this(), open_.get());
}

bool CLoadedCatalogFile::IsStillAccepted() const
{
    if (!signer_)
    {
        // An unsigned catalog had no signature verified at open, so nothing can have lapsed since.
        return true;
    }
    try
    {
        // Builds a fresh chain against the current stores. Any CException while building counts as
        // not accepted instead of failing the caller.
        return QVCore::Security::Cryptography::CX509Chain().Build(*signer_);
    }
    catch (const QVCore::CException&)
    {
        return false;
    }
}

void CLoadedCatalogFile::TraceReused() const
{
    if (signer_)
    {
        QV_TRACE(
            CTraceSource::Deploy, TraceEventType::Information, kLoadFunction,
            u"Deploy package '%s' unchanged since it was opened and verified signed; its catalog is reused.",
            path_);
    }
    else
    {
        QV_TRACE(CTraceSource::Deploy, TraceEventType::Information, kLoadFunction,
                 u"Deploy package '%s' unchanged since it was opened unsigned; its catalog is reused.",
                 path_);
    }
    // The content-version text captured at load is traced again, so a reused load logs what a
    // fresh open would.
    QV_TRACE(CTraceSource::Deploy, TraceEventType::Information, kLoadFunction, u"%s", contentVersion_);
}

} // namespace QVDeployment
