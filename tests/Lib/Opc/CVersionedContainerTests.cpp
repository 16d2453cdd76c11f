/*
 * Exercises the versioned OPC package by writing parts through one container, closing it, then
 * reading the result back two ways: raw from the ZIP and through a second container opened on the
 * same path. On write, the part's extension decides whether its bytes are encoded. On read, a
 * magic prefix in the stored bytes decides whether they are decoded. The core-properties tests
 * cover the XML round trip of version and date, the exact messages for malformed documents, and
 * what a reader reports once the package relationships no longer lead to core properties.
 */
#include "Opc/CContainerException.h"
#include "Opc/CRelationships.h"
#include "Opc/CVersionedContainer.h"
#include "Opc/CoreProperties.h"
#include "Opc/OpcNames.h"

#include "Crypto/ObfuscatedParts.h"

#include "QVCore/CExceptions.h"
#include "QVCore/CString.h"
#include "QVCore/IO/CStream.h"
#include "QVCore/IO/Compression/CZipArchive.h"

#include "support/Opc/RewritePackageEntry.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstring>

using Bytes = std::vector<std::uint8_t>;
using Opc::CVersionedContainer;

namespace
{

// Passed to every encoding AddPart call; the tests only check that the stored form differs from
// the input and decodes back to it.
const Bytes kVersion(16, 0xFF);
const Bytes kKey = {1, 2, 3, 4, 5, 6, 7, 8};

Bytes Text(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

// Reads an entry's bytes straight from the ZIP, bypassing the container, so the tests see exactly
// what was stored rather than what GetPartBytes returns.
Bytes RawEntry(const std::u16string& path, const std::u16string& name)
{
    QVCore::IO::Compression::CZipArchive archive(path.c_str(), QVCore::IO::Compression::ZipArchiveMode::Read);
    auto entry = archive.GetEntry(name.c_str());
    Bytes bytes(entry->uncompressedSize);
    entry->stream->GreedyRead(bytes.data(), bytes.size());
    return bytes;
}

// Returns the message of the CException that ReadCoreProperties throws for the document, or a
// sentinel text when nothing is thrown, so a missing failure shows up as a readable mismatch in
// EXPECT_EQ.
std::u16string ParseFailure(const std::string& document)
{
    try
    {
        Opc::ReadCoreProperties(Text(document));
    }
    catch (const QVCore::CException& e)
    {
        return e.GetMessage();
    }
    return u"<no exception>";
}

} // namespace

TEST(CVersionedContainerTests, OpaquePartsAreStoredEncodedAndReadDecoded)
{
    QVTest::CTempDir dir;
    std::u16string path = QVCore::CString::ToWideChar((dir.Path() / "p.zip").string());
    const Bytes table = Text("<urls><url id=\"1\">http://example.test/a</url></urls>");
    {
        // The inner scope ends the writing container before the file is opened again.
        CVersionedContainer container(path, nullptr, false, true);
        // Both parts get the same bytes and arguments, yet only the .obf one ends up encoded, so
        // the extension is what decides.
        container.AddPart(u"deployment/urls.obf", table, true, kVersion, kKey);
        container.AddPart(u"plain.xml", table, true, kVersion, kKey);
        // Another extension whose bytes carry the magic is decoded on reading all the same.
        container.COpc::AddPart(u"hidden.dat", crypto::EncodeBytes(table, kVersion, {}), true);
        // WriteSignaturePart then Close finishes the package; every writing block here uses this
        // order.
        container.WriteSignaturePart();
        container.Close();
    }
    Bytes stored = RawEntry(path, u"deployment/urls.obf");
    EXPECT_NE(table, stored);
    // Encoded parts begin with the eight-byte magic that the reader looks for.
    EXPECT_EQ(0, std::memcmp(stored.data(), "QVBHDR01", 8));
    EXPECT_EQ(table, RawEntry(path, u"plain.xml"));

    CVersionedContainer container(path, nullptr, true, false);
    EXPECT_EQ(table, container.GetPartBytes(u"deployment/urls.obf", true));
    EXPECT_EQ(table, container.GetPartBytes(u"plain.xml", true));
    // hidden.dat was stored already encoded, by the base-class AddPart with an empty key, and
    // still comes back as the plain table.
    EXPECT_EQ(table, container.GetPartBytes(u"hidden.dat", true));
}

TEST(CVersionedContainerTests, OpaquePartWithoutMagicFails)
{
    QVTest::CTempDir dir;
    std::u16string path = QVCore::CString::ToWideChar((dir.Path() / "p.zip").string());
    {
        CVersionedContainer container(path, nullptr, false, true);
        // Stored through the base class, so the .obf part holds plain text with no magic prefix.
        container.COpc::AddPart(u"deployment/urls.obf", Text("<not encoded/>"), true);
        container.WriteSignaturePart();
        container.Close();
    }
    CVersionedContainer container(path, nullptr, true, false);
    try
    {
        // An .obf part must carry the magic, while plain.xml above shows that other extensions
        // without it are returned as stored.
        container.GetPartBytes(u"deployment/urls.obf", true);
        FAIL() << "no exception";
    }
    catch (const QVCore::CInvalidOperationException& e)
    {
        EXPECT_EQ(u"Wrong magic number found for CBinaryHeader", e.GetMessage());
    }
}

TEST(CVersionedContainerTests, CorePropertiesVersionAndDate)
{
    // Writes then parses core properties, so version and date must survive the XML text form
    // exactly, down to the tick.
    auto properties = Opc::ReadCoreProperties(
        Opc::WriteCoreProperties(QVCore::CVersion(0, 0, 0, 0),
                                 QVCore::CDateTime(2026, 12, 4, 3, 54, 6, 0, QVCore::EDateTimeKind::Utc)));
    ASSERT_TRUE(properties.version.has_value());
    EXPECT_EQ(u"0.0.0.0", properties.version->ToString());
    ASSERT_TRUE(properties.date.has_value());
    EXPECT_EQ(QVCore::CDateTime(2026, 12, 4, 3, 54, 6, 0, QVCore::EDateTimeKind::Utc).Ticks(),
              properties.date->Ticks());

    // Common prefix that opens the root element in the core-properties namespace; each case below
    // appends a body that breaks one rule.
    const std::string head =
        "<?xml version=\"1.0\"?><coreProperties "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\">";
    EXPECT_EQ(u"Badly formed OPC container version number.",
              ParseFailure(head + "<version>a.b.c.d</version></coreProperties>"));
    EXPECT_EQ(u"Unexpected nodeType '15' in version node named 'version'",
              ParseFailure(head + "<version></version></coreProperties>"));
    EXPECT_EQ(u"Unexpected nodeType '1' in version node named 'created' or 'modified'",
              ParseFailure(head + "<created><x/></created></coreProperties>"));
    // The root element is checked by name, and an empty document fails earlier for having no root
    // at all.
    EXPECT_EQ(u"Unexpected root element 'other' in version info part", ParseFailure("<other/>"));
    EXPECT_EQ(u"Could not find root element in version information", ParseFailure(""));
}

TEST(CVersionedContainerTests, PackageWithoutCorePropertiesKeepsTheInitialVersion)
{
    QVTest::CTempDir dir;
    std::u16string path = QVCore::CString::ToWideChar((dir.Path() / "p.zip").string());
    {
        CVersionedContainer container(path, nullptr, false, true, QVCore::CVersion(9, 9, 9, 9));
        container.Close();
    }
    // Replaces the package relationships with a single origin relationship, dropping whatever
    // linked the core-properties part.
    QVTest::RewritePackageEntry(path, Opc::Names::PackageRelationshipsPart,
                                [](Bytes& bytes)
                                {
                                    bytes =
                                        Opc::CRelationships::Write({{Opc::Names::PackageRelationshipsSource,
                                                                     Opc::Names::OriginRelationshipType,
                                                                     Opc::Names::OriginPart, u"R1"}});
                                });
    CVersionedContainer container(path, nullptr, true, false);
    // With no reachable core properties the reader reports version 0.0 and a zero date, not the
    // version given at creation.
    EXPECT_EQ(u"0.0", container.GetContainerVersion().ToString());
    EXPECT_EQ(0, container.GetContainerDate().Ticks());
}
