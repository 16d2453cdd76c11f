/*
 * Tests for CDeploymentPackageReader. Each test writes a catalog with CCatalogWriter into a
 * temporary directory, opens it with the reader, and checks the records it returns, the messages
 * it traces and the exact text of the exceptions it raises. The fixture points QV_TRUSTED_ROOTS at
 * the shared test CA for its lifetime, so catalogs signed by that CA's signer verify. The override
 * subclass also points QV_REGISTRY_ROOT at a folder, so registry values are plain files that a
 * test writes before it opens the reader. The cases cover opening, signatures, tampered parts,
 * moves, choosing a deployer core by architecture, the core override and hostile table contents.
 */
#include "QVDeployment/Catalog/CDeploymentPackageReader.h"

#include "Opc/CVersionedContainer.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CException.h"
#include "QVCore/CExceptions.h"
#include "QVCore/CString.h"
#include "QVCore/Diagnostics/CTraceSource.h"
#include "QVCore/IO/CFile.h"
#include "QVCore/Security/Cryptography/CX509Certificate.h"
#include "QVWin32/CWin32Exception.h"

#include "QVCatalogAuthoring/CCatalogWriter.h"
#include "support/ByteData.h"
#include "support/CMemoryTraceListener.h"
#include "support/FixtureModules.h"
#include "support/Opc/RewritePackageEntry.h"
#include "support/Raised.h"
#include "support/ScopedEnvironment.h"
#include "support/SkipOnWindows.h"
#include "support/TestPaths.h"
#include "support/TestPki.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace QVDeployment;
using QVCatalogAuthoring::CCatalogWriter;
using QVCatalogAuthoring::ECatalogSignature;
using QVCatalogAuthoring::SCatalogDescription;
using QVCore::CString;
using QVCore::Diagnostics::CTraceSource;
using QVCore::Diagnostics::SourceLevels;
using QVTest::CTestPki;

namespace
{

// The reader takes UTF-16 paths, so a filesystem path is converted through its narrow string form.
std::u16string U16(const std::filesystem::path& path)
{
    return CString::ToWideChar(path.string());
}

// One language (region 1033, id 1), one URL (id 1) and three deployer cores. The cores are keyed
// 0, 1 and 2 and have sizes 100, 200 and 300 with different fill bytes, so comparing GetData shows
// which image the reader picked.
SCatalogDescription SmallCatalog()
{
    SCatalogDescription description;
    description.languages = {CLanguage(u"English", u"ENU", u"ENGLISH", {1033}, 1)};
    description.urls = {{1, u"https://example.com/a.exe"}};
    description.deployerCores = {{0, std::vector<std::uint8_t>(100, 0x86)},
                                 {1, std::vector<std::uint8_t>(200, 0x64)},
                                 {2, std::vector<std::uint8_t>(300, 0xA6)}};
    return description;
}

class CDeploymentPackageReaderTests : public ::testing::Test
{
protected:
    // path_ is built from dir_.Path(), which only works because dir_ is declared before path_.
    // roots_ holds the trusted-roots variable for as long as the fixture lives.
    CDeploymentPackageReaderTests()
        : path_(dir_.Path() / "catalog.cab"),
          roots_("QV_TRUSTED_ROOTS", CTestPki::Shared().Ca().certificatePem.string())
    {
    }

    std::u16string Path() const { return U16(path_); }

