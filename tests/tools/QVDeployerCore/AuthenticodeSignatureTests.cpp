/*
 * Tests how Authenticode signatures of PE executables and cabinet files are judged, using sample
 * files and trust stores chosen through the QV_TRUSTED_ROOTS environment variable. Verdicts are
 * checked against expected reasons and, off Windows, against osslsigncode. Other tests cover
 * vendor subject and issuer lists, files that are not regular, and symbolic links. Mutated images
 * are read in memory through ReadAuthenticodeSignature, and cut-short heads go through
 * ParseSignedFile. The helpers find the PE certificate table from fixed header offsets and rebuild
 * it around an unchanged signature, so each mutation changes only the framing under test.
 */
#include "AuthenticodeSignature.h"
#include "QVCore/CString.h"
#include "QVCore/IO/CMemoryStream.h"
#include "QVWin32/CPEModule.h"
#include "QVWin32/CWin32Exception.h"
#include "QVWin32/PathText.h"
#include "SignedFileLayout.h"
#include "VendorRule.h"
#include "support/FileBytes.h"
#include "support/Raised.h"
#include "support/ScopedEnvironment.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <random>

using namespace QVDeployerCore;
namespace fs = std::filesystem;

namespace
{

// The folder of signed and unsigned samples and their CA files, taken from the QV_SIGNED_SAMPLES
// macro.
const fs::path kSamples = QV_SIGNED_SAMPLES;

// When no rule is given, a default-constructed VendorRule is used; the path is turned into the
// wide text JudgePatchFile takes.
Verdict Judge(const fs::path& path, const VendorRule& rule = {})
{
    return JudgePatchFile(QVCore::CString::ToWideChar(path.string()), rule);
}

// The exit status alone decides: 0 means osslsigncode verified the file against the given CA file,
// and all output is discarded. The attribute covers Windows builds, where the only call is
// compiled out.
[[maybe_unused]] bool OsslsigncodeAccepts(const fs::path& file, const fs::path& trusted)
{
    const std::string command =
        "osslsigncode verify -CAfile '" + trusted.string() + "' -in '" + file.string() + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Reads a signature straight from bytes, so mutated images need no file on disk.
AuthenticodeSignature ReadFromMemory(const std::vector<std::uint8_t>& bytes)
{
    QVCore::IO::CReadOnlyRefMemoryStream stream(bytes.data(), bytes.size());
    return ReadAuthenticodeSignature(stream);
}

// memcpy writes without an aligned store, in host byte order; offset + 4 must lie within bytes.
void PutU32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof(value));
}

// The read counterpart of PutU32, with the same bounds precondition.
std::uint32_t GetU32(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    std::uint32_t value;
    std::memcpy(&value, bytes.data() + offset, sizeof(value));
    return value;
}

// Offset of the certificate-table directory entry of a PE32+ image.
std::size_t SecurityEntryOffset(const std::vector<std::uint8_t>& image)
{
    // The value at 0x3C locates the PE signature. After it come 4 signature bytes, the 20-byte
    // COFF header, 112 bytes of PE32+ optional header fields, and four 8-byte data directories
    // before the certificate table's entry. The 112 fits only PE32+ images.
    return GetU32(image, 0x3C) + 4 + 20 + 112 + 4 * 8;
}

std::uint32_t RoundUpTo8(std::uint32_t value)
{
    // For example, 1446 becomes 1448, 1448 stays 1448, and 0 stays 0.
    return (value + 7) / 8 * 8;
}

// The length of the DER signature in the certificate table's first entry.
std::uint32_t SignatureDerLength(const std::vector<std::uint8_t>& image)
{
    // The directory entry holds the table's file offset; 8 more bytes skip the entry's length,
    // revision and type fields to reach the DER.
    const std::uint32_t der = GetU32(image, SecurityEntryOffset(image)) + 8;
    EXPECT_EQ(image.at(der), 0x30);
    EXPECT_EQ(image.at(der + 1), 0x82); // a two-byte length
    // The 4 counts the tag byte, the 0x82 byte and the two length bytes. For example, length bytes
    // 0x05 0x9A give 1434, so the result is 1438.
    return 4 + (std::uint32_t{image.at(der + 2)} << 8 | image.at(der + 3));
}

