/*
 * Exercises the COpc package container against a zip file in a fresh CTempDir that gtest builds
 * for each test. Most tests create a package with the fourth constructor argument true, add,
 * rename or sign parts, call Close, and then reopen it with the third argument true to read parts,
 * versions and errors back. Some tests inspect the raw archive instead, through CZipArchive or a
 * hand-written central-directory reader, to check entry order and compression. Others alter the
 * file's bytes to check that opening fails. The schema test runs xmllint through the shell and is
 * skipped on Windows.
 */
#include "Opc/CContainerException.h"
#include "Opc/COpc.h"
#include "Opc/OpcNames.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CExceptions.h"
#include "QVCore/CString.h"
#include "QVCore/IO/Compression/CZipArchive.h"

#include "support/SkipOnWindows.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

using Bytes = std::vector<std::uint8_t>;
using Opc::COpc;

namespace
{

std::u16string Wide(const std::filesystem::path& path)
{
    // Goes through path::string(), the narrow form, before widening for COpc's char16_t API.
    return QVCore::CString::ToWideChar(path.string());
}

Bytes Text(std::string_view text)
{
    // Copies each char as one byte with no terminator, so Text("<a/>") is four bytes.
    return Bytes(text.begin(), text.end());
}

// Only TException is caught; any other exception type escapes and fails the test.
template <class TException, class TAction>
std::u16string MessageOf(TAction action)
{
    try
    {
        action();
    }
    catch (const TException& e)
    {
        return e.GetMessage();
    }
    // Returns a sentinel instead of throwing, so an EXPECT_EQ on the message fails visibly when
    // nothing was thrown.
    return u"<no exception>";
}

class COpcTests : public ::testing::Test
{
protected:
    std::u16string PackagePath() const { return Wide(dir_.Path() / "package.zip"); }
    QVTest::CTempDir dir_;
};

} // namespace

TEST_F(COpcTests, NewPackageHoldsTheSkeletonInNameOrder)
{
    {
        // The inner scope destroys the created package before the archive is opened again from
        // disk.
        COpc package(PackagePath(), nullptr, false, true);
        package.Close();
    }
    QVCore::IO::Compression::CZipArchive archive(PackagePath().c_str(),
                                                 QVCore::IO::Compression::ZipArchiveMode::Read);
    std::vector<std::u16string> names = archive.GetEntryNames();
    // A created package with no parts added holds exactly these six skeleton entries.
    ASSERT_EQ(6u, names.size());
    // Letters compare as capitals, so "[" and "_" sort after them.
    EXPECT_EQ(u"package/services/digital-signature/origin.psdsor", names[0]);
    // The name ends in a generated suffix, so only the prefix is checked.
    EXPECT_TRUE(names[1].starts_with(u"package/services/digital-signature/xml-signature/"));
    EXPECT_EQ(u"package/services/digital-signature/_rels/origin.psdsor.rels", names[2]);
    EXPECT_TRUE(names[3].starts_with(u"package/services/metadata/core-properties/"));
    EXPECT_EQ(u"[Content_Types].xml", names[4]);
    EXPECT_EQ(u"_rels/.rels", names[5]);

    COpc reopened(PackagePath(), nullptr, true, false);
    // No version was passed at creation, so the version reads back as zeros, but a container date
    // is still set.
    EXPECT_EQ(0, reopened.GetContainerVersion().Major());
    EXPECT_EQ(0, reopened.GetContainerVersion().Revision());
    EXPECT_NE(0, reopened.GetContainerDate().Ticks());
    std::u16string signaturePart = reopened.GetDigitalSignaturesPartName();
    EXPECT_TRUE(signaturePart.starts_with(u"package/services/digital-signature/xml-signature/"));
    EXPECT_TRUE(reopened.PartExists(signaturePart));
    // The package was never signed, so it reports no signing info.
    EXPECT_FALSE(reopened.GetPackageSigningInfo().present);
}

