#pragma once

// Small building blocks of catalog descriptions for tests: keys, patch files and entries.

#include "QVCatalogAuthoring/CCatalogWriter.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace QVTest
{

// A GUID-form patch key (byte 8 non-zero) numbered n.
inline GUID PatchGuid(std::uint32_t n)
{
    GUID key{};
    key.Data1 = n;
    key.Data4[0] = 0x80;
    return key;
}

inline QVDeployment::CatalogPatchFile PatchFile(std::uint64_t size, std::optional<std::uint64_t> url,
                                                std::vector<std::uint32_t> languages)
{
    QVDeployment::CatalogPatchFile file;
    file.size = size;
    file.url = url;
    file.languages = std::move(languages);
    return file;
}

// A patch entry with ids as the catalog lists them, downloaded automatically.
inline QVCatalogAuthoring::SCatalogEntry PatchEntry(const GUID& key, std::u16string baseFileName,
                                                    std::uint64_t action,
                                                    std::vector<QVDeployment::CatalogPatchFile> files,
                                                    std::optional<std::uint64_t> vendor = std::nullopt)
{
    QVCatalogAuthoring::SCatalogEntry entry;
    entry.patch.key = key;
    entry.patch.baseFileName = std::move(baseFileName);
    entry.patch.action = action;
    entry.patch.certificateSetVendor = vendor;
    entry.patch.downloadMethod = QVDeployment::DownloadMethod::Automatic;
    entry.patch.files = std::move(files);
    return entry;
}

// The records patches refer to: action sequences 10 (one action), 11 and 12; vendor 100 with a
// "SpecificList" rule (subject "CN=Vendor") and vendor 200 trusting every certificate; URLs 1 and 2.
inline void AddSampleReferences(QVCatalogAuthoring::SCatalogDescription& d)
{
    using namespace QVDeployment;
    d.actionSequences = {CActionSequence(u"ten", {{1, u"n", u"d", u"c"}}, 10),
                         CActionSequence(u"eleven", {}, 11), CActionSequence(u"twelve", {}, 12)};
    CertValidationCriteria specific;
    specific.vendorId = 100;
    specific.rule = CertValidationRule::SpecificList;
    specific.subjects = {u"CN=Vendor"};
    CertValidationCriteria trusted;
    trusted.vendorId = 200;
    d.vendorCriteria = {specific, trusted};
    d.urls = {{1, u"https://example.com/en.exe"}, {2, u"https://example.com/de.exe"}};
}

} // namespace QVTest
