/*
 * Tests CZipArchive against real files in a per-test temporary directory. Archives it writes are
 * checked with unzip, zipinfo and Python's zipfile, and archives those tools write are read back
 * through GetEntry. The fixture points TMPDIR at an empty scratch folder, so tests can check where
 * pending entries are staged and that nothing is left behind. Byte-level tests build a small
 * Python archive, damage single header fields at fixed offsets, and expect "Invalid ZIP archive"
 * on open or "Invalid ZIP entry" on read. Across the tests, nothing reaches the archive file
 * before Commit.
 */
#include "QVCore/CArgumentException.h"
#include "QVCore/CExceptions.h"
#include "QVCore/CString.h"
#include "QVCore/IO/CMemoryStream.h"
#include "QVCore/IO/Compression/CZipArchive.h"
#include "QVCore/IO/Compression/Crc32.h"
#include "QVWin32/CWin32Exception.h"
#include "support/CMemoryTraceListener.h"
#include "support/Shell.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace QVCore;
using namespace QVCore::IO;
using namespace QVCore::IO::Compression;
namespace fs = std::filesystem;

namespace
{

using Bytes = std::vector<std::uint8_t>;

// Converts a path to the UTF-16 form that the CZipArchive constructor and ZipFileSource take, by
// way of CString::ToWideChar on the narrow path string.
std::u16string Wide(const fs::path& path)
{
    return CString::ToWideChar(path.string());
}

// Reads the whole file in binary mode; a file that cannot be opened yields an empty vector rather
// than an error.
Bytes FileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is destroyed at the end of the statement, so the bytes are flushed and
// closed before the caller opens the file again.
void WriteFile(const fs::path& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Copies the characters without any terminator, so Text("hello") is exactly five bytes.
Bytes Text(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

using QVTest::Shell;

// Runs a Python 3 program (passed through a file, so no quoting gets in the way).
int Python(const fs::path& dir, const std::string& program, std::string* output = nullptr)
{
    // Every call writes to the same script.py, so each program replaces the last one; the scripts
    // chdir to their own folder, which lets them use bare file names.
    const fs::path script = dir / "script.py";
    std::ofstream(script) << program;
    // Returns Shell's exit status, so 0 means the script's asserts all passed; stdout goes to
    // output when one is given.
    return Shell("python3 '" + script.string() + "'", output);
}

// Looks the entry up and reads its stream to the end; a missing entry records a test failure and
// returns an empty vector.
Bytes ReadEntry(CZipArchive& archive, const char16_t* name)
{
    auto entry = archive.GetEntry(name);
    EXPECT_TRUE(entry.has_value()) << CString::ToMultiByte(name);
    if (!entry)
    {
        return {};
    }
    // One byte beyond the recorded size: a stream that yields more than uncompressedSize returns a
    // longer vector and fails the caller's comparison instead of being cut to the expected length.
    Bytes out(entry->uncompressedSize + 1);
    out.resize(entry->stream->GreedyRead(out.data(), out.size()));
    return out;
}

// Returns the message of a CInvalidOperationException raised by the lookup or the read, or "no
// error" if the entry reads through; any other exception type propagates into the test.
std::string InvalidEntryMessage(CZipArchive& archive, const char16_t* name)
{
    try
    {
        ReadEntry(archive, name);
    }
    catch (const CInvalidOperationException& e)
    {
        return CString::ToMultiByte(e.GetMessage());
    }
    return "no error";
}

// Repeats an 18-character markup line, so the data compresses well but is not uniform across the
// buffer.
Bytes Sample(std::size_t size)
{
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i)
    {
        // Each 1000-byte block shifts every character by 0, 1 or 2 in turn; for i = 2500, i % 18 =
        // 16 selects '>' and (2500 / 1000) % 3 = 2 turns it into '@'.
        out[i] = static_cast<std::uint8_t>("<a b=\"c\">text</a>\n"[i % 18] + (i / 1000) % 3);
    }
    return out;
}

class CZipArchiveTest : public ::testing::Test
{
protected:
    // Saves TMPDIR before overriding it, so that TearDown can put back exactly what was there.
    void SetUp() override
    {
        const char* old = std::getenv("TMPDIR");
        oldTmp_ = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        // The staging files of pending entries are created under TMPDIR, so pointing it at this
        // empty folder lets tests count them and check that none has a name.
        fs::create_directory(scratch());
        ::setenv("TMPDIR", scratch().c_str(), 1);
    }
    // Restores or unsets TMPDIR, so later tests see the environment as it was before this one.
    void TearDown() override
    {
        if (oldTmp_)
        {
            ::setenv("TMPDIR", oldTmp_->c_str(), 1);
        }
        else
        {
            ::unsetenv("TMPDIR");
        }
    }
    fs::path scratch() const { return dir.Path() / "scratch"; }
    fs::path Path(const std::string& name) const { return dir.Path() / name; }

    QVTest::CTempDir dir;

private:
    // nullopt when TMPDIR was unset, in which case TearDown removes the variable instead of
    // setting it to an empty value.
    std::optional<std::string> oldTmp_;
};

// Mixes stored and deflated entries, an empty one and a non-ASCII name, then has three external
// tools check the result.
TEST_F(CZipArchiveTest, WrittenArchiveIsOrderedAndAcceptedByOtherTools)
{
    const fs::path path = Path("new.zip");
    const Bytes big = Sample(100000);
    {
        CZipArchive archive(Wide(path).c_str(), ZipArchiveMode::Create);
        // Entries are added out of order to show that the archive, not the order of calls, decides
        // the order in which they are written.
        archive.AddEntry(u"b", big.data(), big.size(), true);
        archive.AddEntry(u"A", big.data(), 1000, false);
        archive.AddEntry(u"c", nullptr, 0, true);
        archive.AddEntry(u"_rels/.rels", big.data(), 10, true);
        archive.AddEntry(u"d\u00e9j\u00e0/\u540d\u524d.xml", big.data(), 500, true);
        // Entries live only in temporary files without a name until the archive is written.
        EXPECT_TRUE(fs::is_empty(scratch()));
        // Create has already emptied the file, and no byte is written to it before Commit.
        EXPECT_EQ(0u, fs::file_size(path));
        // The expected order is that of the names with a-z upper-cased: '_' (0x5F) sorts after
        // 'Z', so "_rels/.rels" comes last.
        const std::vector<std::u16string> names{u"A", u"b", u"c", u"d\u00e9j\u00e0/\u540d\u524d.xml",
                                                u"_rels/.rels"};
        EXPECT_EQ(names, archive.GetEntryNames());
        archive.Commit();
        // Once committed, the archive refuses further queries.
        EXPECT_THROW(archive.GetEntryNames(), CInvalidOperationException);
    }
    WriteFile(Path("big.bin"), big);
    std::string output;
    // unzip -t decompresses every entry and checks its CRC; a nonzero status fails the test with
    // the tool's output.
    EXPECT_EQ(0, Shell("unzip -t '" + path.string() + "'", &output)) << output;
    EXPECT_EQ(0, Shell("zipinfo '" + path.string() + "'", &output)) << output;
    // Flag bits of 0 mean no data descriptors and no UTF-8 flag; zipfile then decodes names as
    // cp437, so the script re-encodes them to recover the UTF-8 bytes. Sorted header offsets show
    // that the local headers follow the central directory's order.
    EXPECT_EQ(0, Python(dir.Path(), R"(
import os, zipfile
os.chdir(os.path.dirname(os.path.abspath(__file__)))
z = zipfile.ZipFile('new.zip')
assert z.testzip() is None
infos = z.infolist()
assert all(i.flag_bits == 0 for i in infos), [i.flag_bits for i in infos]
names = [i.filename.encode('cp437').decode('utf-8') for i in infos]
assert names == ['A', 'b', 'c', 'd\u00e9j\u00e0/\u540d\u524d.xml', '_rels/.rels'], names
assert [i.compress_type for i in infos] == [0, 8, 8, 8, 8], [i.compress_type for i in infos]
offsets = [i.header_offset for i in infos]
assert offsets == sorted(offsets), offsets
assert infos[0].compress_size == infos[0].file_size == 1000
assert z.read('b') == open('big.bin', 'rb').read()
)",
                        &output))
        << output;

    CZipArchive archive(Wide(path).c_str(), ZipArchiveMode::Read);
    // Lookup ignores ASCII case: "B" finds the entry written as "b", and "a" finds "A".
    EXPECT_EQ(big, ReadEntry(archive, u"B"));
    EXPECT_EQ(Bytes(big.begin(), big.begin() + 1000), ReadEntry(archive, u"a"));
    EXPECT_TRUE(ReadEntry(archive, u"c").empty());
    // Non-ASCII names come back as they went in; only a-z fold.
    EXPECT_EQ(Bytes(big.begin(), big.begin() + 500), ReadEntry(archive, u"D\u00e9J\u00e0/\u540d\u524d.XML"));
    // Upper-case É is a different name from é, since only a-z fold.
    EXPECT_FALSE(archive.GetEntry(u"d\u00c9j\u00e0/\u540d\u524d.xml").has_value());
}

TEST_F(CZipArchiveTest, ReadsArchivesOfZipAndPython)
{
    const Bytes text = Sample(70000);
    WriteFile(Path("text.xml"), text);
    WriteFile(Path("small.txt"), Text("hello"));
    std::string output;
    // Info-ZIP: one stored and one deflated archive, the latter with a comment.
    ASSERT_EQ(0,
              Shell("cd '" + dir.Path().string() + "' && zip -q -0 stored.zip text.xml small.txt && echo " +
                        "'made by zip' | zip -q -9 -z deflated.zip text.xml small.txt",
                    &output))
        << output;
    // zipfile writes a 300-byte archive comment and a non-ASCII name, which needs the UTF-8 flag,
    // so the reader must handle a trailing comment and flagged names.
    ASSERT_EQ(0, Python(dir.Path(), R"(
import os, zipfile
os.chdir(os.path.dirname(os.path.abspath(__file__)))
for name, method in (('py-stored.zip', zipfile.ZIP_STORED), ('py-deflated.zip', zipfile.ZIP_DEFLATED)):
    with zipfile.ZipFile(name, 'w', method) as z:
        z.comment = b'x' * 300
        z.write('text.xml')
        z.write('small.txt')
        z.writestr('\u00fcber/\u00e9t\u00e9.txt', 'caf\u00e9')
)",
                        &output))
        << output;
    // The four archives hold the same files in both storage methods, from two different writers.
    for (const char* name : {"stored.zip", "deflated.zip", "py-stored.zip", "py-deflated.zip"})
    {
        CZipArchive archive(Wide(Path(name)).c_str(), ZipArchiveMode::Read);
        EXPECT_EQ(text, ReadEntry(archive, u"TEXT.xml")) << name;
        EXPECT_EQ(Text("hello"), ReadEntry(archive, u"small.txt")) << name;
        auto entry = archive.GetEntry(u"text.xml");
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(70000u, entry->uncompressedSize);
        // Compressed size equals 70000 exactly for the two stored archives and differs from it for
        // the deflated ones; "stored.zip" is the only name here that begins with 's'.
        EXPECT_EQ(name[0] == 's' || std::string(name) == "py-stored.zip", entry->compressedSize == 70000u)
            << name;
    }
    CZipArchive python(Wide(Path("py-deflated.zip")).c_str(), ZipArchiveMode::Read);
    // The expected bytes are the UTF-8 encoding Python wrote for the text.
    EXPECT_EQ(Text("caf\xc3\xa9"), ReadEntry(python, u"\u00fcber/\u00e9t\u00e9.txt"));
}

