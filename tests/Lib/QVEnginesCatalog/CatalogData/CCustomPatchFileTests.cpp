/*
 * Loads custom patch catalog XML from memory streams and checks the parsed bulletins, patches and
 * products, the error text for each missing required attribute, the operator spellings, and how
 * CCustomPatchCatalog merges files. Load first tries the bytes as XML. An encoded file fails that
 * attempt, leaves one warning on the Engines trace source, and is then read through the decoding
 * path. Structural errors come out as a single message with the reader's line and position
 * appended. The catalog constructor throws CInvalidOperationException when two files share a
 * bulletin, patch or product key.
 */
#include "QVEnginesCatalog/CatalogData/CCustomPatchCatalog.h"
#include "QVEnginesCatalog/CatalogData/CCustomPatchFile.h"
#include "QVEnginesCatalog/CatalogData/FileTestOperator.h"

#include "Crypto/ObfuscatedParts.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CExceptions.h"
#include "QVCore/CString.h"
#include "QVCore/Diagnostics/CTraceSource.h"
#include "QVCore/IO/CMemoryStream.h"

#include "support/CMemoryTraceListener.h"
#include "support/Raised.h"

#include <gtest/gtest.h>

#include <functional>

using namespace patchCatalogData;
using QVCore::CString;
using QVCore::Diagnostics::CTraceSource;
using QVCore::Diagnostics::SourceLevels;

namespace
{

// One example that touches every element type. The Deployment BaseFilename carries surrounding
// spaces and an escaped CR LF so that trimming can be checked, and the RegCheck operator is the
// escaped form of >=.
const std::string kExample = R"(<?xml version="1.0" encoding="utf-8"?>
<Custom UserFriendlyName="Contoso tools">
  <Bulletin ID="11111111-2222-4333-8444-555555555555" Name="CB-001"/>
  <Patch Name="aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee" SQNumber="Q100" PatchType="2" MSSeverityID="3" Bulletin="CB-001">
    <AffectedProducts>
      <AffectedProduct ProductID="99999999-8888-4777-8666-555555555555" SPID="0" HFProduct="true" ApplyToAllSystems="1"/>
    </AffectedProducts>
    <RegChecks>
      <RegCheck Key="SOFTWARE\Contoso" Value="Version" Type="REG_SZ" DataToCompare="1.0" Use64="1" Operator="&gt;="/>
    </RegChecks>
    <FileChecks>
      <FileCheck FileLocation="%ProgramFiles%" Filename="tool.exe" Version="1.2.3.4" CheckType="Version"/>
    </FileChecks>
    <Deployment BaseFilename="  tool-update.exe&#x0D;&#x0A;" DefaultSwitches="/quiet">
      <Language ID="ENGLISH"/><Language ID="GERMAN"/>
    </Deployment>
  </Patch>
  <Product ProductID="99999999-8888-4777-8666-555555555555" Name="Contoso Tool" SPID="0">
    <RegCheck Key="SOFTWARE\Contoso" Type="REG_SZ" Operator="Exists"/>
  </Product>
</Custom>)";

// Runs CCustomPatchFile::Load over the text's bytes through a read-only memory stream, so each
// test can state its input as a string.
CCustomPatchFile LoadText(const std::string& text)
{
    QVCore::IO::CReadOnlyRefMemoryStream stream(text.data(), text.size());
    return CCustomPatchFile::Load(stream);
}

TEST(CCustomPatchFileTests, ReadsEveryElement)
{
    CCustomPatchFile file = LoadText(kExample);
    EXPECT_EQ(u"Contoso tools", file.GetUserFriendlyName());
    ASSERT_EQ(1u, file.GetBulletins().size());
    EXPECT_EQ(u"CB-001", file.GetBulletins()[0].Name);
    ASSERT_EQ(1u, file.GetPatches().size());
    const CustomPatch& patch = file.GetPatches()[0];
    EXPECT_EQ(u"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee", patch.Name.ToString());
    EXPECT_EQ(u"Q100", patch.SQNumber);
    EXPECT_EQ(2, patch.PatchType);
    EXPECT_EQ(3, patch.MSSeverityID);
    EXPECT_EQ(u"CB-001", patch.Bulletin);
    ASSERT_EQ(1u, patch.AffectedProducts.size());
    EXPECT_TRUE(patch.AffectedProducts[0].HFProduct);
    // ApplyToAllSystems is read as a number, while HFProduct accepts the word true.
    EXPECT_EQ(1u, patch.AffectedProducts[0].ApplyToAllSystems);
    ASSERT_EQ(1u, patch.RegChecks.size());
    EXPECT_EQ(u"SOFTWARE\\Contoso", patch.RegChecks[0].Key);
    EXPECT_TRUE(patch.RegChecks[0].Use64);
    EXPECT_EQ(FileTestOperator::GreaterOrEqual, patch.RegChecks[0].Operator);
    ASSERT_EQ(1u, patch.FileChecks.size());
    EXPECT_EQ(u"tool.exe", patch.FileChecks[0].Filename);
    ASSERT_TRUE(patch.Deployment);
    // The spaces and the trailing CR LF around BaseFilename are gone after loading.
    EXPECT_EQ(u"tool-update.exe", patch.Deployment->BaseFilename);
    EXPECT_EQ(u"/quiet", patch.Deployment->DefaultSwitches);
    // Languages keep document order.
    EXPECT_EQ(std::vector<std::u16string>({u"ENGLISH", u"GERMAN"}), patch.Deployment->Languages);
    ASSERT_EQ(1u, file.GetProducts().size());
    EXPECT_EQ(FileTestOperator::Exists, file.GetProducts()[0].RegCheck.Operator);
}