namespace
{
// Builds the value from the highest byte down, shifting left each time; bytes 0x50 0x4b read with
// size 2 give 0x4b50. bytes.at throws if the read runs past the end.
std::uint32_t LittleEndian(const Bytes& bytes, std::size_t at, std::size_t size)
{
    std::uint32_t value = 0;
    for (std::size_t i = size; i-- > 0;)
    {
        value = (value << 8) | bytes.at(at + i);
    }
    return value;
}

// Entry name to compression method, from the archive's central directory.
std::map<std::string, std::uint32_t> CompressionMethods(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file, because the end record is found by scanning backwards from its tail.
    const Bytes bytes((std::istreambuf_iterator<char>(in)), {});
    constexpr std::size_t kEndRecordSize = 22;
    // The end record is at least 22 bytes, so the scan starts there and walks back over any
    // trailing archive comment until the signature matches.
    std::size_t end = bytes.size() - kEndRecordSize;
    while (LittleEndian(bytes, end, 4) != 0x06054b50)
    {
        --end;
    }
    std::map<std::string, std::uint32_t> methods;
    // Offset 16 of the end record holds the offset of the first central header, and offset 10
    // holds the total entry count.
    std::size_t at = LittleEndian(bytes, end + 16, 4);
    for (std::uint32_t count = LittleEndian(bytes, end + 10, 2); count > 0; --count)
    {
        // Each central header must start with its signature, otherwise the offsets have drifted.
        EXPECT_EQ(0x02014b50u, LittleEndian(bytes, at, 4));
        const std::size_t nameLength = LittleEndian(bytes, at + 28, 2);
        const std::string name(bytes.begin() + static_cast<std::ptrdiff_t>(at + 46),
                               bytes.begin() + static_cast<std::ptrdiff_t>(at + 46 + nameLength));
        // The compression method is the 2-byte field at offset 10; the test expects 8 (deflate).
        methods[name] = LittleEndian(bytes, at + 10, 2);
        // The next header follows the fixed 46 bytes plus the name, extra-field (offset 30) and
        // comment (offset 32) lengths.
        at += 46 + nameLength + LittleEndian(bytes, at + 30, 2) + LittleEndian(bytes, at + 32, 2);
    }
    return methods;
}
} // namespace

// Every part of the skeleton, the empty origin part too, is deflated.
TEST_F(COpcTests, NewPackageSkeletonIsCompressed)
{
    {
        COpc package(PackagePath(), nullptr, false, true);
        package.Close();
    }
    const auto methods = CompressionMethods(dir_.Path() / "package.zip");
    // The map is keyed by name, so six keys also shows that no entry name is repeated.
    ASSERT_EQ(6u, methods.size());
    ASSERT_EQ(1u, methods.count("package/services/digital-signature/origin.psdsor"));
    for (const auto& [name, method] : methods)
    {
        EXPECT_EQ(8u, method) << name;
    }
}

TEST_F(COpcTests, PartsRoundTripThroughTheArchive)
{
    // 300000 bytes added with compression false checks that a large stored part round-trips.
    const Bytes big(300000, 'x');
    {
        COpc package(PackagePath(), nullptr, false, true, QVCore::CVersion(1, 2, 3, 4));
        package.AddPart(u"folder\\Data.xml", Text("<a/>"), true);
        package.AddPart(u"/stored.bin", big, false);
        package.AddPart(u"deployment/QVDeployerCore64.dll", {}, true);
        package.AddPart(u"name with space.xml", Text("<b/>"), true);
        package.AddPart(u"gone.xml", Text("<c/>"), true);
        package.RenamePart(u"gone.xml", u"moved/here.xml", false);
        package.WriteSignaturePart();
        package.Close();
    }
    COpc package(PackagePath(), nullptr, true, false);
    // The part was added as "folder\\Data.xml", so a leading slash, backslashes and letter case do
    // not affect lookup.
    EXPECT_TRUE(package.PartExists(u"/FOLDER/data.XML"));
    EXPECT_EQ(Text("<a/>"), package.GetPartBytes(u"/folder/data.xml", true));
    EXPECT_EQ(big, package.GetPartBytes(u"stored.bin", true));
    EXPECT_TRUE(package.GetPartBytes(u"deployment/QVDeployerCore64.dll", true).empty());
    EXPECT_EQ(Text("<b/>"), package.GetPartBytes(u"name with space.xml", true));
    EXPECT_EQ(Text("<c/>"), package.GetPartBytes(u"moved/here.xml", true));
    // Renaming leaves no part under the old name.
    EXPECT_FALSE(package.PartExists(u"gone.xml"));
    EXPECT_EQ(3, package.GetContainerVersion().Build());
    EXPECT_EQ(4, package.GetContainerVersion().Revision());
}