TEST_F(CZipArchiveTest, UpdateKeepsCommentAndRawBytesOfUntouchedEntries)
{
    std::string output;
    // The raw helper finds each entry's data after the 30-byte fixed local header plus the name
    // and extra lengths stored at offsets 26 and 28, and pickles it so the later script can
    // compare the bytes after the update.
    ASSERT_EQ(0, Python(dir.Path(), R"(
import os, zipfile
os.chdir(os.path.dirname(os.path.abspath(__file__)))
with zipfile.ZipFile('update.zip', 'w', zipfile.ZIP_DEFLATED, compresslevel=1) as z:
    z.comment = b'catalog comment ' * 20
    z.writestr('keep.xml', '<keep>' + 'k' * 5000 + '</keep>')
    z.writestr('drop.xml', 'gone')
    z.writestr('stored.bin', b'\x00\x01\x02' * 100, compress_type=zipfile.ZIP_STORED)
def raw(name):
    with zipfile.ZipFile(name) as z:
        data = open(name, 'rb').read()
        out = {}
        for i in z.infolist():
            start = i.header_offset + 30 + int.from_bytes(data[i.header_offset+26:i.header_offset+28], 'little') \
                + int.from_bytes(data[i.header_offset+28:i.header_offset+30], 'little')
            out[i.filename] = data[start:start + i.compress_size]
        return out
import pickle
pickle.dump(raw('update.zip'), open('before.pickle', 'wb'))
)",
                        &output))
        << output;
    const Bytes added = Sample(3000);
    {
        CZipArchive archive(Wide(Path("update.zip")).c_str(), ZipArchiveMode::Update);
        // Deleting by a differently cased name removes "drop.xml".
        archive.DeleteEntry(u"DROP.xml");
        archive.AddEntry(u"added.xml", added.data(), added.size(), true);
        // In Update mode the untouched entries are readable from the open file before Commit.
        EXPECT_EQ(Text("<keep>" + std::string(5000, 'k') + "</keep>"), ReadEntry(archive, u"keep.xml"));
        archive.Commit();
    }
    EXPECT_EQ(0, Shell("unzip -t '" + Path("update.zip").string() + "'", &output)) << output;
    // The update must keep the comment, drop the deleted entry, sort the names, and copy the kept
    // entries' compressed bytes unchanged rather than inflating and recompressing them.
    EXPECT_EQ(0, Python(dir.Path(), R"(
import os, pickle, zipfile
os.chdir(os.path.dirname(os.path.abspath(__file__)))
before = pickle.load(open('before.pickle', 'rb'))
with zipfile.ZipFile('update.zip') as z:
    assert z.testzip() is None
    assert z.comment == b'catalog comment ' * 20, z.comment
    assert z.namelist() == ['added.xml', 'keep.xml', 'stored.bin'], z.namelist()
    data = open('update.zip', 'rb').read()
    for i in z.infolist():
        if i.filename in before:
            start = i.header_offset + 30 + len(i.filename.encode()) \
                + int.from_bytes(data[i.header_offset+28:i.header_offset+30], 'little')
            assert data[start:start + i.compress_size] == before[i.filename], i.filename
)",
                        &output))
        << output;
    CZipArchive archive(Wide(Path("update.zip")).c_str(), ZipArchiveMode::Read);
    EXPECT_EQ(added, ReadEntry(archive, u"added.xml"));
}

