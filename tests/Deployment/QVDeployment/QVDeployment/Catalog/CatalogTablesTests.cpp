/*
 * Tests of the CatalogTables readers, each of which parses one XML table from a stream and keeps
 * only the records a request names: languages by region, patch deployments by specifier and kind,
 * deploy actions, vendor certificate rules and URLs by id. The helpers wrap an XML string in a
 * read-only memory stream and hand it to one reader; MessageOf turns a raised CException into its
 * UTF-8 message. Each test covers a field's parsing, the request filter or the exact messages
 * malformed tables give, several with input line and position.
 */
#include "QVDeployment/Catalog/CatalogTables.h"
#include "QVDeployment/Options/PatchSpecifierOrder.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CExceptions.h"
#include "QVCore/CGuid.h"
#include "QVCore/CString.h"
#include "QVCore/IO/CMemoryStream.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace QVDeployment;
using QVCore::CString;

namespace
{

// Two keys that differ in their first character, so a request for one does not match the other.
const char* const kGuidA = "6f1d2c3b-0a4e-4b5f-9a6b-7c8d9e0f1a2b";
const char* const kGuidB = "7f1d2c3b-0a4e-4b5f-9a6b-7c8d9e0f1a2b";

// Parses the GUID text and takes the parsed value; the texts used here are constants known to
// parse.
GUID Key(const char* text)
{
    return QVCore::CGuid::Parse(CString::ToWideChar(text).c_str()).Value();
}

// Zero-initialized first, so every field other than the key and region is zero; the region
// defaults to 1033.
PatchSpecifier Specifier(const GUID& key, std::uint16_t region = 1033)
{
    PatchSpecifier specifier{};
    specifier.Key = key;
    specifier.Region = region;
    return specifier;
}

// Runs a table reader over the XML text.
template <class TRead>
auto Read(const std::string& xml, TRead read)
{
    // The stream exists only for the call, so the reader has to finish with it before Read
    // returns; the string outlives it.
    QVCore::IO::CReadOnlyRefMemoryStream stream(xml.data(), xml.size());
    return read(stream);
}

// The message of the exception the call raised, UTF-8; empty (and a failure) when none.
std::string MessageOf(const std::function<void()>& call)
{
    // Only CException is caught; any other exception escapes and fails the test. Returning empty
    // after ADD_FAILURE also makes the caller's comparison with an expected message fail.
    try
    {
        call();
    }
    catch (const QVCore::CException& e)
    {
        return CString::ToMultiByte(e.GetMessage());
    }
    ADD_FAILURE() << "nothing raised";
    return {};
}

std::vector<CLanguage> Languages(const std::string& xml, std::vector<std::uint16_t> regions)
{
    return Read(xml, [&](auto& s) { return CatalogTables::ReadLanguages(s, regions); });
}

std::vector<CatalogPatch> Patches(const std::string& xml, std::vector<PatchSpecifier> requested,
                                  bool patches = true, bool servicePacks = true)
{
    // The request goes through SortAndDeduplicate before the reader sees it, so tests may list
    // specifiers in any order.
    SortAndDeduplicate(requested);
    return Read(xml, [&](auto& s)
                { return CatalogTables::ReadPatchDeployments(s, requested, patches, servicePacks); });
}

std::vector<CActionSequence> Actions(const std::string& xml, std::vector<std::uint64_t> ids)
{
    return Read(xml, [&](auto& s) { return CatalogTables::ReadDeployActions(s, ids); });
}

std::vector<CertValidationCriteria> Vendors(const std::string& xml, std::vector<std::uint64_t> ids)
{
    return Read(xml, [&](auto& s) { return CatalogTables::ReadCertValidationCriteria(s, ids); });
}

std::vector<CatalogUrl> Urls(const std::string& xml, std::vector<std::uint64_t> ids)
{
    return Read(xml, [&](auto& s) { return CatalogTables::ReadUrls(s, ids); });
}

// Builds one patch entry keyed by kGuidA; the default children are an empty returnCodes, which the
// reader requires before any file.
std::string PatchXml(const std::string& attributes, const std::string& children = "<returnCodes/>")
{
    return "<deployments><patch uid=\"" + std::string(kGuidA) + "\" " + attributes + ">" + children +
           "</patch></deployments>";
}

TEST(CatalogTablesTests, LanguagesAreFilteredByRequestedRegion)
{
    const std::string xml = R"(<?xml version="1.0"?><languages>
        <language id="0" name="All Languages" shortName="ALL" legacyName="ALLLANGUAGES"/>
        <language id="1" name="English" shortName="ENU" legacyName="ENGLISH"><region id="1033"/><region id="2057"/></language>
        <language id="7" name="German" shortName="DEU" legacyName="GERMAN"><region id="1031"/></language>
        </languages>)";
    // Language 0 is kept whatever the regions; English is kept for 2057 and keeps both its
    // regions, including 1033, which was not asked for.
    auto both = Languages(xml, {1031, 2057});
    ASSERT_EQ(3u, both.size());
    EXPECT_EQ(u"ALL", both[0].GetShortName());
    EXPECT_EQ(std::vector<std::uint16_t>({1033, 2057}), both[1].GetRegions());
    EXPECT_EQ(u"GERMAN", both[2].GetLegacyName());
    EXPECT_EQ(7u, both[2].GetId());