TEST(CCustomPatchFileTests, ObfuscatedFileLoadsThroughTheLegacyPath)
{
    // Encodes the example text the way a package part is encoded, so Load's first attempt to read
    // it as XML fails.
    const std::vector<std::uint8_t> encoded = crypto::EncodeBytes(
        std::vector<std::uint8_t>(kExample.begin(), kExample.end()), std::vector<std::uint8_t>(16), {});
    // Captures warnings from the Engines source while loading.
    QVTest::CTraceCapture trace(CTraceSource::Engines, SourceLevels::Warning);
    QVCore::IO::CReadOnlyRefMemoryStream stream(encoded.data(), encoded.size());
    CCustomPatchFile file = CCustomPatchFile::Load(stream);
    EXPECT_EQ(1u, file.GetPatches().size());
    // Exactly one warning: the failed XML attempt is logged once, and the decoded text then parses
    // without further messages.
    ASSERT_EQ(1u, trace.Messages().size());
    EXPECT_EQ(0u, trace.Messages()[0].find("Failed to load custom xml file with error '"));
}

TEST(CCustomPatchFileTests, StructuralErrors)
{
    struct SCase
    {
        const char* xml;
        const char* message;
    } cases[] = {
        {R"(<Catalog/>)", "Invalid catalog. Parent node is invalid"},
        {R"(<Custom><Bulletin ID="11111111-2222-4333-8444-555555555555"/></Custom>)",
         "Invalid bulletin node: Missing name"},
        {R"(<Custom><Patch SQNumber="Q1"/></Custom>)", "Invalid patch node: Missing name"},
        {R"(<Custom><Patch Name="aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee"/></Custom>)",
         "Invalid patch node: Missing qNumber"},
        {R"(<Custom><Product ProductID="99999999-8888-4777-8666-555555555555" SPID="0"/></Custom>)",
         "Invalid product node: missing name"},
        {R"(<Custom><Product Name="p" SPID="0"/></Custom>)", "Invalid product node: missing product id"},
        {R"(<Custom><Product Name="p" ProductID="99999999-8888-4777-8666-555555555555"/></Custom>)",
         "Invalid product node: missing service pack id"},
        {R"(<Custom><Product Name="p" ProductID="99999999-8888-4777-8666-555555555555" SPID="0"></Product></Custom>)",
         "Invalid product node: missing registry check"},
        {R"(<Custom><Patch Name="aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee" SQNumber="Q1"><AffectedProducts><AffectedProduct SPID="0"/></AffectedProducts></Patch></Custom>)",
         "Invalid affected product node: missing product id"},
        {R"(<Custom><Patch Name="aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee" SQNumber="Q1"><AffectedProducts><AffectedProduct ProductID="99999999-8888-4777-8666-555555555555"/></AffectedProducts></Patch></Custom>)",
         "Invalid affected product node: missing service pack id"},
        {R"(<Custom><Patch Name="aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee" SQNumber="Q1"><RegChecks><FileCheck/></RegChecks></Patch></Custom>)",
         "Reader not positioned on a registry check node"},
        {R"(<Custom><Patch Name="aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee" SQNumber="Q1"><RegChecks><RegCheck Type="t" Operator="="/></RegChecks></Patch></Custom>)",
         "Invalid registry check node: missing key"},
        {R"(<Custom><Patch Name="aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee" SQNumber="Q1"><RegChecks><RegCheck Key="k" Operator="="/></RegChecks></Patch></Custom>)",
         "Invalid registry check node: missing data type"},
        {R"(<Custom><Patch Name="aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee" SQNumber="Q1"><RegChecks><RegCheck Key="k" Type="t"/></RegChecks></Patch></Custom>)",
         "Invalid affected product node: missing operator"},
        {R"(<Custom><Patch Name="aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee" SQNumber="Q1"><FileChecks><FileCheck Filename="f" Version="1" FileLocation="l"/></FileChecks></Patch></Custom>)",
         "Invalid file check node: missing command"},
        {R"(<Custom><Patch Name="aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee" SQNumber="Q1"><FileChecks><FileCheck CheckType="c" Version="1" FileLocation="l"/></FileChecks></Patch></Custom>)",
         "Invalid file check node: missing name"},
        {R"(<Custom><Patch Name="aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee" SQNumber="Q1"><FileChecks><FileCheck CheckType="c" Filename="f" FileLocation="l"/></FileChecks></Patch></Custom>)",
         "Invalid file check node: missing version"},
        {R"(<Custom><Patch Name="aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee" SQNumber="Q1"><FileChecks><FileCheck CheckType="c" Filename="f" Version="1"/></FileChecks></Patch></Custom>)",
         "Invalid file check node: missing location"},
    };
    // The capture spans the whole loop, so the final check covers every case.
    QVTest::CTraceCapture trace(CTraceSource::Engines, SourceLevels::Warning);
    for (const SCase& c : cases)
    {
        // Each case lacks one required piece; RaisedMessage returns the text of whatever Load
        // throws.
        const std::u16string message = QVTest::RaisedMessage([&] { LoadText(c.xml); });
        // "Error: '<message>' encountered at input line 1, position <n>"
        const std::u16string prefix =
            u"Error: '" + CString::ToWideChar(c.message) + u"' encountered at input line 1, position ";
        // The message must start with the full prefix and continue past it, so a position number
        // follows.
        EXPECT_EQ(0u, message.find(prefix)) << CString::ToMultiByte(message);
        EXPECT_GT(message.size(), prefix.size()) << c.message;
    }
    // Well-formed XML is never retried as an obfuscated file.
    EXPECT_TRUE(trace.Messages().empty());
}