// Entry names are unique without regard to ASCII case, and every name-taking method rejects null
// and empty names.
TEST_F(CZipArchiveTest, NamesAreCheckedAndMatchedWithoutCase)
{
    const fs::path path = Path("names.zip");
    CZipArchive archive(Wide(path).c_str(), ZipArchiveMode::Create);
    const Bytes data = Text("readme");
    archive.AddEntry(u"docs/readme.txt", data.data(), data.size(), false);
    try
    {
        archive.AddEntry(u"DOCS/README.TXT", data.data(), data.size(), true);
        FAIL() << "case twin added";
    }
    catch (const CArgumentException& e)
    {
        // The duplicate is rejected even though it would have been compressed differently, and the
        // stored entry stays as it was.
        EXPECT_EQ(u"'Entry 'DOCS/README.TXT' already exists': parameter name: 'entryName'", e.GetMessage());
    }
    EXPECT_EQ(data, ReadEntry(archive, u"DOCS/README.TXT"));
    // Lookup needs the whole name; a prefix does not match.
    EXPECT_FALSE(archive.GetEntry(u"docs/readme").has_value());
    try
    {
        archive.DeleteEntry(u"missing");
        FAIL() << "deleted a missing entry";
    }
    catch (const CArgumentException& e)
    {
        EXPECT_EQ(u"'Cannot delete non-existent entry 'missing'': parameter name: 'entryName'",
                  e.GetMessage());
    }
    // The unary '+' turns each captureless lambda into a plain function pointer, so the braced
    // list has a single element type to iterate over.
    for (auto operation : {+[](CZipArchive&a, const char16_t*n) { a.AddEntry(n, "x", 1, false); },
                           +[](CZipArchive&a, const char16_t*n) { a.DeleteEntry(n); },
                           +[](CZipArchive&a, const char16_t*n)
                           {
                               a.GetEntry(n);
                           }})
    {
        // Null is reported as CArgumentNullException and empty as CArgumentException, by add,
        // delete and lookup alike.
        EXPECT_THROW(operation(archive, nullptr), CArgumentNullException);
        EXPECT_THROW(operation(archive, u""), CArgumentException);
    }
    // Differently cased from both spellings used above, and it still removes the one entry.
    archive.DeleteEntry(u"Docs/Readme.txt");
    EXPECT_TRUE(archive.GetEntryNames().empty());
}