    auto german = Languages(xml, {1031});
    ASSERT_EQ(2u, german.size());
    EXPECT_EQ(7u, german[1].GetId());

    // With no regions only language 0 remains.
    auto none = Languages(xml, {});
    ASSERT_EQ(1u, none.size());
    EXPECT_EQ(0u, none[0].GetId());
}

TEST(CatalogTablesTests, PatchDeploymentIsReadWhole)
{
    // Return codes here: type "success" makes 0 a success code, while "Success" and "reboot" put
    // 3010 and -1 among the other codes. The second file has no urlId.
    const std::string xml = PatchXml(
        R"(baseFileName="kb1.exe" certificateSetVendorId="12" downloadAvailable="true" downloadMethod="2" actionId="5" switches="/q" uninstallFile="u.exe")",
        R"(<returnCodes><code type="success">0</code><code type="Success">3010</code><code type="reboot">-1</code></returnCodes>
           <file size="123" urlId="9"><language id="1"/><language id="7"/></file><file size="5"/>
           <requiredDeploymentFiles><requiredDeploymentFile key="a"/><requiredDeploymentFile key="b"/></requiredDeploymentFiles>)");
    auto patches = Patches(xml, {Specifier(Key(kGuidA))});
    ASSERT_EQ(1u, patches.size());
    const CatalogPatch& patch = patches[0];
    EXPECT_EQ(QVCore::CGuid(Key(kGuidA)), QVCore::CGuid(patch.key));
    EXPECT_EQ(u"kb1.exe", patch.baseFileName);
    EXPECT_EQ(12u, patch.certificateSetVendor.value());
    EXPECT_TRUE(patch.downloadAvailable);
    // The text "2" maps to AcceptEula.
    EXPECT_EQ(DownloadMethod::AcceptEula, patch.downloadMethod);
    EXPECT_EQ(5u, patch.action.value());
    ASSERT_EQ(2u, patch.commandLines.size());
    // Both attribute command lines are kept, switches first and the uninstall file second.
    EXPECT_EQ(CommandLineKind::Switches, patch.commandLines[0].first);
    EXPECT_EQ(u"u.exe", *patch.GetCommandLine(CommandLineKind::UninstallFile));
    // Only the exact text "success" marks a success code.
    EXPECT_EQ(std::vector<std::int32_t>({0}), patch.successCodes);
    EXPECT_EQ(std::vector<std::int32_t>({3010, -1}), patch.otherReturnCodes);
    ASSERT_EQ(2u, patch.files.size());
    EXPECT_EQ(123u, patch.files[0].size);
    EXPECT_EQ(9u, patch.files[0].url.value());
    EXPECT_EQ(std::vector<std::uint32_t>({1, 7}), patch.files[0].languages);
    EXPECT_FALSE(patch.files[1].url.has_value());
    EXPECT_EQ(std::vector<std::u16string>({u"a", u"b"}), patch.requiredDeploymentFiles);
}

