/*
 * Drives the deployment package builder end to end against a temporary catalog, vendor folder and
 * support folder, then opens the written package to check its part names, XML tables, copied bytes
 * and deployer core handling. CPackageFixture sets up the catalog description and source files;
 * MakeBuilder writes the catalog, loads it for the machine manifest and creates a builder; Build
 * then calls BuildDeploymentPackage with the fixture's manifest, specifiers and options. Failure
 * tests break one input, expect a specific exception, check that no package or leftover file
 * remains, then repair the input and build again with the same builder. Deployer core images
 * written beside the package are either filtered out of OutputNames or checked on their own.
 */
#include "QVDeployment/PackageBuilder/CDeploymentPackageBuilder.h"
#include "QVDeployment/PackageBuilder/CPackageBuilderException.h"

#include "Opc/CVersionedContainer.h"
#include "QVCatalogAuthoring/CCatalogWriter.h"
#include "QVCore/CArgumentException.h"
#include "QVCore/CExceptions.h"
#include "QVCore/CString.h"
#include "QVCore/IO/CMemoryStream.h"
#include "QVCore/IO/Compression/CZipArchive.h"
#include "QVXml/CXmlReader.h"
#include "support/FixtureModules.h"
#include "support/Raised.h"
#include "support/Shell.h"
#include "support/SkipOnWindows.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <string>

namespace
{

using namespace QVDeployment;
namespace fs = std::filesystem;
using QVCore::CString;

// The builder takes UTF-16 paths; the conversion goes through path::string().
std::u16string Wide(const fs::path& path)
{
    return CString::ToWideChar(path.string());
}

std::string Narrow(const std::u16string& text)
{
    return CString::ToMultiByte(text);
}

void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    // The temporary stream closes at the end of the statement, so the file is complete before
    // anything reads it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteText(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Gives the same bytes for the same size and seed; the i >> 11 term changes the pattern every 2048
// bytes, so the blocks of the multi-megabyte file differ from one another.
std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t seed)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
    {
        bytes[i] = static_cast<std::uint8_t>((i * 167 + seed) ^ (i >> 11));
    }
    return bytes;
}

using QVTest::Shell;

// Parses the GUID text as the key, with the given region and zero padding.
PatchSpecifier Specifier(const char16_t* key, std::uint16_t region)
{
    return PatchSpecifier{QVCore::CGuid::Parse(key).Value(), region, 0};
}

constexpr const char16_t* kP1 = u"11111111-0000-4000-8000-000000000001";
constexpr const char16_t* kP2 = u"22222222-0000-4000-8000-000000000002";
constexpr const char16_t* kP3 = u"33333333-0000-4000-8000-000000000003";
// A service pack has the id form of key: id 5, kind 1.
constexpr const char16_t* kSP = u"00000005-0001-0000-0000-000000000000";
constexpr std::uint16_t kEnglish = 1033;
constexpr std::uint16_t kGerman = 1031;

// Every patch gets an automatic, available download; callers vary the key, kind, file name,
// vendor, action and files.
CatalogPatch Patch(const char16_t* key, PatchKind kind, std::u16string baseFileName,
                   std::optional<std::uint64_t> vendor, std::uint64_t action,
                   std::vector<CatalogPatchFile> files)
{
    CatalogPatch patch;
    patch.key = QVCore::CGuid::Parse(key).Value();
    patch.kind = kind;
    patch.baseFileName = std::move(baseFileName);
    patch.certificateSetVendor = vendor;
    patch.action = action;
    patch.files = std::move(files);
    patch.downloadMethod = DownloadMethod::Automatic;
    patch.downloadAvailable = true;
    return patch;
}