// Read mode rejects add and delete with CInvalidOperationException, and Commit leaves the file
// byte for byte as it was.
TEST_F(CZipArchiveTest, ReadModeNeverWrites)
{
    const fs::path path = Path("readonly.zip");
    {
        CZipArchive archive(Wide(path).c_str(), ZipArchiveMode::Create);
        archive.AddEntry(u"one", "1", 1, false);
        archive.Commit();
    }
    const Bytes before = FileBytes(path);
    {
        CZipArchive archive(Wide(path).c_str(), ZipArchiveMode::Read);
        for (auto operation : {+[](CZipArchive& a) { a.AddEntry(u"two", "2", 1, false); },
                               +[](CZipArchive& a)
                               {
                                   a.DeleteEntry(u"one");
                               }})
        {
            try
            {
                operation(archive);
                ADD_FAILURE() << "read-only archive modified";
            }
            catch (const CInvalidOperationException& e)
            {
                EXPECT_EQ(u"Cannot modify read-only archive", e.GetMessage());
            }
        }
        // Commit in Read mode does not throw and has nothing to write.
        archive.Commit();
    }
    EXPECT_EQ(before, FileBytes(path));
}

// Dropping an archive without Commit leaves the file as it stood after opening: empty for Create
// and untouched for Update, with no staging file left behind.
TEST_F(CZipArchiveTest, UncommittedArchiveLeavesTheFileAsItWas)
{
    const fs::path path = Path("uncommitted.zip");
    WriteFile(path, Text("previous contents"));
    {
        CZipArchive archive(Wide(path).c_str(), ZipArchiveMode::Create);
        // Create discards what was there at once.
        EXPECT_EQ(0u, fs::file_size(path));
        archive.AddEntry(u"entry", "data", 4, true);
    }
    // The added entry never reached the file: Create truncated it, and nothing was written when
    // the archive was destroyed.
    EXPECT_EQ(0u, fs::file_size(path));
    {
        CZipArchive archive(Wide(path).c_str(), ZipArchiveMode::Create);
        archive.AddEntry(u"entry", "data", 4, true);
        archive.Commit();
    }
    const Bytes committed = FileBytes(path);
    {
        // The delete and the add exist only in memory and are lost when this archive goes out of
        // scope.
        CZipArchive archive(Wide(path).c_str(), ZipArchiveMode::Update);
        archive.DeleteEntry(u"entry");
        archive.AddEntry(u"other", "more", 4, false);
    }
    EXPECT_EQ(committed, FileBytes(path));
    EXPECT_TRUE(fs::is_empty(scratch()));
    // Nothing but the archive itself remains beside it.
    std::vector<fs::path> siblings;
    // Looks for any leftover file next to the archive, such as a named staging copy.
    for (const auto& item : fs::directory_iterator(dir.Path()))
    {
        siblings.push_back(item.path().filename());
    }
    EXPECT_EQ((std::vector<fs::path>{"scratch", "uncommitted.zip"}),
              [&]
              {
                  std::sort(siblings.begin(), siblings.end());
                  return siblings;
              }());
}

// A small valid archive (Python, stored, no extra fields) to damage byte by byte.
Bytes MakeFixture(const fs::path& dir, bool deflated)
{
    std::string output;
    // Both layouts hold one 100-byte entry named "entry.txt" (9 bytes) with no extra fields or
    // comment, which fixes the offsets used by the tests below.
    EXPECT_EQ(0, Python(dir,
                        std::string(R"(
import os, zipfile
os.chdir(os.path.dirname(os.path.abspath(__file__)))
with zipfile.ZipFile('fixture.zip', 'w', zipfile.)") +
                            (deflated ? "ZIP_DEFLATED" : "ZIP_STORED") +
                            R"() as z:
    z.writestr('entry.txt', 'abcdefghij' * 10)
)",
                        &output))
        << output;
    return FileBytes(dir / "fixture.zip");
}