TEST(CatalogTablesTests, PatchDeploymentsAreFilteredByRequestKindAndType)
{
    // Five entries: A by uid, B by uid with type 6, a patch and a service pack both with id 42,
    // and an unknown element with id 42.
    const std::string xml = std::string("<deployments>") + "<patch uid=\"" + kGuidA +
                            "\" baseFileName=\"a.exe\"/>" + "<patch uid=\"" + kGuidB +
                            "\" type=\"6\" baseFileName=\"b.exe\"/>" +
                            "<patch id=\"42\" baseFileName=\"c.exe\"/>" +
                            "<sp id=\"42\" baseFileName=\"d.exe\"/>" + "<other id=\"42\"/></deployments>";
    // Everything requested, yet B never comes back and the unknown element is ignored; id 42 with
    // 0 names the patch form and with 1 the service pack, as the expected names show.
    const std::vector<PatchSpecifier> all = {Specifier(Key(kGuidA)), Specifier(Key(kGuidB)),
                                             Specifier(MakeIdFormPatchKey(42, 0)),
                                             Specifier(MakeIdFormPatchKey(42, 1))};
    struct SCase
    {
        bool patches;
        bool servicePacks;
        std::vector<std::u16string> names;
    } cases[] = {
        {true, true, {u"a.exe", u"c.exe", u"d.exe"}},
        {true, false, {u"a.exe", u"c.exe"}},
        {false, true, {u"d.exe"}},
    };
    for (const SCase& c : cases)
    {
        std::vector<std::u16string> names;
        for (const CatalogPatch& patch : Patches(xml, all, c.patches, c.servicePacks))
        {
            names.push_back(patch.baseFileName);
        }
        EXPECT_EQ(c.names, names) << c.patches << c.servicePacks;
    }
    // Not requested: not returned.
    EXPECT_TRUE(Patches(xml, {Specifier(MakeIdFormPatchKey(43, 0))}).empty());
    // Requesting id 42 with 1 alone returns only the service pack entry, d.exe, of kind
    // ServicePack.
    auto servicePack = Patches(xml, {Specifier(MakeIdFormPatchKey(42, 1))});
    ASSERT_EQ(1u, servicePack.size());
    EXPECT_EQ(PatchKind::ServicePack, servicePack[0].kind);
}

TEST(CatalogTablesTests, DownloadMethodTextOutsideTheDigitsIsAcquireFromVendor)
{
    // Only the single digits 0 to 4 map to their methods; "5", a method's name and "01" all fall
    // to AcquireFromVendor.
    for (const auto& [text, method] :
         std::vector<std::pair<std::string, DownloadMethod>>{{"0", DownloadMethod::Automatic},
                                                             {"4", DownloadMethod::EnterCaptcha},
                                                             {"5", DownloadMethod::AcquireFromVendor},
                                                             {"Automatic", DownloadMethod::AcquireFromVendor},
                                                             {"01", DownloadMethod::AcquireFromVendor}})
    {
        auto patches = Patches(PatchXml("downloadMethod=\"" + text + "\""), {Specifier(Key(kGuidA))});
        ASSERT_EQ(1u, patches.size());
        EXPECT_EQ(method, patches[0].downloadMethod) << text;
    }
}

TEST(CatalogTablesTests, DeployActionsKeepTheRequestedSequencesInOrder)
{
    // DA 3 has a full action and one with only a name, which reads as type 0 with empty
    // destination and command line. DA 4 is not requested; DA 0 holds the reserved id.
    const std::string xml = R"(<deployActions>
        <DA ID="3" D="three"><A T="1" N="copy" Dest="%TEMP%" CL="x"/><A N="run"/></DA>
        <DA ID="4" D="four"><A T="9"/></DA>
        <DA ID="0" D="reserved"/>
        </deployActions>)";
    auto sequences = Actions(xml, {3});
    ASSERT_EQ(1u, sequences.size());
    EXPECT_EQ(u"three", sequences[0].GetLabel());
    EXPECT_EQ(3u, sequences[0].GetCatalogId());
    ASSERT_EQ(2u, sequences[0].GetActions().size());
    EXPECT_EQ(1u, sequences[0].GetActions()[0].type);
    EXPECT_EQ(u"%TEMP%", sequences[0].GetActions()[0].destination);
    EXPECT_EQ(u"x", sequences[0].GetActions()[0].commandLine);
    EXPECT_EQ(0u, sequences[0].GetActions()[1].type);
    EXPECT_EQ(u"run", sequences[0].GetActions()[1].name);

    // Asking for the reserved id reaches the record's check.
    EXPECT_EQ(
        "'Zero is a reserved id: argument is out of range, actual value was 0': parameter name: 'catalogId'",
        MessageOf(
            [&] {
                Actions(xml, {0, 3});
            }));
}