    QVTest::CTempDir dir_;
    std::filesystem::path path_;
    QVTest::CScopedEnvironment roots_;
};

TEST_F(CDeploymentPackageReaderTests, UnsignedCatalogOpensOnce)
{
    CCatalogWriter::Write(path_, SmallCatalog());
    // The capture starts after the write, so only the messages traced while the reader opens are
    // counted.
    QVTest::CTraceCapture trace(CTraceSource::Deploy, SourceLevels::Information);
    CDeploymentPackageReader reader(Path());
    const std::string path = path_.string();
    // Two messages are traced: the unsigned open and a content-version line. Only the prefix of
    // the second is compared, because the rest of it follows "updated ".
    ASSERT_EQ(2u, trace.Messages().size());
    EXPECT_EQ("Deploy package '" + path + "' successfully opened unsigned for package IO",
              trace.Messages()[0]);
    EXPECT_EQ(0u, trace.Messages()[1].find("Assessment content version 1.0.0.0, updated "));
    EXPECT_EQ(1u, reader.ReadUrls({1}).size());
}

TEST_F(CDeploymentPackageReaderTests, SignedCatalogsOpenVerifiedInBothForms)
{
    // Each form rewrites the same path_, and each iteration checks a fresh reader and a fresh
    // trace.
    for (ECatalogSignature form : {ECatalogSignature::Pkcs7, ECatalogSignature::RawRsa})
    {
        CCatalogWriter::Write(path_, SmallCatalog(), form, &CTestPki::Shared().Signer());
        QVTest::CTraceCapture trace(CTraceSource::Deploy, SourceLevels::Information);
        CDeploymentPackageReader reader(Path());
        const std::string path = path_.string();
        // A signed catalog traces four messages: first the unsigned open, then the verified
        // re-open at index 2. Indices 1 and 3 are not pinned.
        ASSERT_EQ(4u, trace.Messages().size());
        EXPECT_EQ("Deploy package '" + path + "' successfully opened unsigned for package IO",
                  trace.Messages()[0]);
        EXPECT_EQ("Deploy package '" + path + "' successfully re-opened and verified signed for package IO.",
                  trace.Messages()[2]);
        ASSERT_EQ(1u, reader.ReadLanguages({1033}).size());
        EXPECT_EQ(u"https://example.com/a.exe", reader.ReadUrls({1})[0].url);
    }
}

TEST_F(CDeploymentPackageReaderTests, SignedCatalogFailures)
{
    const CTestPki& pki = CTestPki::Shared();
    // make writes the faulty catalog, use does the step that should fail, and message is the exact
    // text that step must raise.
    struct SCase
    {
        const char* what;
        std::function<void()> make;
        std::function<void()> use;
        std::u16string message;
    } cases[] = {
        {"untrusted signer",
         [&] { CCatalogWriter::Write(path_, SmallCatalog(), ECatalogSignature::Pkcs7, &pki.Unrelated()); },
         [&] { CDeploymentPackageReader reader(Path()); },
         CString::Format(u"Signing certificate validation failed in '%s'.", Path())},
        {"changed table byte",
         [&]
         {
             // The part is changed after signing by flipping the low bit of its third-to-last
             // byte. Its bytes then no longer match the hash recorded for it, and opening fails.
             CCatalogWriter::Write(path_, SmallCatalog(), ECatalogSignature::RawRsa, &pki.Signer());
             QVTest::RewritePackageEntry(Path(), u"deployment/languages.xml",
                                         [](std::vector<std::uint8_t>& bytes)
                                         { bytes[bytes.size() - 3] ^= 1; });
         },
         [&] { CDeploymentPackageReader reader(Path()); },
         CString::Format(
             u"Computed hash does not match precomputed hash for container part named '%s' in '%s'.",
             u"deployment/languages.xml", Path())},
        {"table outside the signature",
         [&]
         {
             SCatalogDescription description = SmallCatalog();
             // The URL table is added after signing, so opening succeeds. The failure only comes
             // from ReadUrls, which is why this case's use step reads URLs.
             description.tablesAddedAfterSigning = {u"deployment/urls.obf"};
             CCatalogWriter::Write(path_, description, ECatalogSignature::Pkcs7, &pki.Signer());
         },
         [&] { CDeploymentPackageReader(Path()).ReadUrls({1}); },
         CString::Format(u"Part '%s' is not covered by the verified signature of '%s'.",
                         u"deployment/urls.obf", Path())},
    };
    for (const SCase& c : cases)
    {
        c.make();
        // c.what names the case in any failure report, because all cases share the same assertion.
        EXPECT_EQ(c.message, QVTest::RaisedMessage(c.use)) << c.what;
    }
}

TEST_F(CDeploymentPackageReaderTests, UnsignedCatalogWithAChangedListedPartFailsToOpen)
{
    CCatalogWriter::Write(path_, SmallCatalog());
    // Even an unsigned catalog checks its listed parts against their recorded hashes when it
    // opens, so flipping one byte fails the constructor.
    QVTest::RewritePackageEntry(Path(), u"deployment/languages.xml",
                                [](std::vector<std::uint8_t>& bytes) { bytes[bytes.size() - 3] ^= 1; });
    EXPECT_EQ(CString::Format(
                  u"Computed hash does not match precomputed hash for container part named '%s' in '%s'.",
                  u"deployment/languages.xml", Path()),
              QVTest::RaisedMessage([&] { CDeploymentPackageReader reader(Path()); }));
}

TEST_F(CDeploymentPackageReaderTests, OpenFailures)
{
    // An empty path is rejected as an argument error on packageFile before any file is touched.
    auto empty = QVTest::Raised<QVCore::CArgumentException>([] { CDeploymentPackageReader reader(u""); });
    ASSERT_TRUE(empty);
    EXPECT_EQ(u"packageFile", empty->GetParamName());
    EXPECT_EQ(u"Cannot be empty", empty->GetRawMessage());

    // The capture starts after the empty-path case and only records Error level and above. The
    // not-found failure must therefore be traced exactly once, with the same text as the
    // exception.
    QVTest::CTraceCapture trace(CTraceSource::Deploy, SourceLevels::Error);
    const std::u16string missing = U16(dir_.Path() / "none.cab");
    auto notFound =
        QVTest::Raised<QVCore::CInvalidOperationException>([&] { CDeploymentPackageReader reader(missing); });
    ASSERT_TRUE(notFound);
    EXPECT_EQ(u"Catalog file '" + missing + u"' not found.", notFound->GetMessage());
    EXPECT_EQ(std::vector<std::string>({"Catalog file '" + CString::ToMultiByte(missing) + "' not found."}),
              trace.Messages());
}

TEST_F(CDeploymentPackageReaderTests, MovedFromReaderHoldsNoPackage)
{
    CCatalogWriter::Write(path_, SmallCatalog());
    CDeploymentPackageReader reader(Path());
    // Moving takes the package out of reader, and taken serves the reads from then on.
    CDeploymentPackageReader taken(std::move(reader));
    EXPECT_EQ(1u, taken.ReadUrls({1}).size());
    // A read on the moved-from reader fails as an invalid operation, with the message shown below.
    auto closed = QVTest::Raised<QVCore::CInvalidOperationException>([&] { reader.ReadUrls({1}); });
    ASSERT_TRUE(closed);
    EXPECT_EQ(u"The handle is invalid", closed->GetMessage());
}

TEST_F(CDeploymentPackageReaderTests, DeployerCoreByArchitecture)
{
    SCatalogDescription description = SmallCatalog();
    CCatalogWriter::Write(path_, description);
    // The skip comes before the reader is opened. Later in this test the catalog is rewritten
    // while the reader still holds it open.
    QV_SKIP_ON_WINDOWS(
        "the catalog is rewritten while a reader holds it open, which Windows' sharing refuses");
    CDeploymentPackageReader reader(Path());
    struct SCase
    {
        std::uint32_t architecture;
        std::u16string fileName;
        std::uint32_t image;
    } cases[] = {
        {0, u"QVDeployerCore.dll", 0},
        {1, u"QVDeployerCore64.dll", 1},
        {2, u"QVDeployerCoreArm64.dll", 2},
        {7, u"QVDeployerCore.dll", 0},
    };
    for (const SCase& c : cases)
    {
        // Architecture 7 is not among the keys 0 to 2, so the case table expects the
        // architecture-0 file name and image for it.
        CDeployerCoreSourceData core = reader.ReadDeployerCoreData(c.architecture);
        EXPECT_EQ(c.fileName, core.GetFileName());
        // The package path is always "deployment/" followed by the chosen file name.
        EXPECT_EQ(u"deployment/" + c.fileName, core.GetPackagePath());
        EXPECT_EQ(description.deployerCores[c.image], core.GetData());
    }

    // The architecture-2 image is dropped and the catalog rewritten. A new reader then reports the
    // missing part by its full package path.
    description.deployerCores.erase(2);
    CCatalogWriter::Write(path_, description);
    EXPECT_EQ(CString::Format(u"Deployment package '%s' is missing part named '%s'", Path(),
                              u"deployment/QVDeployerCoreArm64.dll"),
              QVTest::RaisedMessage([&] { CDeploymentPackageReader(Path()).ReadDeployerCoreData(2); }));
}

TEST(CDeployerCoreSourceDataTests, NamesMustNotBeEmpty)
{
    // The arguments are data, file name and package path. Each empty name is rejected with its
    // parameter name exactly as the assertions spell it.
    auto file = QVTest::Raised<QVCore::CArgumentException>([] { CDeployerCoreSourceData({}, u"", u"p"); });
    ASSERT_TRUE(file);
    EXPECT_EQ(u"L\"fileName\"", file->GetParamName());
    EXPECT_EQ(u"Cannot be empty", file->GetRawMessage());
    auto part = QVTest::Raised<QVCore::CArgumentException>([] { CDeployerCoreSourceData({}, u"f", u""); });
    ASSERT_TRUE(part);
    EXPECT_EQ(u"L\"packagePath\"", part->GetParamName());
    EXPECT_EQ(u"Cannot be empty", part->GetRawMessage());
}

// The local override in the registry, honoured only where the trusted roots hold the QA certificate.
class CDeployerCoreOverrideTests : public CDeploymentPackageReaderTests
{
protected:
    // The key folder mirrors the registry key path under the file-backed registry root. The
    // catalog is written here once, for every override test.
    CDeployerCoreOverrideTests()
        : registry_("QV_REGISTRY_ROOT", (dir_.Path() / "registry").string()),
          keyFolder_(dir_.Path() / "registry" / "SOFTWARE" / "Harwick" / "QA" / "QVDeployment")
    {
        CCatalogWriter::Write(path_, SmallCatalog());
    }