TEST_F(CZipArchiveTest, StructuralFaultsAreInvalidArchives)
{
    // Only the stored fixture is used, so its offsets do not depend on how the data compresses.
    const Bytes good = MakeFixture(dir.Path(), false);
    // Layout: local header at 0 (30 + 9 name + 100 data), central header at 139, end record at 194.
    const std::size_t central = 139;
    // With no comment, the 22-byte end record is the last thing in the file.
    const std::size_t end = good.size() - 22;
    // 0x50 is the first signature byte of both records, showing that the offsets fall where the
    // layout says.
    ASSERT_EQ(0x50, good[end]);
    ASSERT_EQ(0x50, good[central]);
    struct Case
    {
        const char* what;
        std::function<void(Bytes&)> damage;
    };
    const Case cases[] = {
        {"21 bytes",
         [](Bytes& b)
         {
             b.assign(21, 0);
         }},
        {"no end record",
         [](Bytes& b)
         {
             b.assign(200, 0x41);
         }},
        {"comment longer than the file",
         [&](Bytes& b)
         {
             // Offset 20 of the end record is its comment length; 5 claims comment bytes that the
             // file does not have.
             b[end + 20] = 5;
         }},
        {"central directory beyond the end",
         [&](Bytes& b)
         {
             // The high byte of the central directory offset, which moves the offset far past the
             // end of the file.
             b[end + 19] = 0x7F;
         }},
        {"central header signature",
         [&](Bytes& b)
         {
             b[central + 1] = 0;
         }},
        {"variable part cut short",
         [&](Bytes& b)
         {
             // Offset 30 of a central record is its extra length; 255 runs past the 55-byte
             // directory.
             b[central + 30] = 0xFF;
         }},
        {"data descriptor flag",
         [&](Bytes& b)
         {
             // General-purpose flag bit 3 marks sizes that follow the data in a data descriptor.
             b[central + 8] |= 0x08;
         }},
        {"encryption flag",
         [&](Bytes& b)
         {
             // Flag bit 0 marks an encrypted entry.
             b[central + 8] |= 0x01;
         }},
        {"Zip64 size",
         [&](Bytes& b)
         {
             // A compressed size of 0xFFFFFFFF means the real value is in a Zip64 extra field.
             std::fill_n(b.begin() + central + 20, 4, 0xFF);
         }},
        {"Zip64 locator",
         [&](Bytes& b)
         {
             // A 20-byte Zip64 locator inserted just before the end record, naming one disk in
             // total.
             const Bytes locator{0x50, 0x4B, 0x06, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
             b.insert(b.begin() + static_cast<std::ptrdiff_t>(end), locator.begin(), locator.end());
         }},
        {"undecodable name",
         [&](Bytes& b)
         {
             // The first name byte becomes 0xFF, which cannot appear anywhere in UTF-8.
             b[central + 46] = 0xFF;
         }},
        {"bytes after the end record's comment",
         [](Bytes& b)
         {
             // One byte after an end record whose comment length is 0.
             b.push_back(0);
         }},
        {"end record of another disk",
         [&](Bytes& b)
         {
             // Offset 4 of the end record is this disk's number, which must be 0.
             b[end + 4] = 1;
         }},
        {"central directory on another disk",
         [&](Bytes& b)
         {
             // Offset 6 is the disk on which the central directory starts.
             b[end + 6] = 1;
         }},
        {"entry data running into the central directory",
         [&](Bytes& b)
         {
             // Offsets 18 and 22 of the local header and 20 and 24 of the central record hold the
             // sizes; 120 bytes of data starting at 39 end at 159, past the directory at 139.
             b[18] = b[22] = b[central + 20] = b[central + 24] = 120;
         }},
        {"two records of one local header",
         [&](Bytes& b)
         {
             // Many records over one piece of data inflate far beyond the archive's size.
             Bytes record(b.begin() + static_cast<std::ptrdiff_t>(central),
                          b.begin() + static_cast<std::ptrdiff_t>(end));
             record[46] = 'E'; // another name, so that the record is not dropped as a duplicate
             b.insert(b.begin() + static_cast<std::ptrdiff_t>(end), record.begin(), record.end());
             // Where the end record now sits, after the copied record has been inserted in front
             // of it.
             const std::size_t moved = end + record.size();
             // Offsets 8 and 10 of the end record count the entries on this disk and in total.
             b[moved + 8] = b[moved + 10] = 2;                          // entries
             // Offset 12 is the directory size; 55 + 55 = 110 still fits its low byte.
             b[moved + 12] += static_cast<std::uint8_t>(record.size()); // directory size
         }},
    };
    // Each case damages a fresh copy, so exactly one fault is present per open.
    for (const Case& c : cases)
    {
        Bytes damaged = good;
        c.damage(damaged);
        WriteFile(Path("damaged.zip"), damaged);
        try
        {
            // The constructor must throw; reaching the next line means the damage went unnoticed.
            CZipArchive archive(Wide(Path("damaged.zip")).c_str(), ZipArchiveMode::Read);
            ADD_FAILURE() << c.what << ": opened";
        }
        catch (const CInvalidOperationException& e)
        {
            EXPECT_EQ(u"Invalid ZIP archive", e.GetMessage()) << c.what;
        }
    }
}

TEST_F(CZipArchiveTest, EntryFaultsAreInvalidEntries)
{
    const std::string expected = "Invalid ZIP entry 'entry.txt'";
    for (bool deflated : {false, true})
    {
        const Bytes good = MakeFixture(dir.Path(), deflated);
        // One central record is 46 fixed bytes plus the 9-byte name, for either storage method, so
        // this offset holds for both fixtures.
        const std::size_t central = good.size() - 22 - 55;
        // 0x01 is the third byte of the central header signature.
        ASSERT_EQ(0x01, good[central + 2]);
        struct Case
        {
            const char* what;
            std::function<void(Bytes&)> damage;
        };
        const Case cases[] = {
            {"local signature",
             [](Bytes& b)
             {
                 b[0] = 0;
             }},
            {"local method differs",
             [](Bytes& b)
             {
                 // Offset 8 of the local header is the method; flipping bit 3 swaps 0 and 8, so
                 // the local header disagrees with the central one.
                 b[8] ^= 8;
             }},
            {"local compressed size differs",
             [](Bytes& b)
             {
                 // Offsets 18 and 22 of the local header are the compressed and uncompressed
                 // sizes.
                 b[18] ^= 1;
             }},
            {"local uncompressed size differs",
             [](Bytes& b)
             {
                 b[22] ^= 1;
             }},
            {"local data descriptor flag",
             [](Bytes& b)
             {
                 // Offset 6 holds the local flags; only the local header claims a data descriptor.
                 b[6] |= 0x08;
             }},
            // Another name in the local header: readers that go by local headers find another entry.
            {"local name differs",
             [](Bytes& b)
             {
                 b[30] = 'E';
             }},
            {"local name shorter",
             [](Bytes& b)
             {
                 // Offset 26 is the local name length; 8 cuts the name to "entry.tx".
                 b[26] = 8;
             }},
            {"unknown method",
             [&](Bytes& b)
             {
                 // Both headers agree on method 12, so only the method itself is at fault.
                 b[8] = b[central + 10] = 12;
             }},
            {"local header offset beyond the file",
             [&](Bytes& b)
             {
                 // Offset 44 is the third byte of the local header offset; the archive still
                 // opens, so the offset is checked only when the entry is read.
                 b[central + 44] = 0x7F;
             }},
            // Stored data altered under an unchanged CRC; for deflated data the CRC itself.
            {"data and CRC disagree",
             [&](Bytes& b)
             {
                 // 30 + 9 + 3 is the fourth data byte of the stored fixture; central offset 16 is
                 // the first byte of the stored CRC.
                 b[deflated ? central + 16 : 30 + 9 + 3] ^= 0x20;
             }},
        };
        for (const Case& c : cases)
        {
            Bytes damaged = good;
            c.damage(damaged);
            WriteFile(Path("entry.zip"), damaged);
            CZipArchive archive(Wide(Path("entry.zip")).c_str(), ZipArchiveMode::Read);
            EXPECT_EQ(expected, InvalidEntryMessage(archive, u"entry.txt"))
                << c.what << (deflated ? " (deflated)" : "");
        }
        // The undamaged fixture reads its full 100 bytes, so each failure above comes from its one
        // damaged field.
        WriteFile(Path("entry.zip"), good);
        CZipArchive archive(Wide(Path("entry.zip")).c_str(), ZipArchiveMode::Read);
        EXPECT_EQ(100u, ReadEntry(archive, u"entry.txt").size());
    }
}

// The end record is the one whose comment reaches the end of the file: a comment may hold what
// looks like an end record, and taking that one would lose every entry on the next update.
TEST_F(CZipArchiveTest, EndRecordInsideTheCommentIsPassedOver)
{
    // A comment holding a full end record signature and zeros must not be taken for the real end
    // record.
    const Bytes good = MakeFixture(dir.Path(), false);
    // A record of no entries at the very end, and one followed by more comment.
    for (const std::size_t trailing : {0, 5})
    {
        SCOPED_TRACE(trailing);
        Bytes archive = good;
        const std::size_t end = archive.size() - 22;
        // Signature followed by zeros: an end record of no entries, at the very end when trailing
        // is 0.
        Bytes comment{0x50, 0x4B, 0x05, 0x06};
        comment.resize(22 + trailing, 0);
        // The real end record's comment length now covers the fake record and any trailing bytes.
        archive[end + 20] = static_cast<std::uint8_t>(comment.size());
        archive.insert(archive.end(), comment.begin(), comment.end());
        WriteFile(Path("comment.zip"), archive);
        {
            CZipArchive update(Wide(Path("comment.zip")).c_str(), ZipArchiveMode::Update);
            // The real record is found, so the one entry is still there.
            EXPECT_EQ(std::vector<std::u16string>{u"entry.txt"}, update.GetEntryNames());
            // Committing rewrites the archive; the later Read open shows the entry survived the
            // rewrite.
            update.Commit();
        }
        CZipArchive read(Wide(Path("comment.zip")).c_str(), ZipArchiveMode::Read);
        EXPECT_EQ(std::vector<std::u16string>{u"entry.txt"}, read.GetEntryNames());
        EXPECT_EQ(100u, ReadEntry(read, u"entry.txt").size());
    }
}

// A central record may carry no name; with nothing after it at all (no extra field or comment
// either) it once failed the open with an argument error instead of reading as the empty name.
TEST_F(CZipArchiveTest, CentralRecordWithoutNameReadsAsTheEmptyName)
{
    const Bytes good = MakeFixture(dir.Path(), false);
    const std::size_t central = 139;
    // Checks that offset 139 starts a central record with a 9-byte name before it is altered.
    ASSERT_EQ(0x02, good[central + 3]);
    ASSERT_EQ(9, good[central + 28]);
    struct Case
    {
        const char* what;
        std::uint8_t extraLength;
    };
    for (const Case& c : {Case{"nothing after the record", 0}, Case{"extra field only", 9}})
    {
        Bytes nameless = good;
        // Offset 26 is the local name length.
        nameless[26] = 0; // the local header goes without its name too, as its record does
        nameless[central + 28] = 0;
        // With 9, the nine former name bytes become the record's extra field; with 0 the record
        // has no variable part at all.
        nameless[central + 30] = c.extraLength;
        WriteFile(Path("nameless.zip"), nameless);
        {
            CZipArchive archive(Wide(Path("nameless.zip")).c_str(), ZipArchiveMode::Read);
            // A record with no name is listed under the empty name.
            EXPECT_EQ(std::vector<std::u16string>{u""}, archive.GetEntryNames()) << c.what;
        }
        {
            const Bytes added = Text("added");
            // Update must carry the nameless entry through the rewrite along with the new one.
            CZipArchive archive(Wide(Path("nameless.zip")).c_str(), ZipArchiveMode::Update);
            archive.AddEntry(u"added.txt", added.data(), added.size(), false);
            archive.Commit();
        }
        CZipArchive archive(Wide(Path("nameless.zip")).c_str(), ZipArchiveMode::Read);
        // The empty name sorts before every other.
        EXPECT_EQ((std::vector<std::u16string>{u"", u"added.txt"}), archive.GetEntryNames()) << c.what;
        EXPECT_EQ(Text("added"), ReadEntry(archive, u"added.txt")) << c.what;
    }
}

TEST_F(CZipArchiveTest, LaterRecordsOfOneNameAreIgnoredNamedAndTraced)
{
    // Python writes every record it is given; it reads the last one of a name.
    std::string output;
    // The script writes three records that share a name without regard to case, then prints what
    // zipfile reads for "a.xml".
    ASSERT_EQ(0, Python(dir.Path(), R"(
import os, warnings, zipfile
os.chdir(os.path.dirname(os.path.abspath(__file__)))
warnings.simplefilter('ignore')
with zipfile.ZipFile('twice.zip', 'w') as z:
    z.writestr('a.xml', 'first')
    z.writestr('b.xml', 'other')
    z.writestr('A.XML', 'second')
    z.writestr('a.xml', 'third')
print(zipfile.ZipFile('twice.zip').read('a.xml').decode())
)",
                        &output))
        << output;
    // Python reads the last record of a name.
    ASSERT_EQ("third\n", output);
    const std::u16string path = Wide(Path("twice.zip"));
    {
        // Collects the Deploy source's warnings while the archive is opened, so the ignored
        // records can be checked.
        QVTest::CTraceCapture trace(Diagnostics::CTraceSource::Deploy, Diagnostics::SourceLevels::Warning);
        CZipArchive archive(path.c_str(), ZipArchiveMode::Read);
        // The first record of each name is kept, whatever its spelling.
        EXPECT_EQ((std::vector<std::u16string>{u"a.xml", u"b.xml"}), archive.GetEntryNames());
        // The later records with the same name, in the order they appear in the archive.
        EXPECT_EQ((std::vector<std::u16string>{u"A.XML", u"a.xml"}), archive.GetIgnoredEntryNames());
        // CZipArchive returns "first" where zipfile returned "third".
        EXPECT_EQ(Text("first"), ReadEntry(archive, u"A.xml"));
        const std::string where = "' of '" + CString::ToMultiByte(path) + "': the entry 'a.xml' before it";
        // One warning per ignored record, naming it, the archive's path and the record it
        // duplicates.
        EXPECT_EQ((std::vector<std::string>{
                      "Ignoring the entry 'A.XML" + where + " has the same name.",
                      "Ignoring the entry 'a.xml" + where + " has the same name.",
                  }),
                  trace.Messages());
    }
    {
        // An update writes only the entry that was read.
        CZipArchive archive(path.c_str(), ZipArchiveMode::Update);
        // Committing with no changes still rewrites the archive, leaving out the ignored records.
        archive.Commit();
    }
    CZipArchive archive(path.c_str(), ZipArchiveMode::Read);
    // No duplicates remain after the rewrite, and the kept record is the one that was read before.
    EXPECT_TRUE(archive.GetIgnoredEntryNames().empty());
    EXPECT_EQ(Text("first"), ReadEntry(archive, u"a.xml"));
}