TEST(CatalogTablesTests, VendorRulesOfRequestedVendorsOnly)
{
    // Vendor 3's unknown rule raises nothing because vendor 3 is not requested, while an unknown
    // rule on a requested vendor does. Vendor 1 is listed twice.
    const std::string xml = R"(<vendorCertificates>
        <vendor id="1"><allowedCertificates validationRule="AllOsTrusted"/></vendor>
        <vendor id="2"><allowedCertificates validationRule="SpecificList"><certificate field="Issuer" value="CN=CA"/></allowedCertificates></vendor>
        <vendor id="3"><allowedCertificates validationRule="Bogus"/></vendor>
        <vendor id="4"><allowedCertificates validationRule="SpecificList"><certificate field="Subject" value="CN=A"/><certificate field="Subject" value="CN=B"/><certificate field="Issuer" value="CN=C"/></allowedCertificates></vendor>
        <vendor id="1"><allowedCertificates validationRule="AllOsTrusted"/></vendor>
        </vendorCertificates>)";
    auto rules = Vendors(xml, {1, 2, 4});
    // Four results in document order: vendors 1, 2, 4 and the second 1.
    ASSERT_EQ(4u, rules.size());
    EXPECT_EQ(CertValidationRule::AllOsTrusted, rules[0].rule);
    EXPECT_EQ(CertValidationRule::SpecificList, rules[1].rule);
    EXPECT_TRUE(rules[1].subjects.empty());
    EXPECT_EQ(std::vector<std::u16string>({u"CN=CA"}), rules[1].issuers);
    // Vendor 4's two Subject certificates become subjects; its Issuer certificate goes to issuers.
    EXPECT_EQ(std::vector<std::u16string>({u"CN=A", u"CN=B"}), rules[2].subjects);
    EXPECT_EQ(4u, rules[2].vendorId);
    EXPECT_EQ(1u, rules[3].vendorId); // listed twice, read twice
}

TEST(CatalogTablesTests, UrlsOfRequestedIds)
{
    // URL 1 is skipped as unrequested; URL 3 has no text and reads as an empty URL.
    auto urls =
        Urls(R"(<urls><url id="1">http://a/x</url><url id="2">http://b/y</url><url id="3"/></urls>)", {2, 3});
    ASSERT_EQ(2u, urls.size());
    EXPECT_EQ(2u, urls[0].id);
    EXPECT_EQ(u"http://b/y", urls[0].url);
    EXPECT_EQ(u"", urls[1].url);
}

