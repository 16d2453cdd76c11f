// The catalogs that tests and tools write are checked by tools that know nothing of this code.

#include "Crypto/CBinaryHeader.h"
#include "Opc/COpc.h"

#include "QVCore/CString.h"
#include "QVCore/IO/CMemoryStream.h"

#include "QVCatalogAuthoring/CCatalogWriter.h"
#include "QVCatalogAuthoring/SyntheticCatalog.h"
#include "support/ByteData.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace
{

using Bytes = std::vector<std::uint8_t>;

// Returns std::system's raw status, so only 0 means the shell ran the command and it exited with
// status 0.
int RunCommand(const std::string& command)
{
    return std::system(command.c_str());
}

// True only when all three tools resolve on the shell's PATH; the && chain stops at the first
// missing tool and makes the whole status nonzero.
bool HaveTools()
{
    return RunCommand("command -v openssl >/dev/null && command -v python3 >/dev/null && command -v xmllint "
                      ">/dev/null") == 0;
}

// Reads the bytes unchanged in binary mode, so the comparison with the expected XML sees every
// byte, line endings included.
std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Each obfuscated table: the header parsed here, the payload decrypted by openssl (DES-CBC) and
// inflated by Python's zlib (raw deflate), the result well-formed for xmllint and equal to the XML
// the writer meant to store.
TEST(CatalogWriterTests, ObfuscatedTablesDecodeWithOpensslAndZlib)
{
    if (!HaveTools())
    {
        GTEST_SKIP() << "openssl, python3 or xmllint is not available";
    }
    using QVCatalogAuthoring::CCatalogWriter;
    QVTest::CTempDir dir;
    const QVCatalogAuthoring::SCatalogDescription description = QVCatalogAuthoring::SyntheticCatalog(40);
    // The same synthetic description later yields the expected XML for each table, so the stored
    // parts and the expected text come from one source.
    CCatalogWriter::Write(dir.Path() / "catalog.cab", description);
    Opc::COpc package(QVCore::CString::ToWideChar((dir.Path() / "catalog.cab").string()), nullptr, true,
                      false);

    // Each part name is paired with the XML the writer produces for that table, which is the text
    // its decoded payload must equal.
    const std::pair<const char16_t*, std::string> tables[] = {
        {u"deployment/patchDeployments.obf", CCatalogWriter::PatchDeploymentsXml(description)},
        {u"deployment/deployActions.obf", CCatalogWriter::DeployActionsXml(description)},
        {u"deployment/urls.obf", CCatalogWriter::UrlsXml(description)},
    };
    for (const auto& [partName, xml] : tables)
    {
        SCOPED_TRACE(QVCore::CString::ToMultiByte(partName));
        const Bytes encoded = package.GetPartBytes(partName, false);
        QVCore::IO::CReadOnlyRefMemoryStream stream(encoded.data(), encoded.size());
        // Reading the header advances the stream past it, so the stream's position afterwards is
        // where the encrypted payload starts.
        const auto header = QVSerialization::CBinaryHeader::Read(stream);
        const auto payload = dir.Path() / "payload.bin";
        const auto plain = dir.Path() / "plain.xml";
        // Everything after the header is written out for openssl; payload.bin and plain.xml are
        // reused and overwritten for each table.
        std::ofstream(payload, std::ios::binary)
            .write(reinterpret_cast<const char*>(encoded.data() + stream.GetPosition()),
                   static_cast<std::streamsize>(encoded.size() - stream.GetPosition()));
        // Header entries 102 and 103 are passed in hex as openssl's -K and -iv. The legacy
        // provider is loaded because OpenSSL 3 keeps DES there, and zlib's wbits of -15 reads raw
        // deflate with no zlib header or checksum.
        ASSERT_EQ(0, RunCommand("openssl enc -d -des-cbc -provider legacy -provider default -K " +
                                QVTest::Hex(header.Find(102)->GetValue()) + " -iv " +
                                QVTest::Hex(header.Find(103)->GetValue()) + " -in " + payload.string() +
                                " | python3 -c 'import sys,zlib; "
                                "sys.stdout.buffer.write(zlib.decompress(sys.stdin.buffer.read(), -15))' > " +
                                plain.string()));
        // --noout only parses the file, so status 0 means the decoded text is well-formed XML.
        EXPECT_EQ(0, RunCommand("xmllint --noout " + plain.string()));
        EXPECT_EQ(xml, ReadText(plain));
    }
}

} // namespace