// An entry length that leaves room for padding in the table, whatever the signature's length: a
// zero byte after the signature inside the entry when the signature alone would end aligned.
std::uint32_t UnalignedEntryLength(const std::vector<std::uint8_t>& image)
{
    const std::uint32_t exact = 8 + SignatureDerLength(image);
    // For example, with a 1438-byte signature, exact is 1446 and already unaligned. A total of
    // 1448 would become 1449, so rounding the table up to 8 always leaves at least one padding
    // byte beyond the entry.
    return exact % 8 == 0 ? exact + 1 : exact;
}

// Rewrites the certificate table around the unchanged signature: the entry's length field and the
// table's size, zeros after the signature.
void Reframe(std::vector<std::uint8_t>& image, std::uint32_t entryLength, std::uint32_t tableSize)
{
    const std::size_t entry = SecurityEntryOffset(image);
    const std::uint32_t table = GetU32(image, entry);
    const std::uint32_t der = SignatureDerLength(image);
    // This first resize drops any old padding after the signature, so the second resize fills the
    // rest of the table with fresh zeros.
    image.resize(table + 8 + der);
    image.resize(table + tableSize);
    PutU32(image, table, entryLength);
    // The entry's length field sits at the table's start, and the table size in the directory
    // entry's second word.
    PutU32(image, entry + 4, tableSize);
}

} // namespace