// Every malformed form gives its message; the element check carries the line and position.
TEST(CatalogTablesTests, MalformedTablesGiveTheirMessages)
{
    // The expected positions count characters on the single line the XML is built on, so changing
    // PatchXml or kGuidA's length moves them.
    const GUID a = Key(kGuidA);
    struct SCase
    {
        const char* what;
        std::function<void()> read;
        std::string message;
    } cases[] = {
        {"languages root", [] { Languages("<langs><language id=\"1\"/></langs>", {}); },
         "Invalid catalog. languages node is missing"},
        {"no language", [] { Languages("<languages><lang/></languages>", {}); },
         "Invalid catalog. language nodes are missing"},
        {"language name", [] { Languages(R"(<languages><language id="1" shortName="X"/></languages>)", {}); },
         "'Cannot be empty': parameter name: 'name'"},
        {"region out of range",
         []
         {
             // 70000 exceeds the 16-bit region range of 65535, so the region id text is rejected
             // as an integer.
             Languages(
                 R"(<languages><language id="1" name="a" shortName="b"><region id="70000"/></language></languages>)",
                 {1});
         },
         "'Invalid integer number string '70000'': parameter name: 'value'"},
        {"deployments root", [] { Patches("<patches/>", {}); },
         "Expected [deployments], found [patches] encountered at input line 1, position 11"},
        {"returnCodes first", [&] { Patches(PatchXml("", "<file size=\"1\"/>"), {Specifier(a)}); },
         "Expected [returnCodes], found [file] encountered at input line 1, position 103"},
        {"after the files",
         [&] { Patches(PatchXml("", "<returnCodes/><file size=\"1\"/><extra/>"), {Specifier(a)}); },
         "Expected [requiredDeploymentFiles], found [extra] encountered at input line 1, position 125"},
        {"path as file name", [&] { Patches(PatchXml("baseFileName=\"../evil.exe\""), {Specifier(a)}); },
         "Invalid baseFileName [../evil.exe] encountered at input line 1, position 127"},
        {"code without type",
         [&] { Patches(PatchXml("", "<returnCodes><code>1</code></returnCodes>"), {Specifier(a)}); },
         "Attribute 'type' not found: Error 1: Incorrect function."},
        {"file without size", [&] { Patches(PatchXml("", "<returnCodes/><file/>"), {Specifier(a)}); },
         "Attribute 'size' not found: Error 1: Incorrect function."},
        {"entry without identity", [&] { Patches("<deployments><patch/></deployments>", {Specifier(a)}); },
         "Attribute 'id' not found: Error 1: Incorrect function."},
        {"vendor no root", [] { Vendors("", {1}); },
         "Could not find root element in the vendorCertificates part"},
        {"vendor root", [] { Vendors("<vendors/>", {1}); },
         "Unexpected root element 'vendors' in the vendorCertificates part"},
        {"vendor id", [] { Vendors("<vendorCertificates><vendor/></vendorCertificates>", {1}); },
         "Attribute 'id' not found: Error 1: Incorrect function."},
        {"vendor structure",
         [] { Vendors(R"(<vendorCertificates><vendor id="1"><other/></vendor></vendorCertificates>)", {1}); },
         "Bad XML structure in the vendorCertificates part at elementName 'other'."},
        {"vendor empty", [] { Vendors(R"(<vendorCertificates><vendor id="1"/></vendorCertificates>)", {1}); },
         "Bad XML structure in the vendorCertificates part at elementName 'vendor'."},
        {"unknown rule",
         []
         {
             Vendors(
                 R"(<vendorCertificates><vendor id="1"><allowedCertificates validationRule="Any"/></vendor></vendorCertificates>)",
                 {1});
         },
         "Unrecognized validationRule 'Any' in vendorCertificates part."},
        {"list without certificate",
         []
         {
             Vendors(
                 R"(<vendorCertificates><vendor id="1"><allowedCertificates validationRule="SpecificList"><cert/></allowedCertificates></vendor></vendorCertificates>)",
                 {1});
         },
         "Bad XML structure in the vendorCertificates part at elementName 'cert'."},
        {"unknown field",
         []
         {
             Vendors(
                 R"(<vendorCertificates><vendor id="1"><allowedCertificates validationRule="SpecificList"><certificate field="Thumbprint" value="x"/></allowedCertificates></vendor></vendorCertificates>)",
                 {1});
         },
         "Unrecognized 'field' string 'Thumbprint' specified in the vendorCertificates part."},
        {"url without id", [] { Urls("<urls><url>x</url></urls>", {1}); },
         "Attribute 'id' not found: Error 1: Incorrect function."},
        {"action without id", [] { Actions("<deployActions><DA D=\"x\"/></deployActions>", {1}); },
         "Attribute 'ID' not found: Error 1: Incorrect function."},
    };
    for (const SCase& c : cases)
    {
        EXPECT_EQ(c.message, MessageOf(c.read)) << c.what;
    }
}

TEST(CatalogTablesTests, CertificatesWithClosingTagsAndEmptyFields)
{
    // A closing tag carries the certificate's name, so the list goes on past it.
    const std::string xml =
        R"(<vendorCertificates><vendor id="1"><allowedCertificates validationRule="SpecificList"><certificate field="Subject" value="a"></certificate></allowedCertificates></vendor></vendorCertificates>)";
    EXPECT_EQ(1u, Vendors(xml, {1}).size());
    EXPECT_EQ(
        "Unrecognized 'field' string '' specified in the vendorCertificates part.",
        MessageOf(
            []
            {
                // An empty field string is as unrecognized as an unknown one.
                Vendors(
                    R"(<vendorCertificates><vendor id="1"><allowedCertificates validationRule="SpecificList"><certificate field="" value="a"/></allowedCertificates></vendor></vendorCertificates>)",
                    {1});
            }));
}

} // namespace