// More than one copy block, not a multiple of it, and not all alike.
Bytes Pattern(std::size_t size, std::uint8_t seed)
{
    Bytes out(size);
    // A linear congruential step; only the top byte of the state is used, since the low bits of
    // such a generator repeat with short periods.
    std::uint32_t x = seed + 1u;
    for (auto& b : out)
    {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return out;
}

// Records the path, the file's identity and the CRC-32 of its present contents, so that a later
// change to the file can be detected.
ZipFileSource SourceOf(const fs::path& path)
{
    const Bytes bytes = FileBytes(path);
    return ZipFileSource{Wide(path), GetFileIdentity(Wide(path).c_str()),
                         Crc32(0, bytes.data(), bytes.size())};
}

// Sorts the names found, so the caller's list must be sorted too; the comparison ignores the order
// in which the directory is listed.
bool OnlyEntries(const fs::path& dir, const std::vector<std::string>& names)
{
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir))
    {
        found.push_back(e.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found == names;
}

TEST(ZipFileEntryTests, FileAndStreamEntriesRoundTrip)
{
    QVTest::CTempDir dir;
    // 3 MiB + 17 and 1 MiB + 5 bytes, each more than one copy block and not a multiple of it.
    const Bytes stored = Pattern((3 << 20) + 17, 1);
    const Bytes streamed = Pattern((1 << 20) + 5, 2);
    WriteFile(dir.Path() / "stored.bin", stored);
    const fs::path zip = dir.Path() / "a.zip";
    Bytes observed;
    {
        CZipArchive archive(Wide(zip).c_str(), ZipArchiveMode::Create);
        archive.AddFileEntry(u"vendor/stored.bin", SourceOf(dir.Path() / "stored.bin"));
        CReadOnlyRefMemoryStream source(streamed.data(), streamed.size());
        archive.AddEntry(u"support/streamed.bin", source, true,
                         [&](const std::uint8_t* data, std::size_t length)
                         { observed.insert(observed.end(), data, data + length); });
        CReadOnlyRefMemoryStream empty(nullptr, 0);
        // An empty stream and an empty callback still make a valid zero-length entry.
        archive.AddEntry(u"empty", empty, false, {});
        EXPECT_EQ(streamed, observed);
        // Readable before the commit, from the file itself.
        EXPECT_EQ(stored, ReadEntry(archive, u"VENDOR/stored.bin"));
        archive.Commit();
    }
    CZipArchive archive(Wide(zip).c_str(), ZipArchiveMode::Read);
    auto entry = archive.GetEntry(u"vendor/stored.bin");
    ASSERT_TRUE(entry.has_value());
    // The file entry is kept uncompressed: its compressed size equals the file's length.
    EXPECT_EQ(entry->compressedSize, stored.size());
    EXPECT_EQ(stored, ReadEntry(archive, u"vendor/stored.bin"));
    EXPECT_EQ(streamed, ReadEntry(archive, u"support/streamed.bin"));
    EXPECT_TRUE(ReadEntry(archive, u"empty").empty());
}

// A file that changes, or goes, between being added and the commit fails the commit and leaves
// neither a partial archive nor a staging file.
TEST(ZipFileEntryTests, ChangedOrMissingSourceFailsTheCommit)
{
    struct Case
    {
        const char* name;
        void (*change)(const fs::path&);
        bool missing;
    };
    // The content of "replaced" is the same Pattern as the original, so only its identity changes;
    // "same size rewritten" keeps the size and changes the content.
    const Case cases[] = {
        {"same size rewritten", [](const fs::path& p) { WriteFile(p, Pattern(4096, 9)); }, false},
        {"grown", [](const fs::path& p) { std::ofstream(p, std::ios::app) << "x"; }, false},
        {"replaced",
         [](const fs::path& p)
         {
             WriteFile(fs::path(p) += ".new", Pattern(4096, 1));
             fs::rename(fs::path(p) += ".new", p);
         },
         false},
        {"removed", [](const fs::path& p) { fs::remove(p); }, true},
    };
    for (const Case& c : cases)
    {
        QVTest::CTempDir dir;
        const fs::path file = dir.Path() / "v.bin";
        WriteFile(file, Pattern(4096, 1));
        const fs::path zip = dir.Path() / "a.zip";
        // A new directory per case, so leftovers of one case cannot affect the next.
        CZipArchive archive(Wide(zip).c_str(), ZipArchiveMode::Create);
        archive.AddFileEntry(u"v.bin", SourceOf(file));
        c.change(file);
        if (c.missing)
        {
            // A missing source surfaces as a platform error rather than as
            // CInvalidOperationException.
            EXPECT_THROW(archive.Commit(), QVWin32::CWin32Exception) << c.name;
        }
        else
        {
            try
            {
                archive.Commit();
                ADD_FAILURE() << c.name << ": committed";
            }
            catch (const CInvalidOperationException& e)
            {
                // The message must name the source file that changed.
                EXPECT_NE(CString::ToMultiByte(e.GetMessage()).find(file.string()), std::string::npos)
                    << c.name;
            }
        }
        // The failed commit leaves the archive at the zero bytes Create left it with.
        EXPECT_EQ(0u, fs::file_size(zip)) << c.name;
        EXPECT_TRUE(OnlyEntries(dir.Path(), c.missing ? std::vector<std::string>{"a.zip"}
                                                      : std::vector<std::string>{"a.zip", "v.bin"}))
            << c.name;
    }
}

// The open descriptors of this process that name a file in folder (deleted or not).
std::size_t FilesOpenIn(const fs::path& folder)
{
    std::size_t count = 0;
    // Each entry in /proc/self/fd is a link to what the descriptor has open; a file already
    // deleted still shows its former path, with " (deleted)" appended.
    for (const auto& link : fs::directory_iterator("/proc/self/fd"))
    {
        std::error_code error;
        const std::string target = fs::read_symlink(link.path(), error).string();
        // Links that cannot be read, such as one closed during the scan, are not counted.
        count += !error && target.starts_with(folder.string() + "/") ? 1 : 0;
    }
    return count;
}

// Pending entries stay in memory up to a bound per archive; what goes beyond it, including the
// bytes an entry held before it crossed the bound, moves into a nameless temporary file.
TEST_F(CZipArchiveTest, PendingEntriesSpillToTemporaryFilesBeyondTheMemoryBound)
{
    const fs::path path = Path("spill.zip");
    const Bytes small = Sample(5000);
    // 9 MiB + 3 bytes, large enough to cross the bound, so staging files appear.
    const Bytes large = Pattern((9 << 20) + 3, 7);
    {
        CZipArchive archive(Wide(path).c_str(), ZipArchiveMode::Create);
        archive.AddEntry(u"small", small.data(), small.size(), true);
        archive.AddEntry(u"stored", small.data(), small.size(), false);
        // Two 5000-byte entries stay in memory: no staging file is open yet.
        EXPECT_EQ(0u, FilesOpenIn(scratch()));
        // Streamed in blocks: the first blocks fit in memory, the one that crosses the bound spills.
        CReadOnlyRefMemoryStream source(large.data(), large.size());
        archive.AddEntry(u"large", source, false, {});
        // The streamed entry crossed the bound and now has a staging file of its own.
        EXPECT_EQ(1u, FilesOpenIn(scratch()));
        archive.AddEntry(u"buffer", large.data(), large.size(), true);
        // A large in-memory buffer spills as well, into a second file.
        EXPECT_EQ(2u, FilesOpenIn(scratch()));
        // Both files are open but have no names, so the folder stays empty.
        EXPECT_TRUE(fs::is_empty(scratch()));
        // Spilled entries read back in full before Commit.
        EXPECT_EQ(large, ReadEntry(archive, u"large"));
        EXPECT_EQ(small, ReadEntry(archive, u"small"));
        archive.DeleteEntry(u"large");
        // Deleting the spilled entry closes its file, leaving only the buffer's.
        EXPECT_EQ(1u, FilesOpenIn(scratch()));
        // The same name can be added again once deleted, this time from the stream's own buffer.
        archive.AddEntry(u"large", source.GetBuffer(), large.size(), false);
        archive.Commit();
    }
    // Committing and destroying the archive closes every staging file.
    EXPECT_EQ(0u, FilesOpenIn(scratch()));
    std::string output;
    EXPECT_EQ(0, Shell("unzip -t '" + path.string() + "'", &output)) << output;
    CZipArchive archive(Wide(path).c_str(), ZipArchiveMode::Read);
    EXPECT_EQ(small, ReadEntry(archive, u"small"));
    EXPECT_EQ(small, ReadEntry(archive, u"stored"));
    EXPECT_EQ(large, ReadEntry(archive, u"large"));
    EXPECT_EQ(large, ReadEntry(archive, u"buffer"));
}

} // namespace