TEST_F(COpcTests, ContentTypes)
{
    COpc package(PackagePath(), nullptr, false, true);
    // ".XML" maps like ".xml", the extensionless override name still gets a type, and the unknown
    // extension ".dll" or no extension gives an empty string.
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"deployment/urls.obf", u"application/qv.opaque+bin"},
        {u"/a/b.XML", u"text/xml"},
        {u"_rels/.rels", u"application/vnd.openxmlformats-package.relationships+xml"},
        {u"package/services/digital-signature/bin-signature/QVExtendedSignature.bin",
         u"application/qv.signature+bin"},
        {u"xxx/justAnExampleOverride", u"application/octet-stream"},
        {u"deployment/QVDeployerCore64.dll", u""},
        {u"noextension", u""},
    };
    for (const auto& [name, type] : cases)
    {
        EXPECT_EQ(std::u16string(type), package.GetContentType(name)) << QVCore::CString::ToMultiByte(name);
    }
}

TEST_F(COpcTests, PartOperationErrors)
{
    COpc package(PackagePath(), nullptr, false, true);
    package.AddPart(u"a/b.xml", Text("1"), true);
    // The message quotes the new name with its backslash turned into a slash but keeps its own
    // case, not the stored "a/b.xml".
    EXPECT_EQ(u"partName = 'A/B.xml' already exists in container",
              MessageOf<QVCore::CInvalidOperationException>(
                  [&] { package.AddPart(u"A\\B.xml", Text("2"), true); }));
    // The leading slash of "/nope.xml" is gone from the quoted name.
    EXPECT_EQ(u"Failed to find partName = 'nope.xml' in m_partNameToInfoMap",
              MessageOf<QVCore::CInvalidOperationException>([&] { package.DeletePart(u"/nope.xml"); }));
    // Only a prefix is matched, because the message continues past the final quote.
    EXPECT_NE(std::u16string::npos,
              MessageOf<QVCore::CInvalidOperationException>(
                  [&] { package.RenamePart(u"nope.xml", u"x.xml", true); })
                  .find(u"Failed to find fromPartName = 'nope.xml' in m_partNameToInfoMap of '"));
    EXPECT_NE(std::u16string::npos,
              MessageOf<QVCore::CArgumentException>([&] { package.GetPartBytes(u"nope.xml", true); })
                  .find(u"Unable to find 'nope.xml' part in the container"));
    // The loop picks the call from the parameter name, so each empty-name case is checked against
    // the parameter the exception reports.
    for (const char16_t* param : {u"partName", u"fromPartName", u"toPartName"})
    {
        try
        {
            std::u16string_view p = param;
            if (p == u"partName")
            {
                package.AddPart(u"", {}, true);
            }
            else if (p == u"fromPartName")
            {
                package.RenamePart(u"", u"x", true);
            }
            else
            {
                package.RenamePart(u"a/b.xml", u"", true);
            }
            // Reached only when the call did not throw.
            ADD_FAILURE() << "no exception";
        }
        catch (const QVCore::CArgumentException& e)
        {
            EXPECT_EQ(param, e.GetParamName());
        }
    }
    // A failed operation changes nothing.
    EXPECT_EQ(Text("1"), package.GetPartBytes(u"a/b.xml", true));
}

TEST_F(COpcTests, NothingIsWrittenWithoutClose)
{
    {
        COpc package(PackagePath(), nullptr, false, true);
        package.AddPart(u"a.xml", Text("<a/>"), true);
    }
    // The destructor alone leaves no readable archive, so opening the path throws.
    EXPECT_THROW(COpc(PackagePath(), nullptr, true, false), QVCore::CException);
}

TEST_F(COpcTests, PartSizeLimit)
{
    // 128 MiB is 134217728 bytes; one byte more gives the 134217729 quoted in the message below.
    const std::uint64_t limit = 128ull * 1024 * 1024;
    {
        // Both parts are accepted on add and close; the limit only applies when the part is read
        // back.
        COpc package(PackagePath(), nullptr, false, true);
        package.AddPart(u"limit.bin", Bytes(limit, 0), true);
        package.AddPart(u"over.bin", Bytes(limit + 1, 0), true);
        package.Close();
    }
    COpc package(PackagePath(), nullptr, true, false);
    EXPECT_EQ(limit, package.GetPartBytes(u"limit.bin", false).size());
    try
    {
        package.GetPartBytes(u"over.bin", false);
        FAIL() << "the oversized part was read";
    }
    catch (const Opc::CContainerException& e)
    {
        // The same code 223 is repeated at the end of the message.
        EXPECT_EQ(223u, e.GetCode());
        EXPECT_EQ(u"Parts larger than 128 MB are currently not supported. Extracted size of 'over.bin' = "
                  u"'134217729'.: Zip error: 223.",
                  e.GetMessage());
    }
}