// Every name in the folder.
std::set<std::string> AllNames(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
    {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// A catalog, vendor and support folders and an output folder for one builder.
class CPackageFixture
{
public:
    // The description has three languages, three action sequences, three vendors, four URLs and
    // four patches; the machine uses only some of each, which lets the tests check that unused
    // entries are left out.
    CPackageFixture()
    {
        for (const auto& folder : {vendor, support, out})
        {
            fs::create_directory(folder);
        }
        description.languages = {CLanguage(u"English", u"ENU", u"ENGLISH", {kEnglish}, 1),
                                 CLanguage(u"German", u"DEU", u"GERMAN", {kGerman}, 2),
                                 CLanguage(u"French", u"FRA", u"FRENCH", {1036}, 3)};
        // Patches refer to sequences by the last value (40 or 17); the package renumbers the ones
        // it uses, as the expected deployActions table with ids 1 and 2 shows.
        description.actionSequences = {CActionSequence(u"Run", {{1, u"run", u"", u"/quiet"}}, 40),
                                       CActionSequence(u"Msu", {{2, u"wusa", u"%TEMP%", u"/norestart"}}, 17),
                                       CActionSequence(u"Unused", {{3, u"x", u"", u""}}, 99)};
        description.vendorCriteria = {
            {8, CertValidationRule::SpecificList, {u"CN=Vendor Eight"}, {u"CN=Root"}},
            {55, CertValidationRule::AllOsTrusted, {}, {}},
            {77, CertValidationRule::AllOsTrusted, {}, {}}};
        description.urls = {{900, u"http://dl.example/kb1.exe"},
                            {12, u"http://dl.example/kb2.msu"},
                            {5, u"http://dl.example/sp1.exe"},
                            {1, u"http://dl.example/unused"}};
        // kb1 uses vendor 8, sequence 40 and URL 900; its file entry of size 10 and language 1
        // reappears in the expected patchDeployments table.
        CatalogPatch p1 = Patch(kP1, PatchKind::Patch, u"kb1.exe", 8, 40, {{10, 900, {1}, nullptr}});
        p1.successCodes = {0};
        p1.otherReturnCodes = {3010};
        p1.commandLines = {{CommandLineKind::Switches, u"/q"}};
        // kP3 has no base file name, vendor or URL; it reaches a package only when a test adds it
        // to the manifest through extra.
        description.patches = {
            {p1, std::nullopt, false},
            {Patch(kP2, PatchKind::Patch, u"kb2.msu", 55, 17, {{20, 12, {2}, nullptr}}), std::nullopt, false},
            {Patch(kP3, PatchKind::Patch, u"", std::nullopt, 17, {{5, std::nullopt, {1}, nullptr}}),
             std::nullopt, false},
            {Patch(kSP, PatchKind::ServicePack, u"sp1.exe", std::nullopt, 40, {{30, 5, {1}, nullptr}}),
             std::nullopt, true},
        };
        // All three core slots share one versioned image, so their version info agrees.
        const auto core = QVTest::ReadFileBytes(QVTest::VersionedFixtureModule());
        description.deployerCores = {{0, core}, {1, core}, {2, core}};

        // kb2's file carries the German short name DEU, the name under which the package lists it;
        // kb1 is three megabytes, so its copy spans many blocks.
        WriteFile(vendor / "kb1.exe", Pattern(3 << 20, 1));
        WriteFile(vendor / "kb2_DEU.msu", Pattern(70000, 2));
        WriteFile(vendor / "sp1.exe", Pattern(1000, 3));
        WriteFile(vendor / "override.exe", Pattern(5000, 4));
        // Each support body starts with its own name, so the files differ from one another.
        for (const char* name :
             {"TQ8.exe", "Unpk.dll", "GentleRestart.exe", "GentleRestart64.exe", "online.exe", "offline.exe"})
        {
            WriteText(support / name, std::string(name) + " support file body " + std::string(4000, 'x'));
        }
        WriteText(support / "GentleRestart.exe.config", "<configuration/>");
    }

    // The machine of the main case: its own patches, two product instances and a group.
    CMachineManifest Manifest(std::vector<PatchSpecifier> extra = {}) const
    {
        // extra lets a test add specifiers such as kP3 to the machine's own list.
        std::vector<PatchSpecifier> own = {Specifier(kP1, kEnglish), Specifier(kSP, kEnglish)};
        own.insert(own.end(), extra.begin(), extra.end());
        return CMachineManifest(u"HOST-7", own,
                                {CProductInstancePatches(u"SQL1", {Specifier(kP2, kGerman)}),
                                 CProductInstancePatches(u"SQL2", {Specifier(kP1, kEnglish)})},
                                {PatchGroup{Specifier(kP2, kGerman), {Specifier(kP1, kEnglish)}}});
    }

    std::vector<PatchSpecifierInfo> Specifiers() const
    {
        // Statuses 1 to 5 tell the rows apart; SQL9 is not an instance in the manifest and carries
        // a file name override, which brings override.exe into vendorPatches.
        return {{Specifier(kP1, kEnglish), std::nullopt, std::nullopt, 1},
                {Specifier(kP1, kEnglish), u"SQL2", std::nullopt, 2},
                {Specifier(kP2, kGerman), u"SQL1", std::nullopt, 3},
                {Specifier(kP2, kGerman), u"SQL9", u"override.exe", 4},
                {Specifier(kSP, kEnglish), std::nullopt, std::nullopt, 5}};
    }

    // flag goes to the builder unchanged: tests use 1 to leave the core parts empty and 0 to keep
    // the images in them. fixedList chooses between the named support files and every file in the
    // support folder.
    std::unique_ptr<CDeploymentPackageBuilder> MakeBuilder(std::uint32_t flag = 1, bool fixedList = true,
                                                           std::vector<PatchSpecifier> extra = {})
    {
        // The catalog is written on each call, so changes a test makes to description after
        // construction take effect.
        QVCatalogAuthoring::CCatalogWriter::Write(catalog, description);
        std::vector<PatchSpecifier> unresolved;
        CDeploymentCatalog loaded =
            CDeploymentCatalog::Load(Wide(catalog), {}, {Manifest(extra)}, unresolved);
        // Every specifier in the manifest must resolve against the catalog.
        EXPECT_TRUE(unresolved.empty());
        return std::make_unique<CDeploymentPackageBuilder>(std::move(loaded), flag,
                                                           QVCore::CGuid::Parse(kDeployment), Wide(vendor),
                                                           Wide(support), fixedList);
    }

    CNonCoreDeploymentOptions NonCore() const
    {
        return CNonCoreDeploymentOptions::Builder()
            .SetOnlineStatusHandlerPath(u"online.exe")
            .SetOnlineTrackingServiceUri(QVCore::CUri(u"https://track.example/"))
            .SetOfflineStatusHandlerPath(u"offline.exe")
            .Build();
    }

    // An empty specifiers argument falls back to the fixture's list, so an empty list cannot be
    // passed through here; 4242 becomes the machine id in externalIdentifiers.xml.
    void Build(CDeploymentPackageBuilder& builder, const fs::path& package,
               const CCoreDeploymentOptions& core = CCoreDeploymentOptions(),
               std::vector<PatchSpecifierInfo> specifiers = {}, std::vector<PatchSpecifier> extra = {})
    {
        builder.BuildDeploymentPackage(Manifest(extra), 4242, specifiers.empty() ? Specifiers() : specifiers,
                                       Wide(package), core, NonCore());
    }

    // Names in the output folder other than the deployer cores written beside the packages.
    std::set<std::string> OutputNames() const
    {
        std::set<std::string> names = AllNames(out);
        // Drops every name starting with QVDeployerCore, the images the builder writes next to the
        // package.
        std::erase_if(names, [](const std::string& name) { return name.starts_with("QVDeployerCore"); });
        return names;
    }

    static constexpr const char16_t* kDeployment = u"dddddddd-eeee-4fff-8000-123456789abc";
    QVTest::CTempDir dir;
    fs::path catalog = dir.Path() / "catalog.zip";
    fs::path vendor = dir.Path() / "vendor";
    fs::path support = dir.Path() / "support";
    fs::path out = dir.Path() / "out";
    QVCatalogAuthoring::SCatalogDescription description;
};

// The XML parts compare as plain strings, declaration included.
std::string PartText(Opc::CVersionedContainer& package, const char16_t* name)
{
    const auto bytes = package.GetPartBytes(name, true);
    return std::string(bytes.begin(), bytes.end());
}

// Every value of an attribute on the elements of that name.
std::vector<std::u16string> AttributeValues(const std::string& xml, std::u16string_view element,
                                            const char16_t* attribute)
{
    // The stream reads xml in place, so the string must outlive the reader.
    QVCore::IO::CReadOnlyRefMemoryStream stream(xml.data(), xml.size());
    QVXml::CXmlReader reader(stream);
    std::vector<std::u16string> values;
    // Read returns zero at the end; each element with the given local name that carries the
    // attribute contributes its value, in document order.
    while (reader.Read() != 0)
    {
        std::u16string value;
        if (reader.GetNodeType() == QVXml::XmlNodeType_Element &&
            std::u16string_view(reader.GetLocalName()) == element &&
            reader.TryGetAttributeAs<std::u16string>(attribute, value))
        {
            values.push_back(value);
        }
    }
    return values;
}

// Every XML part checked below starts with exactly this declaration.
constexpr const char* kDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";

// Main case: builds for HOST-7 with instances, a group and an override, then checks the part names
// in order, the contents of each table, and that vendor and support files arrive byte for byte.
TEST(CDeploymentPackageBuilderTests, PackageForAMachineWithInstancesGroupAndOverrides)
{
    CPackageFixture fixture;
    auto builder = fixture.MakeBuilder();
    const fs::path package = fixture.out / "HOST-7.zip";
    fixture.Build(*builder, package);

    // Case-insensitive ordinal order: "[" sorts after the letters.
    const std::vector<std::u16string> expectedNames = {
        u"coreDeploymentOptions.xml",
        u"deployment/deployActions.obf",
        u"deployment/languages.xml",
        u"deployment/patchDeployments.obf",
        u"deployment/QVDeployerCore.dll",
        u"deployment/QVDeployerCore64.dll",
        u"deployment/QVDeployerCoreArm64.dll",
        u"deployment/urls.obf",
        u"deployment/vendorCertificates.xml",
        u"externalIdentifiers.xml",
        u"machineManifest.xml",
        u"nonCoreDeploymentOptions.xml",
        u"package/services/digital-signature/origin.psdsor",
        u"patchSpecifiers.xml",
        u"supportFiles/GentleRestart.exe",
        u"supportFiles/GentleRestart.exe.config",
        u"supportFiles/GentleRestart64.exe",
        u"supportFiles/offline.exe",
        u"supportFiles/online.exe",
        u"supportFiles/TQ8.exe",
        u"supportFiles/Unpk.dll",
        u"vendorPatches/kb1.exe",
        u"vendorPatches/kb2_DEU.msu",
        u"vendorPatches/override.exe",
        u"vendorPatches/sp1.exe",
        u"[Content_Types].xml",
    };
    Opc::CVersionedContainer opened(Wide(package), nullptr, true, false);
    std::vector<std::u16string> names;
    for (const auto& name : opened.GetPartNames())
    {
        // The skeleton's generated names (core properties, signature, relationships) vary.
        if (name.find(u".psmdcp") == std::u16string::npos && name.find(u".psdsxs") == std::u16string::npos &&
            name.find(u".rels") == std::u16string::npos)
        {
            names.push_back(name);
        }
    }
    // Comparing vectors pins the order of GetPartNames as well as its contents.
    EXPECT_EQ(expectedNames, names);

    // The machine id comes from Build, the deployment GUID from the builder, and the core version
    // from the fixture module image.
    EXPECT_EQ(PartText(opened, u"externalIdentifiers.xml"),
              std::string(kDeclaration) + R"(<externalIdentifiers><machine id="4242"/>)"
                                          R"(<deployment id="dddddddd-eeee-4fff-8000-123456789abc"/>)"
                                          R"(<deployerCore version="2.5.300.7"/></externalIdentifiers>)");
    // The flag the packager sets: the images go beside the package, the parts stay empty.
    EXPECT_TRUE(opened.GetPartBytes(u"deployment/QVDeployerCore64.dll", true).empty());
    // The image written beside the package is the fixture module, byte for byte.
    EXPECT_EQ(QVTest::ReadFileBytes(fixture.out / "QVDeployerCore64.dll"),
              QVTest::ReadFileBytes(QVTest::VersionedFixtureModule()));

    // Only what this machine uses, with every reference resolving inside the package.
    EXPECT_EQ(
        PartText(opened, u"deployment/patchDeployments.obf"),
        std::string(kDeclaration) +
            R"(<deployments><patches>)"
            R"(<patch uid="11111111-0000-4000-8000-000000000001" baseFileName="kb1.exe" downloadMethod="Automatic" )"
            R"(downloadAvailable="true" certificateSetVendorId="8" switches="/q" actionId="1">)"
            R"(<returnCodes><code type="success">0</code><code type="reboot">3010</code></returnCodes>)"
            R"(<file size="10" urlId="900"><language id="1"/></file></patch>)"
            R"(<patch uid="22222222-0000-4000-8000-000000000002" baseFileName="kb2.msu" downloadMethod="Automatic" )"
            R"(downloadAvailable="true" certificateSetVendorId="55" actionId="2"><returnCodes/>)"
            R"(<file size="20" urlId="12"><language id="2"/></file></patch></patches>)"
            R"(<servicePacks><sp uid="00000005-0001-0000-0000-000000000000" baseFileName="sp1.exe" )"
            R"(downloadMethod="Automatic" downloadAvailable="true" actionId="1"><returnCodes/>)"
            R"(<file size="30" urlId="5"><language id="1"/></file></sp></servicePacks></deployments>)");
    // Only sequences 40 and 17 appear, renumbered 1 and 2, and the Unused sequence is absent; the
    // service pack, which uses 40, refers to id 1.
    EXPECT_EQ(PartText(opened, u"deployment/deployActions.obf"),
              std::string(kDeclaration) +
                  R"(<deployActions><DA ID="1" D="Run"><A T="1" N="run" Dest="" CL="/quiet"/>)"
                  R"(</DA><DA ID="2" D="Msu"><A T="2" N="wusa" Dest="%TEMP%" CL="/norestart"/>)"
                  R"(</DA></deployActions>)");
    // URLs 900, 12 and 5 keep their catalog ids, and URL 1, which no patch uses, is dropped.
    EXPECT_EQ(PartText(opened, u"deployment/urls.obf"),
              std::string(kDeclaration) + R"(<urls><url id="900">http://dl.example/kb1.exe</url>)"
                                          R"(<url id="12">http://dl.example/kb2.msu</url>)"
                                          R"(<url id="5">http://dl.example/sp1.exe</url></urls>)");
    // Vendor 8 lists its subject and issuer under SpecificList, vendor 55 has AllOsTrusted with no
    // certificates, and the unused vendor 77 is absent.
    EXPECT_EQ(
        PartText(opened, u"deployment/vendorCertificates.xml"),
        std::string(kDeclaration) +
            R"(<vendorCertificates><vendor id="8"><allowedCertificates validationRule="SpecificList">)"
            R"(<certificate field="Subject" value="CN=Vendor Eight"/><certificate field="Issuer" value="CN=Root"/>)"
            R"(</allowedCertificates></vendor><vendor id="55"><allowedCertificates validationRule="AllOsTrusted"/>)"
            R"(</vendor></vendorCertificates>)");
    // Only English and German appear, each with its region; no file of a used patch names language
    // 3.
    EXPECT_EQ(
        PartText(opened, u"deployment/languages.xml"),
        std::string(kDeclaration) +
            R"(<languages><language id="1" name="English" shortName="ENU"><supportedRegions><region id="1033"/>)"
            R"(</supportedRegions></language><language id="2" name="German" shortName="DEU"><supportedRegions>)"
            R"(<region id="1031"/></supportedRegions></language></languages>)");

    // The references, checked against the tables rather than against literal ids.
    const std::string deployments = PartText(opened, u"deployment/patchDeployments.obf");
    auto asSet = [](std::vector<std::u16string> values)
    {
        return std::set<std::u16string>(values.begin(), values.end());
    };
    // Ids are collected into sets, so the reference checks do not depend on how the tables are
    // numbered.
    const auto actionIds =
        asSet(AttributeValues(PartText(opened, u"deployment/deployActions.obf"), u"DA", u"ID"));
    const auto urlIds = asSet(AttributeValues(PartText(opened, u"deployment/urls.obf"), u"url", u"id"));
    const auto vendorIds =
        asSet(AttributeValues(PartText(opened, u"deployment/vendorCertificates.xml"), u"vendor", u"id"));
    // Both patch and service pack entries must point at action and vendor ids present in their
    // tables.
    for (const char16_t* entry : {u"patch", u"sp"})
    {
        for (const auto& id : AttributeValues(deployments, entry, u"actionId"))
        {
            EXPECT_TRUE(actionIds.contains(id)) << Narrow(id);
        }
        for (const auto& id : AttributeValues(deployments, entry, u"certificateSetVendorId"))
        {
            EXPECT_TRUE(vendorIds.contains(id)) << Narrow(id);
        }
    }
    for (const auto& id : AttributeValues(deployments, u"file", u"urlId"))
    {
        EXPECT_TRUE(urlIds.contains(id)) << Narrow(id);
    }

    // The vendor and support bytes arrive whole; the shared file is there once.
    EXPECT_EQ(opened.GetPartBytes(u"vendorPatches/kb1.exe", true), Pattern(3 << 20, 1));
    EXPECT_EQ(opened.GetPartBytes(u"vendorPatches/override.exe", true), Pattern(5000, 4));
    EXPECT_EQ(PartText(opened, u"supportFiles/GentleRestart.exe.config"), "<configuration/>");
    // Apart from the filtered deployer cores, the output folder holds only the package.
    EXPECT_EQ(std::set<std::string>{"HOST-7.zip"}, fixture.OutputNames());
}

// With no patches and an empty manifest, patchDeployments is left out, but the action, URL and
// vendor tables are still written empty along with languages; an empty support folder path adds no
// support files.
TEST(CDeploymentPackageBuilderTests, ContextWithoutPatchesStillWritesTheAlwaysPresentTables)
{
    CPackageFixture fixture;
    // The test writes the catalog and creates the builder itself instead of calling MakeBuilder.
    fixture.description.patches.clear();
    QVCatalogAuthoring::CCatalogWriter::Write(fixture.catalog, fixture.description);
    std::vector<PatchSpecifier> unresolved;
    const CMachineManifest empty(u"EMPTY", {}, {}, {});
    // A default CGuid, flag 1, an empty support path and the whole-folder support mode.
    CDeploymentPackageBuilder builder(
        CDeploymentCatalog::Load(Wide(fixture.catalog), {}, {empty}, unresolved), 1, QVCore::CGuid(),
        Wide(fixture.vendor), u"", false);
    const fs::path package = fixture.out / "empty.zip";
    builder.BuildDeploymentPackage(empty, 1, {}, Wide(package), CCoreDeploymentOptions(),
                                   CNonCoreDeploymentOptions::Builder().Build());
    Opc::CVersionedContainer opened(Wide(package), nullptr, true, false);
    EXPECT_FALSE(opened.PartExists(u"deployment/patchDeployments.obf"));
    EXPECT_EQ(PartText(opened, u"deployment/deployActions.obf"),
              std::string(kDeclaration) + "<deployActions/>");
    EXPECT_EQ(PartText(opened, u"deployment/urls.obf"), std::string(kDeclaration) + "<urls/>");
    EXPECT_EQ(PartText(opened, u"deployment/vendorCertificates.xml"),
              std::string(kDeclaration) + "<vendorCertificates/>");
    EXPECT_TRUE(opened.PartExists(u"deployment/languages.xml"));
    for (const auto& name : opened.GetPartNames())
    {
        EXPECT_EQ(name.find(u"supportFiles/"), std::u16string::npos);
        EXPECT_EQ(name.find(u"vendorPatches/"), std::u16string::npos);
    }
}

// Uninstall mode, no vendor folder and no specifiers each leave the vendor patches out; the
// whole-folder support mode takes every file of the folder.
TEST(CDeploymentPackageBuilderTests, VendorPatchesAndSupportFileModes)
{
    CPackageFixture fixture;
    auto builder = fixture.MakeBuilder(1, false);
    const fs::path package = fixture.out / "uninstall.zip";
    // Uninstall mode alone drops every vendorPatches part here, even though the specifiers and
    // vendor folder are the usual ones.
    fixture.Build(*builder, package, CCoreDeploymentOptions::Builder().SetUninstallModeFlag(true).Build());
    Opc::CVersionedContainer opened(Wide(package), nullptr, true, false);
    std::set<std::u16string> support;
    for (const auto& name : opened.GetPartNames())
    {
        EXPECT_EQ(name.find(u"vendorPatches/"), std::u16string::npos);
        if (name.rfind(u"supportFiles/", 0) == 0)
        {
            support.insert(name);
        }
    }
    // With fixedList false, every file in the support folder is taken, including the .config file.
    EXPECT_EQ(support, (std::set<std::u16string>{
                           u"supportFiles/GentleRestart.exe", u"supportFiles/GentleRestart.exe.config",
                           u"supportFiles/GentleRestart64.exe", u"supportFiles/offline.exe",
                           u"supportFiles/online.exe", u"supportFiles/TQ8.exe", u"supportFiles/Unpk.dll"}));
}

// Each failure names its cause, leaves neither the package nor a temporary file, and the builder
// builds the next package.
TEST(CDeploymentPackageBuilderTests, FailuresLeaveNothingAndTheBuilderStaysUsable)
{
    // Each case breaks one input, names the expected code and message, and repairs the input, so
    // that the next build with the same builder must succeed.
    struct Case
    {
        const char* name;
        std::function<void(CPackageFixture&)> breakIt;
        std::function<void(CPackageFixture&)> repair;
        std::vector<PatchSpecifierInfo> specifiers;
        std::uint32_t code;
        std::function<std::string(const CPackageFixture&)> message;
    };
    // The first case asks for kP3, which has neither a base file name nor an override, so code 4
    // names its key.
    const std::vector<Case> cases = {
        {"no file name",
         {},
         {},
         {{Specifier(kP3, kEnglish), std::nullopt, std::nullopt, 0}},
         4,
         [](const CPackageFixture&)
         {
             return "No file name for '33333333-0000-4000-8000-000000000003'.";
         }},
        {"missing vendor file",
         [](CPackageFixture& f) { fs::rename(f.vendor / "sp1.exe", f.dir.Path() / "sp1"); },
         [](CPackageFixture& f) { fs::rename(f.dir.Path() / "sp1", f.vendor / "sp1.exe"); },
         {},
         3,
         [](const CPackageFixture& f)
         {
             // For a missing file, the message is the file's full path and the code is 3.
             return (f.vendor / "sp1.exe").string();
         }},
        {"missing support file",
         [](CPackageFixture& f) { fs::rename(f.support / "Unpk.dll", f.dir.Path() / "u"); },
         [](CPackageFixture& f) { fs::rename(f.dir.Path() / "u", f.support / "Unpk.dll"); },
         {},
         3,
         [](const CPackageFixture& f)
         {
             return (f.support / "Unpk.dll").string();
         }},
    };
    CPackageFixture fixture;
    // kP3 is added to the manifest so that the first case's specifier resolves when the catalog
    // loads.
    auto builder = fixture.MakeBuilder(1, true, {Specifier(kP3, kEnglish)});
    const fs::path package = fixture.out / "p.zip";
    for (const Case& c : cases)
    {
        if (c.breakIt)
        {
            c.breakIt(fixture);
        }
        try
        {
            // The first case passes its own specifier list; the others pass none and so use the
            // fixture's list.
            fixture.Build(*builder, package, CCoreDeploymentOptions(), c.specifiers,
                          {Specifier(kP3, kEnglish)});
            ADD_FAILURE() << c.name << ": built";
        }
        catch (const CPackageBuilderException& e)
        {
            EXPECT_EQ(c.code, e.GetCode()) << c.name;
            // WithSlashes makes the path comparison independent of the directory separator.
            EXPECT_EQ(QVTest::WithSlashes(c.message(fixture)), QVTest::WithSlashes(Narrow(e.GetMessage())))
                << c.name;
        }
        // No package and no leftover file remain; deployer cores are excluded from this check by
        // OutputNames.
        EXPECT_TRUE(fixture.OutputNames().empty()) << c.name;
        if (c.repair)
        {
            c.repair(fixture);
        }
        // The repaired build must succeed and leave only p.zip, which is removed before the next
        // case.
        fixture.Build(*builder, package, CCoreDeploymentOptions(), {}, {Specifier(kP3, kEnglish)});
        EXPECT_EQ(std::set<std::string>{"p.zip"}, fixture.OutputNames()) << c.name;
        fs::remove(package);
    }
}

// Mismatched core versions, an empty image and images without version info each raise an invalid
// operation exception, and the output folder must end up empty, cores included.
TEST(CDeploymentPackageBuilderTests, DeployerCoreFailures)
{
    const auto versioned = QVTest::ReadFileBytes(QVTest::VersionedFixtureModule());
    const auto plain = QVTest::ReadFileBytes(QVTest::PlainFixtureModule());
    struct Case
    {
        const char* name;
        std::map<std::uint32_t, std::vector<std::uint8_t>> cores;
        std::string message;
    };
    const Case cases[] = {
        {"different versions",
         {{0, versioned}, {1, QVTest::WithFileVersion(versioned, 2, 5, 300, 8)}, {2, versioned}},
         "Version info is not the same for all Deployer Core"},
        {"empty image",
         {{0, versioned}, {1, {}}, {2, versioned}},
         "Deployer Core DLL is missing or empty in WindowsPatchData.zip."},
        {"no version", {{0, plain}, {1, plain}, {2, plain}}, "Deployer Core DLL is missing version info"},
    };
    for (const Case& c : cases)
    {
        CPackageFixture fixture;
        // Set before MakeBuilder, which writes the catalog from the description.
        fixture.description.deployerCores = c.cores;
        auto builder = fixture.MakeBuilder();
        try
        {
            fixture.Build(*builder, fixture.out / "p.zip");
            ADD_FAILURE() << c.name << ": built";
        }
        catch (const QVCore::CInvalidOperationException& e)
        {
            EXPECT_EQ(c.message, Narrow(e.GetMessage())) << c.name;
        }
        // Cores written and then refused are taken away with the rest.
        EXPECT_TRUE(fs::is_empty(fixture.out)) << c.name;
    }
}

// The images are taken from the catalog once: later builds neither read the catalog nor rewrite the
// files beside the packages. With the flag cleared the parts carry the images.
TEST(CDeploymentPackageBuilderTests, SecondBuildReusesTheCachedDeployerCores)
{
    // Flag 0 keeps the images in the parts, but the first build still writes the core files beside
    // the package.
    CPackageFixture fixture;
    auto builder = fixture.MakeBuilder(0);
    fixture.Build(*builder, fixture.out / "first.zip");
    const auto written = fs::last_write_time(fixture.out / "QVDeployerCore.dll");
    // Removing the catalog and one core file shows that the second build uses the cached images:
    // it does not fail for lack of the catalog, and it does not write the removed file again.
    fs::remove(fixture.catalog);
    fs::remove(fixture.out / "QVDeployerCoreArm64.dll");
    fixture.Build(*builder, fixture.out / "second.zip");
    EXPECT_FALSE(fs::exists(fixture.out / "QVDeployerCoreArm64.dll"));
    // An unchanged write time shows the existing core file was not rewritten.
    EXPECT_EQ(written, fs::last_write_time(fixture.out / "QVDeployerCore.dll"));
    Opc::CVersionedContainer opened(Wide(fixture.out / "second.zip"), nullptr, true, false);
    // With flag 0, the part holds the whole image even though its file beside the package is gone.
    EXPECT_EQ(opened.GetPartBytes(u"deployment/QVDeployerCoreArm64.dll", true),
              QVTest::ReadFileBytes(QVTest::VersionedFixtureModule()));
    EXPECT_NE(PartText(opened, u"externalIdentifiers.xml").find(R"(version="2.5.300.7")"), std::string::npos);
}

// Unzip, 7-Zip, libarchive and Python accept the package; its OPC parts satisfy the schemas; and
// each digest of the signature manifest is the SHA-256 Python computes over the extracted part.
TEST(CDeploymentPackageBuilderTests, PackagePassesIndependentChecks)
{
    QV_SKIP_ON_WINDOWS("unzip, 7z, bsdtar and python3 run through a POSIX shell");
    CPackageFixture fixture;
    auto builder = fixture.MakeBuilder();
    const fs::path package = fixture.out / "HOST-7.zip";
    fixture.Build(*builder, package);
    // Single quotes keep a path containing spaces as one shell argument.
    const std::string quoted = "'" + package.string() + "'";
    std::string output;
    // Each tool exits with zero only when it reads the archive without error; its output is
    // printed on failure.
    EXPECT_EQ(0, Shell("unzip -t " + quoted, &output)) << output;
    EXPECT_EQ(0, Shell("7z t " + quoted, &output)) << output;
    EXPECT_EQ(0, Shell("bsdtar -tf " + quoted + " > /dev/null", &output)) << output;

    const fs::path extracted = fixture.dir.Path() / "extracted";
    const fs::path schemas = QVTest::SourceDir() / "tests" / "fixtures" / "schemas";
    const fs::path script = fixture.dir.Path() / "check.py";
    // The script extracts the package and validates the content-types, relationship and
    // core-property parts with xmllint against the schemas. It then checks that the single
    // signature part references every part except the content types and itself, each with the
    // SHA-256 of its extracted bytes.
    WriteText(script, R"(
import base64, glob, hashlib, os, subprocess, sys, urllib.parse, zipfile
import xml.etree.ElementTree as ET
package, extracted, schemas = sys.argv[1:4]
z = zipfile.ZipFile(package)
assert z.testzip() is None
z.extractall(extracted)
def valid(part, schema):
    subprocess.run(['xmllint', '--nonet', '--noout', '--schema', os.path.join(schemas, schema),
                    os.path.join(extracted, part)], check=True, capture_output=True)
    return True
names = z.namelist()
valid('[Content_Types].xml', 'opc-contentTypes.xsd')
for name in names:
    if name.endswith('.rels'):
        valid(name, 'opc-relationships.xsd')
    if name.endswith('.psmdcp'):
        valid(name, 'opc-coreProperties.xsd')
signature = [n for n in names if n.endswith('.psdsxs')]
assert len(signature) == 1, signature
root = ET.parse(os.path.join(extracted, signature[0])).getroot()
covered = set()
for ref in root.iter('Reference'):
    part = urllib.parse.unquote(ref.get('URI').split('?')[0]).lstrip('/')
    digest = base64.b64decode(ref.find('DigestValue').text)
    with open(os.path.join(extracted, part), 'rb') as f:
        assert hashlib.sha256(f.read()).digest() == digest, part
    covered.add(part)
expected = {n for n in names if n != '[Content_Types].xml' and not n.endswith('.psdsxs')}
assert covered == expected, sorted(expected ^ covered)
print('ok', len(covered))
)");
    // The arguments are the package, the extraction folder and the schema folder, in the order the
    // script reads them.
    EXPECT_EQ(0, Shell("python3 '" + script.string() + "' " + quoted + " '" + extracted.string() + "' '" +
                           schemas.string() + "'",
                       &output))
        << output;
}

// An outside fault: its build raises an exception naming the path, leaves no package and no
// temporary file, and the next build succeeds.
struct SOutsideFault
{
    const char* name;
    fs::path package;
    // before breaks something ahead of the build; after runs straight after the build, so the
    // follow-up build sees repaired input.
    std::function<void()> before;
    std::function<void()> after;
    // Text that must appear somewhere in the exception's ToString.
    std::string pathInMessage;
};

// For each case: break an input, build expecting an exception, repair, then require the path in
// the message, no package, no leftover output, and a successful ok.zip from the same builder.
void ExpectCleanFailures(CPackageFixture& fixture, CDeploymentPackageBuilder& builder,
                         const std::vector<SOutsideFault>& cases)
{
    for (const SOutsideFault& c : cases)
    {
        if (c.before)
        {
            c.before();
        }
        // Kept when the build throws nothing, so the find below fails and reports the case.
        std::string message = "nothing raised";
        try
        {
            fixture.Build(builder, c.package);
        }
        catch (const QVCore::CException& e)
        {
            // The whole text of the exception is searched for the path.
            message = Narrow(e.ToString());
        }
        // Repair runs before the checks, so the follow-up build uses the repaired input whatever
        // the checks find.
        if (c.after)
        {
            c.after();
        }
        EXPECT_NE(QVTest::WithSlashes(message).find(QVTest::WithSlashes(c.pathInMessage)), std::string::npos)
            << c.name << ": " << message;
        EXPECT_FALSE(fs::exists(c.package)) << c.name;
        EXPECT_TRUE(fixture.OutputNames().empty()) << c.name;
        fixture.Build(builder, fixture.out / "ok.zip");
        EXPECT_TRUE(fs::exists(fixture.out / "ok.zip")) << c.name;
        fs::remove(fixture.out / "ok.zip");
    }
}

// A package path inside a missing folder, and a vendor path that is a plain file, each fail with
// the offending path in the message.
TEST(CDeploymentPackageBuilderTests, BadInputFailsCleanly)
{
    CPackageFixture fixture;
    auto builder = fixture.MakeBuilder();
    const fs::path vendorAside = fixture.dir.Path() / "vendor-aside";
    ExpectCleanFailures(fixture, *builder,
                        {{"package folder missing",
                          fixture.out / "missing" / "p.zip",
                          {},
                          {},
                          (fixture.out / "missing").string()},
                         {"vendor folder is a file", fixture.out / "p.zip",
                          [&]
                          {
                              fs::rename(fixture.vendor, vendorAside);
                              // With a file in place of the vendor folder, reading kb1.exe under
                              // it fails.
                              WriteText(fixture.vendor, "a file");
                          },
                          [&]
                          {
                              fs::remove(fixture.vendor);
                              fs::rename(vendorAside, fixture.vendor);
                          },
                          (fixture.vendor / "kb1.exe").string()}});
}

// POSIX only: a package path under /proc/self cannot be created, and a 1 MiB file-size limit stops
// the package write, since the kb1 part alone is three megabytes.
TEST(CDeploymentPackageBuilderTests, AReadOnlyFolderOrAFileSizeLimitFailsCleanly)
{
#ifdef _WIN32
    GTEST_SKIP() << "a folder no one may write in (/proc) and a file-size limit (RLIMIT_FSIZE) are POSIX's";
#else
    CPackageFixture fixture;
    auto builder = fixture.MakeBuilder();
    ExpectCleanFailures(fixture, *builder,
                        {{"package folder read-only", "/proc/self/p.zip", {}, {}, "/proc/self/p.zip"},
                         {"file size limit reached", fixture.out / "p.zip",
                          []
                          {
                              // With SIGXFSZ ignored, going past the limit makes the write fail
                              // with an error instead of ending the process.
                              std::signal(SIGXFSZ, SIG_IGN);
                              // Soft limit of 1 MiB; the hard limit stays infinite so the soft
                              // limit can be raised again afterwards.
                              const rlimit limit{1 << 20, RLIM_INFINITY};
                              ::setrlimit(RLIMIT_FSIZE, &limit);
                          },
                          []
                          {
                              // Lifts the limit before the follow-up build, then restores the
                              // default signal action.
                              const rlimit limit{RLIM_INFINITY, RLIM_INFINITY};
                              ::setrlimit(RLIMIT_FSIZE, &limit);
                              std::signal(SIGXFSZ, SIG_DFL);
                          },
                          (fixture.out / "p.zip").string()}});
#endif
}

// fs::path() converts to an empty string, which is refused as an argument exception naming
// deploymentPackagePath.
TEST(CDeploymentPackageBuilderTests, EmptyPackagePathIsRefused)
{
    CPackageFixture fixture;
    auto builder = fixture.MakeBuilder();
    auto empty = QVTest::Raised<QVCore::CArgumentException>([&] { fixture.Build(*builder, fs::path()); });
    ASSERT_TRUE(empty);
    EXPECT_EQ(u"deploymentPackagePath", empty->GetParamName());
    EXPECT_EQ(u"Cannot be empty", empty->GetRawMessage());
}

// A failed build takes away the deployer cores it wrote beside the package, so that it leaves
// nothing behind; the next build writes them again. Cores that were there before it stay.
TEST(CDeploymentPackageBuilderTests, FailedBuildRemovesOnlyTheDeployerCoresItWrote)
{
    const std::set<std::string> cores = {"QVDeployerCore.dll", "QVDeployerCore64.dll",
                                         "QVDeployerCoreArm64.dll"};
    // Both flag values write the cores beside the package, so the cleanup rule applies to each.
    for (const std::uint32_t flag : {1u, 0u})
    {
        CPackageFixture fixture;
        auto builder = fixture.MakeBuilder(flag);
        // Hiding sp1.exe makes the build fail; the folder must then be empty, cores included.
        fs::rename(fixture.vendor / "sp1.exe", fixture.dir.Path() / "sp1");
        EXPECT_THROW(fixture.Build(*builder, fixture.out / "p.zip"), CPackageBuilderException);
        EXPECT_EQ(std::set<std::string>(), AllNames(fixture.out)) << flag;

        fs::rename(fixture.dir.Path() / "sp1", fixture.vendor / "sp1.exe");
        fixture.Build(*builder, fixture.out / "p.zip");
        std::set<std::string> built = cores;
        built.insert("p.zip");
        EXPECT_EQ(built, AllNames(fixture.out)) << flag;
        Opc::CVersionedContainer opened(Wide(fixture.out / "p.zip"), nullptr, true, false);
        // Flag 0 puts the image in the part; flag 1 leaves the part empty.
        EXPECT_EQ(flag == 0, !opened.GetPartBytes(u"deployment/QVDeployerCore64.dll", true).empty()) << flag;

        // Once a build has succeeded with them, a later failure keeps them.
        fs::rename(fixture.vendor / "sp1.exe", fixture.dir.Path() / "sp1");
        // Cores written by the earlier successful build stay after this failure.
        EXPECT_THROW(fixture.Build(*builder, fixture.out / "q.zip"), CPackageBuilderException);
        EXPECT_EQ(built, AllNames(fixture.out)) << flag;
    }

    // Cores already in the output folder before the builder exists are not the builder's own, so a
    // failed build leaves them in place.
    CPackageFixture fixture;
    const auto image = QVTest::ReadFileBytes(QVTest::VersionedFixtureModule());
    for (const std::string& core : cores)
    {
        WriteFile(fixture.out / core, image);
    }
    auto builder = fixture.MakeBuilder();
    fs::rename(fixture.vendor / "sp1.exe", fixture.dir.Path() / "sp1");
    EXPECT_THROW(fixture.Build(*builder, fixture.out / "p.zip"), CPackageBuilderException);
    EXPECT_EQ(cores, AllNames(fixture.out));
}

} // namespace