TEST(CCustomPatchFileTests, OperatorTexts)
{
    // Every operator spelling paired with the number ParseCustom must map it to; the values run 0
    // to 7 in this order.
    const std::pair<const char16_t*, std::uint32_t> known[] = {{u"=", 0},      {u"!=", 1},       {u"<", 2},
                                                               {u"<=", 3},     {u">", 4},        {u">=", 5},
                                                               {u"Exists", 6}, {u"NotExists", 7}};
    for (const auto& [text, value] : known)
    {
        EXPECT_EQ(value, FileTestOperator::ParseCustom(text));
    }
    // Matching is exact, so a doubled sign, a lowercase keyword, a leading space and empty text
    // are all refused.
    for (const char16_t* unknown : {u"==", u"exists", u" =", u""})
    {
        auto raised =
            QVTest::Raised<QVCore::CArgumentException>([&] { FileTestOperator::ParseCustom(unknown); });
        ASSERT_TRUE(raised);
        // The refusal names the parameter val.
        EXPECT_EQ(u"val", raised->GetParamName());
    }
}

// Wraps element text in a Custom root so that merge cases can be written as bare elements.
std::string FileWith(const std::string& body)
{
    return "<Custom>" + body + "</Custom>";
}

TEST(CCustomPatchCatalogTests, MergeRefusesDuplicates)
{
    const std::string bulletinA = R"(<Bulletin ID="11111111-2222-4333-8444-555555555555" Name="CB-001"/>)";
    // Differs from bulletinA in its ID and only in the case of its name, and that is enough to
    // collide.
    const std::string bulletinB = R"(<Bulletin ID="21111111-2222-4333-8444-555555555555" Name="cb-001"/>)";
    const std::string patch = R"(<Patch Name="aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee" SQNumber="Q1"/>)";
    const std::string product0 =
        R"(<Product Name="p" ProductID="99999999-8888-4777-8666-555555555555" SPID="0"><RegCheck Key="k" Type="t" Operator="="/></Product>)";
    const std::string product1 =
        R"(<Product Name="p" ProductID="99999999-8888-4777-8666-555555555555" SPID="1"><RegCheck Key="k" Type="t" Operator="="/></Product>)";

    // Same ProductID, different SPID: both survive.
    CCustomPatchCatalog merged(
        {LoadText(FileWith(bulletinA + patch + product0)), LoadText(FileWith(product1))});
    EXPECT_EQ(2u, merged.GetProducts().size());
    EXPECT_EQ(1u, merged.GetPatches().size());

    struct SCase
    {
        std::string first;
        std::string second;
        std::u16string message;
    } cases[] = {
        {bulletinA, bulletinB, u"Duplicate bulletin information detected with bulletin 'cb-001'"},
        {patch, patch,
         u"Duplicate patch information detected with patch 'aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee'"},
        {product0, product0,
         u"Duplicate product information detected with product '99999999-8888-4777-8666-555555555555,0'"},
    };
    // Each case loads two one-element files that collide on their key. The message quotes the
    // later file's value, so the bulletin case shows the lowercase name, and a product key prints
    // as ProductID and SPID joined by a comma.
    for (const SCase& c : cases)
    {
        std::vector<CCustomPatchFile> files{LoadText(FileWith(c.first)), LoadText(FileWith(c.second))};
        auto raised =
            QVTest::Raised<QVCore::CInvalidOperationException>([&] { CCustomPatchCatalog catalog(files); });
        ASSERT_TRUE(raised);
        EXPECT_EQ(c.message, raised->GetMessage());
    }
}

} // namespace