TEST(AuthenticodeSignature, VerdictsUnderAllOsTrustedAgreeWithOsslsigncode)
{
    // The temporary folder holds the tampered and grown copies for this test only.
    QVTest::CTempDir temp;
    // One changed byte in a file of each format: inside the signed image, or in the cabinet
    // header's reserved field, which the digest leaves out.
    auto tamper = [&](const char* name, std::size_t offset, const char* output)
    {
        std::vector<std::uint8_t> bytes = QVTest::ReadFileBytes(kSamples / name);
        // XOR with 0x5A flips several bits of a single byte.
        bytes.at(offset) ^= 0x5A;
        const fs::path path = temp.Path() / output;
        QVTest::WriteFileBytes(path, bytes);
        return path;
    };
    const fs::path tamperedExe =
        tamper("a-signed.exe", fs::file_size(kSamples / "sample.exe") / 2, "tampered-a-signed.exe");
    const fs::path tamperedCab =
        tamper("a-signed.cab", fs::file_size(kSamples / "sample.cab") - 2, "tampered-a-signed.cab");
    // Offset 5 lies in the header's reserved bytes, which the digest skips. This file must be
    // refused for its reserved field, not for a digest mismatch.
    const fs::path reservedCab = tamper("a-signed.cab", 5, "reserved-a-signed.cab");
    // Bytes added to the certificate table after the signature entry, the table's size grown to
    // hold them: outside the signed digest, so the signature still verifies over the rest.
    auto grownTable = [&](const char* name, std::vector<std::uint8_t> extra)
    {
        // The base is always a-signed.exe; name only names the output file.
        std::vector<std::uint8_t> bytes = QVTest::ReadFileBytes(kSamples / "a-signed.exe");
        const std::size_t entry = SecurityEntryOffset(bytes);
        // Appending at the end works because the certificate table ends the sample file, so
        // growing its size field takes in the new bytes.
        PutU32(bytes, entry + 4, GetU32(bytes, entry + 4) + static_cast<std::uint32_t>(extra.size()));
        bytes.insert(bytes.end(), extra.begin(), extra.end());
        const fs::path path = temp.Path() / name;
        QVTest::WriteFileBytes(path, bytes);
        return path;
    };
    std::vector<std::uint8_t> random(4096);
    // The fixed seed makes the random tail the same on every run.
    std::mt19937 generator(22);
    std::generate(random.begin(), random.end(), [&] { return static_cast<std::uint8_t>(generator()); });
    std::vector<std::uint8_t> program =
        QVTest::ReadFileBytes(QVWin32::PathFromText(QVWin32::CPEModule().GetModuleFileNameW()));
    // The first 8192 bytes of this test program give a real PE header as trailing data.
    program.resize(8192);
    const std::vector<std::uint8_t> signedExe = QVTest::ReadFileBytes(kSamples / "a-signed.exe");
    const std::uint32_t table = GetU32(signedExe, SecurityEntryOffset(signedExe));
    // This copies the whole certificate table, from its offset to the file's end, so appending it
    // forms a second, well-formed entry.
    const std::vector<std::uint8_t> secondEntry(signedExe.begin() + table, signedExe.end());
    const fs::path tableRandom = grownTable("table-random.exe", random);
    const fs::path tableProgram = grownTable("table-program.exe", program);
    // 16 MiB of zeros checks that even zero bytes after the entry are refused, and that a large
    // table is handled.
    const fs::path tableZeros = grownTable("table-zeros.exe", std::vector<std::uint8_t>(16 * 1024 * 1024));
    const fs::path tableTwoEntries = grownTable("table-two-entries.exe", secondEntry);

    const struct
    {
        fs::path file;
        const char* trusted;
        bool acceptable;
        const char* reason;
    } cases[] = {
        {kSamples / "a-signed.exe", "ca-a.pem", true, "signed by 'O=QV Test,CN=QV Test Vendor a"},
        {kSamples / "a-sha1.exe", "ca-a.pem", true, "signed by"},
        {kSamples / "a-signed.cab", "ca-a.pem", true, "signed by"},
        {kSamples / "a-signed.msu", "ca-a.pem", true, "signed by"},
        {kSamples / "i-signed.exe", "ca-a.pem", true, "signed by 'O=QV Test,CN=QV Test Vendor i"},
        {kSamples / "i-signed.exe", "ca-b.pem", false, "does not chain to a trusted root"},
        {kSamples / "b-signed.exe", "ca-b.pem", true, "signed by 'O=QV Test,CN=QV Test Vendor b"},
        {kSamples / "b-signed.exe", "ca-a.pem", false, "does not chain to a trusted root"},
        {kSamples / "b-signed.cab", "ca-a.pem", false, "does not chain to a trusted root"},
        {kSamples / "sample.exe", "ca-a.pem", false, "unsigned"},
        {kSamples / "sample.cab", "ca-a.pem", false, "unsigned"},
        {tamperedExe, "ca-a.pem", false, "file digest does not match"},
        {tamperedCab, "ca-a.pem", false, "file digest does not match"},
        {kSamples / "sample.c", "ca-a.pem", false, "not a portable executable or cabinet file"},
        {reservedCab, "ca-a.pem", false, "cabinet header's reserved field is not zero"},
        {tableRandom, "ca-a.pem", false, "certificate table holds data after its signature entry"},
        {tableProgram, "ca-a.pem", false, "certificate table holds data after its signature entry"},
        {tableZeros, "ca-a.pem", false, "certificate table holds data after its signature entry"},
        {tableTwoEntries, "ca-a.pem", false, "certificate table holds data after its signature entry"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file.filename().string() + " trusting " + c.trusted);
        // The trust store is set for this case only and restored when the iteration ends.
        QVTest::CScopedEnvironment roots("QV_TRUSTED_ROOTS", (kSamples / c.trusted).string());
        const Verdict verdict = Judge(c.file);
        EXPECT_EQ(verdict.acceptable, c.acceptable);
        // Reasons are matched as substrings, so a case may name just the start of a reason.
        EXPECT_NE(verdict.reason.find(c.reason), std::string::npos) << verdict.reason;
#ifndef _WIN32
        // The reference tool is a program of the build machine, which a Windows program cannot run.
        EXPECT_EQ(OsslsigncodeAccepts(c.file, kSamples / c.trusted), c.acceptable);
#endif
    }
}