    void SetOverride(const std::string& path)
    {
        std::filesystem::create_directories(keyFolder_);
        // In the file-backed registry the value's type is carried by the file extension: .sz here,
        // and .dword or .expand_sz in later tests.
        std::ofstream(keyFolder_ / "DeployerCorePath.sz") << path;
    }

    // The CA's thumbprint as the QA thumbprint: the trusted roots hold the "QA certificate".
    static std::string CaThumbprint()
    {
        // Setting QV_QA_ROOT_THUMBPRINT to this hex thumbprint makes the test CA count as the QA
        // root, so the override is honoured.
        QVCore::Security::Cryptography::CX509Certificate ca(CTestPki::Shared().Ca().certificateDer);
        return QVTest::Hex(ca.GetThumbprint());
    }

    QVTest::CScopedEnvironment registry_;
    std::filesystem::path keyFolder_;
};

TEST_F(CDeployerCoreOverrideTests, QaMachineUsesAVersionedOverride)
{
    QV_SKIP_ON_WINDOWS("the override is read from the system's registry on Windows, not from the file-backed "
                       "one the test writes");
    QVTest::CScopedEnvironment qa("QV_QA_ROOT_THUMBPRINT", CaThumbprint());
    const std::filesystem::path versioned = QVTest::VersionedFixtureModule();
    SetOverride(versioned.string());
    // The override supplies the bytes from the module file, but the file name and package path
    // still name the packaged architecture-1 core.
    CDeployerCoreSourceData core = CDeploymentPackageReader(Path()).ReadDeployerCoreData(1);
    EXPECT_EQ(QVCore::IO::CFile::ReadAllBytes(U16(versioned).c_str()), core.GetData());
    EXPECT_EQ(u"QVDeployerCore64.dll", core.GetFileName());
    EXPECT_EQ(u"deployment/QVDeployerCore64.dll", core.GetPackagePath());

    // A module without version info is refused with an error; the reader does not fall back to the
    // package.
    SetOverride(QVTest::PlainFixtureModule().string());
    EXPECT_EQ(u"Deployer Core File is missing version info",
              QVTest::RaisedMessage([&] { CDeploymentPackageReader(Path()).ReadDeployerCoreData(1); }));
}

TEST_F(CDeployerCoreOverrideTests, QaMachineFallsBackToThePackage)
{
    QV_SKIP_ON_WINDOWS("the override is read from the system's registry on Windows, not from the file-backed "
                       "one the test writes");
    QVTest::CScopedEnvironment qa("QV_QA_ROOT_THUMBPRINT", CaThumbprint());
    const std::vector<std::uint8_t> packaged = SmallCatalog().deployerCores.at(1);
    // The key without the value, then a value naming a missing file.
    std::filesystem::create_directories(keyFolder_);
    // The key exists but holds no value, so the packaged architecture-1 core is returned.
    EXPECT_EQ(packaged, CDeploymentPackageReader(Path()).ReadDeployerCoreData(1).GetData());
    SetOverride((dir_.Path() / "missing.so").string());
    // A value that names a missing file also falls back to the packaged core without raising.
    EXPECT_EQ(packaged, CDeploymentPackageReader(Path()).ReadDeployerCoreData(1).GetData());
    // A value of another type is an error once the key exists.
    std::filesystem::remove(keyFolder_ / "DeployerCorePath.sz");
    // The same value name with the .dword type is a value of the wrong type, which raises a Win32
    // exception rather than falling back.
    std::ofstream(keyFolder_ / "DeployerCorePath.dword") << "1";
    auto wrongType = QVTest::Raised<QVWin32::CWin32Exception>(
        [&] { CDeploymentPackageReader(Path()).ReadDeployerCoreData(1); });
    ASSERT_TRUE(wrongType);
    EXPECT_EQ(13u, wrongType->GetCode());
}

// On other machines the registry is not consulted at all: whatever the value holds, even one that
// cannot be read as a path, the package's core is used and nothing is traced about it.
TEST_F(CDeployerCoreOverrideTests, OtherMachinesIgnoreTheOverride)
{
    // With the variable unset, the built-in thumbprint is used. The test CA does not match it, so
    // this run is not treated as a QA machine.
    QVTest::CScopedEnvironment qa("QV_QA_ROOT_THUMBPRINT", std::nullopt); // the built-in QA thumbprint
    // The .expand_sz case refers to this variable, so its path cannot be expanded to anything
    // real.
    QVTest::CScopedEnvironment unset("QV_TEST_UNSET_VARIABLE", std::nullopt);
    const struct
    {
        const char* file;
        std::string content;
    } values[] = {
        {"DeployerCorePath.sz", QVTest::VersionedFixtureModule().string()},
        {"DeployerCorePath.sz", QVTest::PlainFixtureModule().string()},
        {"DeployerCorePath.dword", "1"},
        {"DeployerCorePath.expand_sz", "%QV_TEST_UNSET_VARIABLE%/core.so"},
    };
    for (const auto& value : values)
    {
        SCOPED_TRACE(std::string(value.file) + " " + value.content);
        // The key folder is cleared for each value, so only the one value file under test exists.
        std::filesystem::remove_all(keyFolder_);
        std::filesystem::create_directories(keyFolder_);
        std::ofstream(keyFolder_ / value.file) << value.content;
        // Warnings are captured so the test can show that ignoring the value traces nothing.
        QVTest::CTraceCapture trace(CTraceSource::Deploy, SourceLevels::Warning);
        // An exception is turned into a test failure so the loop still reaches the trace check and
        // goes on to the next value.
        try
        {
            EXPECT_EQ(SmallCatalog().deployerCores.at(1),
                      CDeploymentPackageReader(Path()).ReadDeployerCoreData(1).GetData());
        }
        catch (const QVCore::CException& error)
        {
            ADD_FAILURE() << CString::ToMultiByte(error.GetMessage());
        }
        EXPECT_EQ(std::vector<std::string>(), trace.Messages());
    }
}

} // namespace

