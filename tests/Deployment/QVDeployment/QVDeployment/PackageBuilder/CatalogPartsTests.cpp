/*
 * Checks the XML bytes that the catalog part writers produce from a CCatalogContext and a list of
 * CatalogPatch records. Context() builds one shared context holding languages, action sequences,
 * vendor rules and URLs. Patches() builds records that point into those tables by position or by
 * id. Each test runs the writers, decodes the bytes and compares the text with the whole expected
 * document, or searches it for fragments. The tests also cover the full unsigned 64-bit range,
 * empty tables, and the exceptions thrown for vendor rules and download methods the writers
 * refuse.
 */
#include "QVDeployment/PackageBuilder/CPackageBuilderException.h"
#include "QVDeployment/PackageBuilder/CatalogParts.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CGuid.h"
#include "QVCore/CString.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{

using namespace QVDeployment;

constexpr const char* kDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";

// Copies the bytes one to one into a std::string, so the comparison sees the UTF-8 output exactly
// as written.
std::string Text(const std::vector<std::uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

GUID Key(const char16_t* text)
{
    return QVCore::CGuid::Parse(text).Value();
}

std::shared_ptr<CCatalogContext> Context(std::vector<CertValidationCriteria> vendors)
{
    // The action sequences are written as DA IDs 1 and 2 by position, as the deployActions text
    // shows, and their trailing 40 and 17 reach no part. URLs are referenced by position too:
    // index 0 is id 900 and index 1 is id 12. A language's last argument is the id written for it,
    // 1 for English and 7 for German.
    return std::make_shared<CCatalogContext>(
        u"catalog.zip",
        std::vector<CLanguage>{CLanguage(u"English", u"ENU", u"ENGLISH", {1033, 2057}, 1),
                               CLanguage(u"German", u"DEU", u"GERMAN", {}, 7)},
        std::vector<CActionSequence>{
            CActionSequence(u"Install MSP", {{3, u"msiexec", u"%TEMP%", u"/p \"x\""}}, 40),
            CActionSequence(u"Run EXE", {{1, u"a", u"", u""}, {2, u"b", u"d", u"c"}}, 17)},
        std::move(vendors),
        std::vector<CatalogUrl>{{900, u"http://dl.example/a?x=1&y=2"}, {12, u"ftp://f/b"}});
}

// Indexes into Context()'s tables, as a catalog subset holds them.
std::vector<CatalogPatch> Patches(const std::shared_ptr<CCatalogContext>& context)
{
    CatalogPatch patch;
    patch.key = Key(u"0b0b0b0b-0000-0000-0000-000000000001");
    patch.baseFileName = u"kb1.exe";
    patch.downloadMethod = DownloadMethod::Unavailable;
    patch.downloadAvailable = true;
    // certificateSetVendor and action are positions. With Vendors(), index 1 is vendor id 8, and
    // action 1 is the second sequence, written as actionId="2".
    patch.certificateSetVendor = 1;
    patch.action = 1;
    // The writer emits these in its own attribute order (switches, disableBackup, actionId,
    // quietMode, uninstallSwitches), not in list order. UninstallFile has empty text and is left
    // out.
    patch.commandLines = {{CommandLineKind::QuietMode, u"/q"},
                          {CommandLineKind::Switches, u"/s"},
                          {CommandLineKind::UninstallFile, u""},
                          {CommandLineKind::DisableBackup, u"/nb"},
                          {CommandLineKind::UninstallSwitches, u"/u"}};
    // Success codes are written with type "success" and otherReturnCodes with type "reboot", each
    // in list order, inside returnCodes.
    patch.successCodes = {0, -2147021886};
    patch.otherReturnCodes = {3010};
    // Each file is {size, URL index, language ids, context}. URL index 0 becomes urlId="900", and
    // the nullopt on the second file leaves urlId out. Its 5000000000 size needs more than 32
    // bits.
    patch.files = {{100, 0, {1}, context}, {5000000000, std::nullopt, {1, 7}, context}};
    patch.context = context;

    CatalogPatch servicePack;
    servicePack.key = Key(u"0c0c0c0c-0000-0000-0000-000000000002");
    // The ServicePack kind moves this record into servicePacks as an sp element. The other two
    // stay in patches, in input order.
    servicePack.kind = PatchKind::ServicePack;
    servicePack.baseFileName = u"sp1.exe";
    servicePack.downloadMethod = DownloadMethod::AcceptEula;
    // Action 0 is written as actionId="1", while the custom patch's unset action is written as
    // actionId="0".
    servicePack.action = 0;
    servicePack.files = {{7, 1, {}, context}};
    servicePack.context = context;

    // A custom patch: no vendor rule, no deploy action.
    CatalogPatch custom;
    // Left at its defaults, it is written with downloadMethod="AcquireFromVendor",
    // downloadAvailable="false", no certificateSetVendorId and an empty returnCodes.
    custom.key = Key(u"0d0d0d0d-0000-0000-0000-000000000003");
    custom.baseFileName = u"custom.msi";
    custom.context = context;
    return {patch, servicePack, custom};
}

std::vector<CertValidationCriteria> Vendors()
{
    // Vendor 55 trusts all OS certificates and writes no certificate children. Vendor 8 has two
    // subjects and one issuer, written subjects first with field "Subject", then the issuer with
    // field "Issuer".
    return {{55, CertValidationRule::AllOsTrusted, {}, {}},
            {8, CertValidationRule::SpecificList, {u"CN=One", u"CN=Two"}, {u"CN=Issuer"}}};
}

TEST(CatalogPartsTests, TablesOfAContextWithCrossReferencesResolved)
{
    const auto context = Context(Vendors());
    EXPECT_EQ(
        Text(WritePatchDeploymentsPart(*context, Patches(context))),
        std::string(kDeclaration) +
            R"(<deployments><patches>)"
            R"(<patch uid="0b0b0b0b-0000-0000-0000-000000000001" baseFileName="kb1.exe" )"
            R"(downloadMethod="Unavailable " downloadAvailable="true" certificateSetVendorId="8" )"
            R"(switches="/s" disableBackup="/nb" actionId="2" quietMode="/q" uninstallSwitches="/u">)"
            R"(<returnCodes><code type="success">0</code><code type="success">-2147021886</code>)"
            R"(<code type="reboot">3010</code></returnCodes>)"
            R"(<file size="100" urlId="900"><language id="1"/></file>)"
            R"(<file size="5000000000"><language id="1"/><language id="7"/></file></patch>)"
            R"(<patch uid="0d0d0d0d-0000-0000-0000-000000000003" baseFileName="custom.msi" )"
            R"(downloadMethod="AcquireFromVendor" downloadAvailable="false" actionId="0"><returnCodes/></patch>)"
            R"(</patches><servicePacks>)"
            R"(<sp uid="0c0c0c0c-0000-0000-0000-000000000002" baseFileName="sp1.exe" downloadMethod="AcceptEula" )"
            R"(downloadAvailable="false" actionId="1"><returnCodes/><file size="7" urlId="12"/></sp>)"
            R"(</servicePacks></deployments>)");

    // Vendors keep table order, 55 before 8, not id order.
    EXPECT_EQ(
        Text(WriteVendorCertificatesPart(*context)),
        std::string(kDeclaration) +
            R"(<vendorCertificates><vendor id="55"><allowedCertificates validationRule="AllOsTrusted"/>)"
            R"(</vendor><vendor id="8"><allowedCertificates validationRule="SpecificList">)"
            R"(<certificate field="Subject" value="CN=One"/><certificate field="Subject" value="CN=Two"/>)"
            R"(<certificate field="Issuer" value="CN=Issuer"/></allowedCertificates></vendor>)"
            R"(</vendorCertificates>)");

    // The quotes in the command line come out as &quot; inside the CL attribute.
    EXPECT_EQ(
        Text(WriteDeployActionsPart(*context)),
        std::string(kDeclaration) +
            R"(<deployActions><DA ID="1" D="Install MSP"><A T="3" N="msiexec" Dest="%TEMP%" CL="/p &quot;x&quot;"/>)"
            R"(</DA><DA ID="2" D="Run EXE"><A T="1" N="a" Dest="" CL=""/><A T="2" N="b" Dest="d" CL="c"/></DA>)"
            R"(</deployActions>)");

    // Regions are listed per language, and German's empty list still writes supportedRegions. Of a
    // language's three strings, only name and shortName reach the part.
    EXPECT_EQ(
        Text(WriteLanguagesPart(*context)),
        std::string(kDeclaration) +
            R"(<languages><language id="1" name="English" shortName="ENU"><supportedRegions>)"
            R"(<region id="1033"/><region id="2057"/></supportedRegions></language>)"
            R"(<language id="7" name="German" shortName="DEU"><supportedRegions/></language></languages>)");

    // The & in the URL text is escaped as &amp; in element content.
    EXPECT_EQ(Text(WriteUrlsPart(*context)),
              std::string(kDeclaration) + R"(<urls><url id="900">http://dl.example/a?x=1&amp;y=2</url>)"
                                          R"(<url id="12">ftp://f/b</url></urls>)");
}

// Vendor ids and file sizes are unsigned 64-bit numbers: from 2^63 up they are written as the
// large numbers they are, not as negatives.
TEST(CatalogPartsTests, VendorIdsAndFileSizesUseTheWholeUnsignedRange)
{
    // 2^63 is 9223372036854775808, the first value that would read as negative if taken as signed;
    // kLargest is 18446744073709551615.
    constexpr std::uint64_t kHalf = std::uint64_t{1} << 63;
    constexpr std::uint64_t kLargest = ~std::uint64_t{0};
    const auto context = Context({{kHalf, CertValidationRule::AllOsTrusted, {}, {}},
                                  {kLargest, CertValidationRule::AllOsTrusted, {}, {}}});
    CatalogPatch patch;
    patch.key = Key(u"0b0b0b0b-0000-0000-0000-000000000001");
    patch.baseFileName = u"kb1.exe";
    // Index 1 picks the kLargest vendor, so certificateSetVendorId must read 18446744073709551615.
    patch.certificateSetVendor = 1;
    patch.action = 0;
    patch.files = {{kLargest, std::nullopt, {1}, context}, {kHalf, std::nullopt, {1}, context}};
    patch.context = context;

    const std::string deployments = Text(WritePatchDeploymentsPart(*context, {patch}));
    for (const char* expected :
         {R"(certificateSetVendorId="18446744073709551615")", R"(<file size="18446744073709551615">)",
          R"(<file size="9223372036854775808">)"})
    {
        EXPECT_NE(std::string::npos, deployments.find(expected)) << expected << "\n" << deployments;
    }
    const std::string vendors = Text(WriteVendorCertificatesPart(*context));
    for (const char* expected :
         {R"(<vendor id="9223372036854775808">)", R"(<vendor id="18446744073709551615">)"})
    {
        EXPECT_NE(std::string::npos, vendors.find(expected)) << expected << "\n" << vendors;
    }
}

TEST(CatalogPartsTests, EmptyTablesWriteTheirRootAndEmptyLists)
{
    // All tables empty: each writer still writes its root element, self-closing.
    const CCatalogContext empty(u"", {}, {}, {}, {});
    EXPECT_EQ(Text(WriteVendorCertificatesPart(empty)), std::string(kDeclaration) + "<vendorCertificates/>");
    EXPECT_EQ(Text(WriteDeployActionsPart(empty)), std::string(kDeclaration) + "<deployActions/>");
    EXPECT_EQ(Text(WriteLanguagesPart(empty)), std::string(kDeclaration) + "<languages/>");
    EXPECT_EQ(Text(WriteUrlsPart(empty)), std::string(kDeclaration) + "<urls/>");

    const auto context = Context({});
    std::vector<CatalogPatch> patchesOnly = Patches(context);
    // Drops the service pack at index 1, so servicePacks must come out empty.
    patchesOnly.erase(patchesOnly.begin() + 1);
    // The context has no vendors, so the vendor index is cleared; otherwise index 1 would point
    // past the empty table.
    patchesOnly.front().certificateSetVendor.reset();
    const std::string text = Text(WritePatchDeploymentsPart(*context, patchesOnly));
    EXPECT_NE(text.find("</patches><servicePacks/></deployments>"), std::string::npos) << text;
}

TEST(CatalogPartsTests, RefusedVendorRulesAndDownloadMethods)
{
    struct Case
    {
        CertValidationCriteria vendor;
        std::string message;
    };
    // Each case must throw CPackageBuilderException with code 2 and exactly this message. A return
    // without a throw is recorded as a failure carrying that message.
    const Case cases[] = {
        {{1, CertValidationRule::SpecificList, {}, {}},
         "Specific list specified but no signers or issuers -- failed to build the vendorCertificates.xml "
         "package "
         "part."},
        {{1, static_cast<CertValidationRule>(7), {u"CN=x"}, {}},
         "Unrecognized vendor cert validation rule '7' encountered while building the vendorCertificates.xml "
         "package part."},
    };
    for (const Case& c : cases)
    {
        const auto context = Context({c.vendor});
        try
        {
            WriteVendorCertificatesPart(*context);
            ADD_FAILURE() << c.message;
        }
        catch (const CPackageBuilderException& e)
        {
            EXPECT_EQ(2u, e.GetCode());
            EXPECT_EQ(c.message, QVCore::CString::ToMultiByte(e.GetMessage()));
        }
    }

    const auto context = Context(Vendors());
    std::vector<CatalogPatch> patches = Patches(context);
    // Index 1 is the service pack. Download method 5 is not one the writer recognizes, and here it
    // throws CArgumentOutOfRangeException rather than CPackageBuilderException.
    patches[1].downloadMethod = static_cast<DownloadMethod>(5);
    EXPECT_THROW(WritePatchDeploymentsPart(*context, patches), QVCore::CArgumentOutOfRangeException);
}

} // namespace
