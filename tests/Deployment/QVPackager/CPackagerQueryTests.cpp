/*
 * Tests of the per-patch queries GetPatchFileName and GetDownloadInformation against a packager
 * initialized with P1 in English and German and P2 in English. They check that answers depend on
 * the patch's region, and that a repeated query gives back the same cached pointers. They also
 * check that the two queries name the same file, and that a patch the catalog cannot serve is
 * refused with E_INVALIDARG and an error line each time.
 */
#include "QVCore/CString.h"
#include "support/CMemoryTraceListener.h"
#include "support/Packager/PackagerFixture.h"

#include <gtest/gtest.h>

using namespace QVCore::Diagnostics;
using namespace QVTest;

namespace
{

class CPackagerQueries : public CPackagerFixture
{
protected:
    void SetUp() override
    {
        CPackagerFixture::SetUp();
        // Every test queries this same initialized object; P2(1031) is not in this list, yet is
        // still answered below.
        ASSERT_EQ(S_OK, InitializeWith({P1(1033), P1(1031), P2(1033)}));
    }
};

PatchSpecifier WithBit30(PatchSpecifier patch)
{
    // The change is made on the by-value copy, so the caller's specifier is left as it was.
    patch.Key.Data1 |= 0x40000000u;
    return patch;
}

TEST_F(CPackagerQueries, FileNameForTheRegionCachedPerSpecifier)
{
    const std::pair<PatchSpecifier, const char16_t*> cases[] = {
        {P1(1033), u"patch1.exe"},
        {P1(1031), u"patch1_DEU.exe"},
        // "All Languages" serves every region, with the plain name.
        {P2(1031), u"patch2.msu"},
        {WithBit30(P2(1033)), u"patch2.msu"},
    };
    for (const auto& [patch, expected] : cases)
    {
        const char16_t* first = nullptr;
        const char16_t* second = nullptr;
        ASSERT_EQ(S_OK, packager_->GetPatchFileName(&patch, &first))
            << QVCore::CString::ToMultiByte(expected);
        ASSERT_EQ(S_OK, packager_->GetPatchFileName(&patch, &second));
        EXPECT_EQ(std::u16string(expected), first);
        // The pointers themselves are compared, so the second call must return the very string the
        // first call returned.
        EXPECT_EQ(first, second) << "a cached answer is the same string";
    }
    // A specifier that differs only in region is another key.
    const PatchSpecifier english = P1(1033), german = P1(1031);
    const char16_t* englishName = nullptr;
    const char16_t* germanName = nullptr;
    ASSERT_EQ(S_OK, packager_->GetPatchFileName(&english, &englishName));
    ASSERT_EQ(S_OK, packager_->GetPatchFileName(&german, &germanName));
    // Distinct pointers show that English and German are cached under separate keys, not that the
    // names differ.
    EXPECT_NE(englishName, germanName);
}

TEST_F(CPackagerQueries, DownloadInformationDescribesTheFileOfTheRegion)
{
    struct SCase
    {
        PatchSpecifier patch;
        const char16_t* url;
        const char16_t* fileName;
        std::uint64_t size;
        std::uint32_t method;
        QV_BOOL16 vendorRule;
    };
    const SCase cases[] = {
        {P1(1033), u"https://download.example.com/p1/patch1.exe", u"patch1.exe", 1000, 0, 1},
        // Not the first file: the one that serves German.
        {P1(1031), u"https://download.example.com/p1/patch1_DEU.exe", u"patch1_DEU.exe", 2000, 0, 1},
        // No URL gives an empty address; no certificate-set vendor, no rule.
        {P2(1033), u"", u"patch2.msu", 3000, 3, 0},
    };
    for (const auto& c : cases)
    {
        // The file name serves as the failure label for each case.
        const std::string what = QVCore::CString::ToMultiByte(c.fileName);
        DownloadInformation info{};
        ASSERT_EQ(S_OK, packager_->GetDownloadInformation(&c.patch, &info)) << what;
        ASSERT_NE(nullptr, info.Url) << what;
        EXPECT_EQ(std::u16string(c.url), info.Url) << what;
        EXPECT_EQ(std::u16string(c.fileName), info.FileName) << what;
        EXPECT_EQ(c.size, info.Size) << what;
        EXPECT_EQ(c.method, info.DownloadMethod) << what;
        EXPECT_EQ(c.vendorRule, info.HasVendorCertificateRule) << what;

        DownloadInformation again{};
        ASSERT_EQ(S_OK, packager_->GetDownloadInformation(&c.patch, &again));
        // Pointer equality again: the second call hands out the cached strings, not new copies.
        EXPECT_EQ(info.Url, again.Url) << what;
        EXPECT_EQ(info.FileName, again.FileName) << what;

        const char16_t* name = nullptr;
        ASSERT_EQ(S_OK, packager_->GetPatchFileName(&c.patch, &name));
        // GetPatchFileName must agree with the FileName that GetDownloadInformation reports for
        // the same specifier.
        EXPECT_EQ(std::u16string(name), info.FileName) << what << ": both queries name the same file";
    }
}

TEST_F(CPackagerQueries, PatchesTheCatalogCannotServeAreArgumentErrorsAndNotCached)
{
    const std::pair<PatchSpecifier, const char*> cases[] = {
        {{kUnknown, 1033, 0}, "Failed to find patch."},
        {P1(1041), "Patch does not support specified region."},
    };
    for (const auto& [patch, text] : cases)
    {
        // A second attempt must fail the same way and log the same lines, which shows the refusal
        // was not stored as an answer.
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            CTraceCapture capture(CTraceSource::Packager, SourceLevels::Error);
            // A sentinel value, so the check below can prove a refused call leaves the
            // out-parameter alone.
            const char16_t* name = u"untouched";
            EXPECT_EQ(E_INVALIDARG, packager_->GetPatchFileName(&patch, &name)) << text;
            EXPECT_EQ(std::u16string(u"untouched"), name);
            // Filled with non-empty values so the checks below show what a refused call writes:
            // Url must end up null and DownloadMethod 1.
            DownloadInformation info{u"u", u"f", 9, 0, 1};
            EXPECT_EQ(E_INVALIDARG, packager_->GetDownloadInformation(&patch, &info)) << text;
            EXPECT_EQ(nullptr, info.Url);
            EXPECT_EQ(1u, info.DownloadMethod);
            const auto messages = capture.Messages();
            // Exactly one error line per refused call, on each attempt.
            ASSERT_EQ(2u, messages.size()) << text;
            // A 0 from rfind at position 0 means the line starts with the method's argument-error
            // prefix.
            EXPECT_EQ(0u, messages[0].rfind("QVPackager::CPackager::GetPatchFileName argument error: ", 0))
                << messages[0];
            EXPECT_NE(std::string::npos, messages[0].find(text)) << messages[0];
            EXPECT_EQ(0u,
                      messages[1].rfind("QVPackager::CPackager::GetDownloadInformation argument error: ", 0))
                << messages[1];
        }
    }
}

} // namespace