// A subject or issuer entry matches the full distinguished name in either order and in slash form,
// or the common name alone. Matching is case-sensitive, and a partial name with a "CN=" prefix
// does not match.
TEST(AuthenticodeSignature, SpecificListMatchesSubjectAndIssuerByDistinguishedNameOrCommonName)
{
    QVTest::CScopedEnvironment roots("QV_TRUSTED_ROOTS", (kSamples / "ca-a.pem").string());
    const struct
    {
        std::vector<std::u16string> subjects;
        std::vector<std::u16string> issuers;
        bool acceptable;
        const char* reason;
    } cases[] = {
        {{u"Other Vendor", u"QV Test Vendor a"}, {}, true, "signed by"},
        {{u"O=QV Test,CN=QV Test Vendor a"}, {u"QV Test Root a"}, true, "signed by"},
        {{}, {u"O=QV Test,CN=QV Test Root a"}, true, "signed by"},
        {{u"CN=QV Test Vendor a, O=QV Test"}, {u"/CN=QV Test Root a/O=QV Test"}, true, "signed by"},
        {{u"CN=QV Test Vendor a"}, {}, false, "is not among the vendor's subjects"},
        {{u"CN=QV Test Vendor a, O=QV Test"},
         {u"CN=QV Test Root a, O=Other"},
         false,
         "is not among the vendor's issuers"},
        {{u"QV Test Vendor b"}, {}, false, "is not among the vendor's subjects"},
        {{u"qv test vendor a"}, {}, false, "is not among the vendor's subjects"},
        {{u"QV Test Vendor a"}, {u"QV Test Root b"}, false, "is not among the vendor's issuers"},
    };
    for (const auto& c : cases)
    {
        // The same signed file is judged under each list against the ca-a trust store.
        VendorRule rule{VendorRule::SpecificList, c.subjects, c.issuers};
        const Verdict verdict = Judge(kSamples / "a-signed.exe", rule);
        EXPECT_EQ(verdict.acceptable, c.acceptable) << verdict.reason;
        EXPECT_NE(verdict.reason.find(c.reason), std::string::npos) << verdict.reason;
    }

    // The list does not rescue a signer whose chain fails.
    VendorRule listed{VendorRule::SpecificList, {u"QV Test Vendor b"}, {}};
    // b-signed.exe does not chain to ca-a, so listing its subject still gives no acceptance.
    EXPECT_FALSE(Judge(kSamples / "b-signed.exe", listed).acceptable);
    // A rule kind cast from the number 7 must not be accepted.
    EXPECT_FALSE(
        Judge(kSamples / "a-signed.exe", VendorRule{static_cast<VendorRule::ERule>(7), {}, {}}).acceptable);
}