// An existing package is only read, even when opened with readOnly false: closing it must not
// rewrite the archive under a signature that no longer matches.
TEST_F(COpcTests, OpenedPackageIsNeverWritten)
{
    {
        COpc package(PackagePath(), nullptr, false, true);
        package.AddPart(u"a.xml", Text("<a/>"), false);
        package.WriteSignaturePart();
        package.Close();
    }
    // Reads the whole file so the before-and-after comparison covers every byte, not just the
    // parts.
    const auto read = [&]
    {
        std::ifstream in(dir_.Path() / "package.zip", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string before = read();
    {
        // readOnly is false and create is false, which opens the existing archive.
        COpc package(PackagePath(), nullptr, false, false);
        EXPECT_EQ(Text("<a/>"), package.GetPartBytes(u"a.xml", true));
        EXPECT_EQ(u"Cannot modify read-only archive",
                  MessageOf<QVCore::CInvalidOperationException>(
                      [&] { package.AddPart(u"b.xml", Text("<b/>"), false); }));
        EXPECT_EQ(u"Cannot modify read-only archive",
                  MessageOf<QVCore::CInvalidOperationException>([&] { package.DeletePart(u"a.xml"); }));
        package.Close();
    }
    // The archive must be byte-identical after Close.
    EXPECT_EQ(before, read());
}

TEST_F(COpcTests, ChangedPartFailsTheOpen)
{
    {
        COpc package(PackagePath(), nullptr, false, true);
        package.AddPart(u"a.xml", Text("<original/>"), false);
        package.WriteSignaturePart();
        package.Close();
    }
    // Same length, one byte changed, CRC left as it was: the zip layer may notice first.
    std::string bytes;
    {
        std::ifstream in(dir_.Path() / "package.zip", std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    auto at = bytes.find("<original/>");
    ASSERT_NE(std::string::npos, at);
    // Replacing 'o' with 'O' keeps the length, so only content and checksum checks can catch the
    // change.
    bytes[at + 1] = 'O';
    // The temporary stream is flushed and closed at the end of the statement, before the reopen.
    std::ofstream(dir_.Path() / "package.zip", std::ios::binary) << bytes;
    EXPECT_THROW(COpc(PackagePath(), nullptr, true, false), QVCore::CException);
}

// Every XML part of a new package must satisfy the OPC schemas.
TEST_F(COpcTests, XmlPartsValidateAgainstTheOpcSchemas)
{
    QV_SKIP_ON_WINDOWS("xmllint, which validates the parts, is a POSIX shell tool here");
    const auto root = QVTest::SourceDir() / "tests" / "fixtures" / "schemas";
    // std::system returns 0 only if xmllint ran and succeeded.
    ASSERT_EQ(0, std::system("xmllint --version >/dev/null 2>&1")) << "xmllint (libxml2-utils) is missing";
    // Returns the first file with that name anywhere under root, or an empty path, which the loop
    // below reports.
    auto find = [&](const char* name) -> std::filesystem::path
    {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        {
            if (entry.path().filename() == name)
            {
                return entry.path();
            }
        }
        return {};
    };
    {
        COpc package(PackagePath(), nullptr, false, true, QVCore::CVersion(5, 6, 7, 8));
        package.Close();
    }
    COpc package(PackagePath(), nullptr, true, false);
    std::u16string coreProperties;
    // The core-properties part name is generated, so it is found by its .psmdcp extension; if
    // several match, the last one wins.
    for (const auto& name : package.GetPartNames())
    {
        if (name.ends_with(u".psmdcp"))
        {
            coreProperties = name;
        }
    }
    const std::pair<std::u16string, const char*> parts[] = {
        {Opc::Names::ContentTypesPart, "opc-contentTypes.xsd"},
        {Opc::Names::PackageRelationshipsPart, "opc-relationships.xsd"},
        {Opc::Names::OriginRelationshipsPart, "opc-relationships.xsd"},
        {coreProperties, "opc-coreProperties.xsd"},
    };
    for (const auto& [part, schemaName] : parts)
    {
        std::filesystem::path schema = find(schemaName);
        if (schema.empty())
        {
            ADD_FAILURE() << "schema " << schemaName << " missing under " << root;
            // Continues so that the remaining parts are still validated.
            continue;
        }
        // One scratch file is reused and overwritten for each part.
        auto file = dir_.Path() / "part.xml";
        Bytes bytes = package.GetPartBytes(part, true);
        // The temporary stream is closed at the end of the statement, so xmllint sees the full
        // content.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        std::string command =
            "xmllint --noout --nonet --schema '" + schema.string() + "' '" + file.string() + "' 2>&1";
        EXPECT_EQ(0, std::system(command.c_str())) << QVCore::CString::ToMultiByte(part);
    }
}