namespace
{

// Hostile tables inside a catalog end in an exception of the system, never a crash or a hang.
TEST_F(CDeploymentPackageReaderTests, HostileTablesGiveExceptions)
{
    // There are 100000 languages, each with region id % 60000. Language 60007, for example, gets
    // region 7 and shares it with language 7.
    std::string manyLanguages = "<languages>";
    for (int id = 1; id <= 100000; ++id)
    {
        manyLanguages += "<language id=\"" + std::to_string(id) +
                         "\" name=\"n\" shortName=\"s\"><region id=\"" + std::to_string(id % 60000) +
                         "\"/></language>";
    }
    manyLanguages += "</languages>";
    // The 5000 nested DA elements are never closed, so the table is both deep and truncated.
    std::string deep = "<deployActions>";
    for (int level = 0; level < 5000; ++level)
    {
        deep += "<DA ID=\"1\">";
    }
    struct SCase
    {
        const char* what;
        const char16_t* part;
        std::string xml;
        std::function<void(CDeploymentPackageReader&)> read;
    } cases[] = {
        {"truncated obfuscated table", u"deployment/urls.obf", "<urls><url id=\"1\">http://a</url><url id=",
         [](CDeploymentPackageReader& r)
         {
             r.ReadUrls({1});
         }},
        {"id not a number", u"deployment/urls.obf", "<urls><url id=\"1e3\">x</url></urls>",
         [](CDeploymentPackageReader& r)
         {
             r.ReadUrls({1});
         }},
        {"deep nesting", u"deployment/deployActions.obf", deep,
         [](CDeploymentPackageReader& r)
         {
             // Reading the deeply nested, unclosed action table must fail with a message.
             r.ReadDeployActions({1});
         }},
        {"huge attribute", u"deployment/languages.xml",
         "<languages><language id=\"1\" name=\"" + std::string(200u << 20 >> 4, 'x') + "\" shortName=\"s\"/>",
         [](CDeploymentPackageReader& r)
         {
             // The name attribute is (200 << 20) >> 4 = 13,107,200 characters long, and the
             // languages element is never closed.
             r.ReadLanguages({1});
         }},
    };
    for (const SCase& c : cases)
    {
        SCatalogDescription description = SmallCatalog();
        // replacedTables swaps in the given XML as the content of that part when the catalog is
        // written.
        description.replacedTables[c.part] = c.xml;
        CCatalogWriter::Write(path_, description);
        CDeploymentPackageReader reader(Path());
        // Only a non-empty message is required; its exact text is not pinned for these hostile
        // inputs.
        EXPECT_FALSE(QVTest::RaisedMessage([&] { c.read(reader); }).empty()) << c.what;
    }

    // Many languages, duplicate ids and ids beyond 32 bits (the converters' rule: the largest value)
    // are read as they stand.
    SCatalogDescription description = SmallCatalog();
    // The large table above is read in full here; it is not expected to fail.
    description.replacedTables[u"deployment/languages.xml"] = manyLanguages;
    description.replacedTables[u"deployment/deployActions.obf"] =
        "<deployActions><DA ID=\"3\" D=\"a\"/><DA ID=\"3\" D=\"b\"/></deployActions>";
    // 4294967296 is 2^32, one past the largest 32-bit value, so it is read as 4294967295.
    description.replacedTables[u"deployment/urls.obf"] = "<urls><url id=\"4294967296\">x</url></urls>";
    CCatalogWriter::Write(path_, description);
    CDeploymentPackageReader reader(Path());
    // Region 7 matches languages 7 and 60007, and region 59999 matches language 59999, which gives
    // 3 languages.
    EXPECT_EQ(3u, reader.ReadLanguages({7, 59999}).size()); // 7, 60007 and 59999
    // Both entries with the duplicate ID 3 are returned.
    EXPECT_EQ(2u, reader.ReadDeployActions({3}).size());
    // The only URL now has id 4294967295, so ids 0 and 1 find nothing.
    EXPECT_TRUE(reader.ReadUrls({0, 1}).empty());
    EXPECT_EQ(1u, reader.ReadUrls({4294967295u}).size());
}

} // namespace