// A FIFO, folder or device is refused at once; a file that cannot be opened is an error, not a verdict
// on its signature.
TEST(AuthenticodeSignature, OnlyRegularFilesAreJudged)
{
    QVTest::CTempDir temp;
#ifndef _WIN32
    const fs::path fifo = temp.Path() / "patch.exe";
    // A FIFO named like a patch file; opening it for reading would block until a writer appears.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Judging runs on another thread so that a blocking open shows up as a timeout instead of
    // hanging the test.
    auto judged = std::async(std::launch::async, [&] { return Judge(fifo); });
    if (judged.wait_for(std::chrono::seconds(20)) == std::future_status::timeout)
    {
        // Let the blocked open go: a writer that closes at once gives the reader an empty file.
        const int writer = ::open(fifo.c_str(), O_WRONLY);
        ::close(writer);
        judged.wait();
        FAIL() << "judging a FIFO waited for a writer";
    }
    const Verdict verdict = judged.get();
    EXPECT_FALSE(verdict.acceptable);
    EXPECT_EQ(verdict.reason, "not a regular file");
#endif

    // A folder is refused by the same check as the FIFO.
    EXPECT_EQ(Judge(temp.Path()).reason, "not a regular file");
#ifdef _WIN32
    // Both spellings of the Windows null device must be caught as devices.
    EXPECT_EQ(Judge("NUL").reason, "not a regular file");
    EXPECT_EQ(Judge("\\\\.\\NUL").reason, "not a regular file");
#else
    EXPECT_EQ(Judge("/dev/null").reason, "not a regular file");
#endif

    // A missing file raises a Win32 error rather than giving a Verdict.
    const auto missing =
        QVTest::Raised<QVWin32::CWin32Exception>([&] { Judge(temp.Path() / "missing.exe"); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->GetCode(), 2u);
}

// A link, or a chain of links, to a signed file is judged as that file; a link to a folder or to
// nothing is refused as its target is.
TEST(AuthenticodeSignature, LinksAreJudgedAsTheirTargets)
{
#ifdef _WIN32
    GTEST_SKIP() << "making a symbolic link needs a privilege on Windows, and Wine does not make them";
#endif
    QVTest::CScopedEnvironment roots("QV_TRUSTED_ROOTS", (kSamples / "ca-a.pem").string());
    QVTest::CTempDir temp;
    const fs::path link = temp.Path() / "link.exe";
    const fs::path chain = temp.Path() / "chain.exe";
    // link points at the signed sample and chain at link, so the second path goes through two
    // links.
    fs::create_symlink(kSamples / "a-signed.exe", link);
    fs::create_symlink(link, chain);
    for (const fs::path& path : {link, chain})
    {
        const Verdict verdict = Judge(path);
        EXPECT_TRUE(verdict.acceptable) << path << ": " << verdict.reason;
    }
    const fs::path toFolder = temp.Path() / "folder.exe";
    fs::create_symlink(temp.Path(), toFolder);
    // A link to a folder gets the same reason as the folder itself.
    EXPECT_EQ(Judge(toFolder).reason, "not a regular file");
    const fs::path dangling = temp.Path() / "dangling.exe";
    fs::create_symlink(temp.Path() / "missing.exe", dangling);
    // A dangling link raises the same error as a missing file.
    const auto missing = QVTest::Raised<QVWin32::CWin32Exception>([&] { Judge(dangling); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->GetCode(), 2u);
}

TEST(AuthenticodeSignature, HostileFilesAreRefusedWithAReason)
{
    const std::vector<std::uint8_t> exe = QVTest::ReadFileBytes(kSamples / "a-signed.exe");
    const std::vector<std::uint8_t> cab = QVTest::ReadFileBytes(kSamples / "a-signed.cab");
    const std::size_t entry = SecurityEntryOffset(exe);
    const std::uint32_t tableOffset = GetU32(exe, entry);
    // In the cabinet the signature's offset is read at 44 and its length at 48; the cabinet cases
    // receive this offset as their third argument.
    const std::uint32_t cabSignature = GetU32(cab, 44);
    {
        // The entry may stop at the signature or carry some of its zero padding; the table is padded.
        std::vector<std::uint8_t> exact = exe;
        // The entry length is unaligned and the table is padded to 8, which is a valid framing
        // that must still read as intact.
        Reframe(exact, UnalignedEntryLength(exe), RoundUpTo8(UnalignedEntryLength(exe)));
        EXPECT_TRUE(ReadFromMemory(exact).intact) << ReadFromMemory(exact).failure;
    }
    // Both unmutated samples must read as intact, so each refusal below comes from its own
    // mutation.
    ASSERT_TRUE(ReadFromMemory(exe).intact);
    ASSERT_TRUE(ReadFromMemory(cab).intact);

    using TMutation = void (*)(std::vector<std::uint8_t>&, std::size_t, std::uint32_t);
    const struct
    {
        const char* name;
        bool cabinet;
        TMutation mutate;
        const char* reason;
    } cases[] = {
        {"empty file", false, [](auto& b, auto, auto) { b.clear(); }, "not a portable executable or cabinet"},
        {"DOS header only", false, [](auto& b, auto, auto) { b.resize(0x3E); }, "no DOS header"},
        {"new header beyond the file", false, [](auto& b, auto, auto) { PutU32(b, 0x3C, 0xFFFFFFF0u); },
         "no PE signature"},
        {"cut inside the COFF header", false, [](auto& b, auto, auto) { b.resize(GetU32(b, 0x3C) + 4 + 10); },
         "truncated PE header"},
        {"cut inside the optional header", false, [](auto& b, auto e, auto) { b.resize(e - 40); },
         "no certificate table directory"},
        {"table beyond the file", false, [](auto& b, auto e, auto t) { PutU32(b, e, t + 8); },
         "beyond the end of the file"},
        {"huge table size", false, [](auto& b, auto e, auto) { PutU32(b, e + 4, 0xFFFFFFFFu); },
         "beyond the end of the file"},
        {"table inside the headers", false,
         [](auto& b, auto, auto)
         {
             // Eight extra bytes are appended, the table is moved to offset 16, and its size is
             // set to reach the file's end exactly. Only the overlap with the headers is wrong.
             b.resize(b.size() + 8);
             PutU32(b, SecurityEntryOffset(b), 16);
             PutU32(b, SecurityEntryOffset(b) + 4, static_cast<std::uint32_t>(b.size() - 16));
         },
         "overlaps the headers"},
        {"entry longer than the table", false, [](auto& b, auto, auto t) { PutU32(b, t, 0x7FFFFFFFu); },
         "malformed certificate table entry"},
        {"entry of another type", false, [](auto& b, auto, auto t) { b[t + 6] = 1; }, "not a PKCS #7"},
        {"signature bytes zeroed", false,
         [](auto& b, auto, auto t) { std::fill(b.begin() + t + 8, b.end(), std::uint8_t{0}); },
         "not a PKCS #7"},
        {"nested garbage in the signature", false,
         [](auto& b, auto, auto t)
         {
             // An endless chain of indefinite-length constructed headers.
             for (std::size_t i = t + 8; i + 1 < b.size(); i += 2)
             {
                 // Each pair opens another indefinite-length SEQUENCE, so the reader must stop at
                 // some depth instead of recursing to the end.
                 b[i] = 0x30;
                 b[i + 1] = 0x80;
             }
         },
         "not a PKCS #7"},
        {"signer's signature broken", false, [](auto& b, auto, auto) { b[b.size() - 40] ^= 0xFF; },
         "signer's signature does not verify"},
        {"listed digest algorithm unknown", false,
         [](auto& b, auto, auto t)
         {
             // The first SHA-256 identifier is in the SignedData's list of digest algorithms (the
             // indirect data's own digest stays readable); 2.16.840.1.101.3.4.2.127 names nothing.
             const std::uint8_t sha256[] = {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};
             // The search starts at the table, so the first match is the one in the SignedData,
             // not the one in the image.
             auto first = std::search(b.begin() + t, b.end(), std::begin(sha256), std::end(sha256));
             ASSERT_NE(first, b.end());
             // Index 10 is the last of the identifier's 11 bytes.
             first[10] = 0x7F;
         },
         "signer's signature does not verify"},
        {"data inside the entry after the signature", false,
         [](auto& b, auto, auto)
         {
             // At least 16 zero bytes follow the signature inside the entry. For example, 8 + 1438
             // + 16 = 1462, rounded to 1464, with the table the same size.
             const std::uint32_t length = RoundUpTo8(8 + SignatureDerLength(b) + 16);
             Reframe(b, length, length);
         },
         "data follows the signature"},
        {"table padding not zero", false,
         [](auto& b, auto, auto)
         {
             Reframe(b, UnalignedEntryLength(b), RoundUpTo8(UnalignedEntryLength(b)));
             // UnalignedEntryLength guarantees at least one padding byte, so the last byte is
             // padding, not signature.
             b.back() = 1;
         },
         "certificate table: padding after the signature is not zero"},
        {"table not padded", false,
         [](auto& b, auto, auto) { Reframe(b, UnalignedEntryLength(b), UnalignedEntryLength(b)); },
         "certificate table is not padded to 8 bytes"},
        {"second entry in the table", false,
         [](auto& b, auto e, auto t)
         {
             const std::vector<std::uint8_t> entry(b.begin() + t, b.end());
             b.insert(b.end(), entry.begin(), entry.end());
             // The table size grows to cover both entries, so only the second entry's presence is
             // wrong.
             PutU32(b, e + 4, static_cast<std::uint32_t>(b.size() - t));
         },
         "certificate table holds data after its signature entry"},
        {"cabinet reserved field set", true, [](auto& b, auto, auto) { b[7] = 0x80; },
         "reserved field is not zero"},
        {"cabinet data after the signature", true,
         [](auto& b, auto, auto)
         {
             b.resize(b.size() + 16);
             // The length at 48 grows by 16 to match the 16 bytes added, so the signature no
             // longer ends the file.
             PutU32(b, 48, GetU32(b, 48) + 16);
         },
         "data follows the signature"},
        {"cabinet signature beyond the file", true, [](auto& b, auto, auto s) { PutU32(b, 44, s + 1); },
         "does not end the file"},
        {"cabinet huge signature length", true, [](auto& b, auto, auto) { PutU32(b, 48, 0xFFFFFFFFu); },
         "does not end the file"},
        {"cabinet folder count too large", true, [](auto& b, auto, auto) { b[26] = 0xFF, b[27] = 0xFF; },
         "folder table"},
        {"cabinet without reserve", true, [](auto& b, auto, auto) { b[30] &= ~4; }, "unsigned"},
        {"cabinet cut in its header", true, [](auto& b, auto, auto) { b.resize(50); }, "unsigned"},
        {"cabinet cut before its flags", true, [](auto& b, auto, auto) { b.resize(20); },
         "truncated cabinet header"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes = c.cabinet ? cab : exe;
        // PE mutations get the directory entry and table offsets; cabinet mutations get 0 and the
        // signature offset.
        c.mutate(bytes, c.cabinet ? 0 : entry, c.cabinet ? cabSignature : tableOffset);
        const AuthenticodeSignature signature = ReadFromMemory(bytes);
        EXPECT_FALSE(signature.intact);
        EXPECT_FALSE(signature.failure.empty());
        EXPECT_NE(signature.failure.find(c.reason), std::string::npos) << signature.failure;
    }
}

// Every head cut short of what the parsers read is refused with a reason, never read past.
TEST(AuthenticodeSignature, LayoutsOfHeadsCutShortAreRefused)
{
    for (const char* sample : {"a-signed.exe", "a-signed.cab"})
    {
        SCOPED_TRACE(sample);
        const std::vector<std::uint8_t> bytes = QVTest::ReadFileBytes(kSamples / sample);
        ASSERT_TRUE(ParseSignedFile(bytes, bytes.size()).failure.empty());
        // PE heads are cut short of the end of the certificate directory entry, and cabinet heads
        // short of 60 bytes.
        const std::size_t read =
            std::string_view(sample).ends_with(".exe") ? SecurityEntryOffset(bytes) + 8 : 60;
        for (std::size_t length = 0; length < read; ++length)
        {
            // A copy of exactly the head's size, so that a read past it is seen by the sanitizer.
            const std::vector<std::uint8_t> head(bytes.begin(),
                                                 bytes.begin() + static_cast<std::ptrdiff_t>(length));
            EXPECT_FALSE(ParseSignedFile(head, bytes.size()).failure.empty()) << length << " bytes";
        }
    }
}
