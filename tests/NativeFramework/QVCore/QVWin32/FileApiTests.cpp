/*
 * Tests the QVWin32 file layer, which gives Windows-style calls over POSIX descriptors: each call
 * returns a Win32 error code, 0 on success, and results come back through out parameters. The
 * tests cover how failing names map to codes, rename with and without replacement, file
 * information by handle and by name, reading, writing and seeking, copying ranges, byte-range
 * locks held per descriptor, and thread ids, random bytes and the entry point. CDescriptor owns a
 * descriptor and closes it on destruction or reassignment, which the lock tests rely on to release
 * locks.
 */
#include "QVCore/CString.h"
#include "QVWin32/CDescriptor.h"
#include "QVWin32/CPEModule.h"
#include "QVWin32/FileApi.h"
#include "QVWin32/FileInformation.h"
#include "QVWin32/FileLocks.h"
#include "QVWin32/FileSystem.h"
#include "QVWin32/SystemInfo.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

using namespace QVWin32;

namespace
{

constexpr std::uint32_t kFileNotFound = 2;
constexpr std::uint32_t kPathNotFound = 3;
constexpr std::uint32_t kAccessDenied = 5;
constexpr std::uint32_t kInvalidHandle = 6;
constexpr std::uint32_t kLockViolation = 33;
constexpr std::uint32_t kNotSupported = 50;
constexpr std::uint32_t kFileExists = 80;
constexpr std::uint32_t kInvalidParameter = 87;
constexpr std::uint32_t kNegativeSeek = 131;

void WriteText(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Shares reading and writing so a test can open one file twice; EXPECT_TRUE is used because ASSERT
// cannot appear in a function that returns a value, and a failed open is reported with its code
// while a closed descriptor is returned.
CDescriptor Open(const std::filesystem::path& path, std::uint32_t access,
                 std::uint32_t disposition = OPEN_EXISTING)
{
    std::uint32_t error = 0;
    CDescriptor file(OpenFile(path.string(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, disposition,
                              FILE_ATTRIBUTE_NORMAL, error));
    EXPECT_TRUE(file.IsOpen()) << path << ": error " << error;
    return file;
}

// Each call on a name that is missing, under a file, or a folder where a file is meant, with the
// code Windows gives for it.
TEST(FileApi, NamesThatAreNotFilesGiveTheWin32Codes)
{
    QVTest::CTempDir dir;
    const std::string folder = dir.Path().string();
    const std::string file = (dir.Path() / "file").string();
    const std::string missing = (dir.Path() / "missing").string();
    const std::string underFile = file + "/x";
    const std::string underMissing = missing + "/x";
    WriteText(file, "text");
    FileInformation information;

    struct SCase
    {
        const char* what;
        std::uint32_t expected;
        std::uint32_t actual;
    };
    std::uint32_t openError = 0;
    // Closes whatever OpenFile returned, then gives the code it set, so each case reads like the
    // other calls in the list.
    const auto open = [&openError](const std::string& path, std::uint32_t access)
    {
        CloseHandle(OpenFile(path, access, 0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, openError));
        return openError;
    };
    // Every call runs while the list is built, before the loop compares any code.
    for (const SCase& c : {
             SCase{"open missing", kFileNotFound, open(missing, GENERIC_READ)},
             SCase{"open under a missing folder", kFileNotFound, open(underMissing, GENERIC_READ)},
             SCase{"open under a file", kPathNotFound, open(underFile, GENERIC_READ)},
             SCase{"open a folder", kAccessDenied, open(folder, GENERIC_READ)},
             SCase{"information of missing", kFileNotFound,
                   GetFileInformationByName(missing, true, information)},
             SCase{"information under a file", kPathNotFound,
                   GetFileInformationByName(underFile, false, information)},
             SCase{"remove missing", kFileNotFound, RemoveFile(missing)},
             SCase{"rename missing", kFileNotFound, RenameFile(missing, file + ".2", 0)},
             SCase{"flush missing folder", kFileNotFound, FlushFolderBuffers(missing)},
             SCase{"flush a file as folder", kPathNotFound, FlushFolderBuffers(file)},
             SCase{"flush a folder", 0, FlushFolderBuffers(folder)},
             SCase{"handle -1", kInvalidHandle, GetHandleInformation(-1)},
         })
    {
        EXPECT_EQ(c.expected, c.actual) << c.what;
    }
    // None of the failing calls touched the file.
    EXPECT_EQ("text", ReadText(file));
    // RemoveFile refuses a folder, which is still there afterwards.
    EXPECT_NE(0u, RemoveFile(folder));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST(FileApi, RenameRefusesAnExistingTargetUnlessToldToReplaceIt)
{
    QVTest::CTempDir dir;
    const auto from = dir.Path() / "from";
    const auto to = dir.Path() / "to";
    WriteText(from, "new");
    WriteText(to, "old");

    // Flag 0 refuses an existing target with kFileExists and leaves both files as they were.
    EXPECT_EQ(kFileExists, RenameFile(from.string(), to.string(), 0));
    EXPECT_EQ("new", ReadText(from));
    EXPECT_EQ("old", ReadText(to));

    // With MOVEFILE_REPLACE_EXISTING the source overwrites the target and its own name disappears.
    EXPECT_EQ(0u, RenameFile(from.string(), to.string(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_FALSE(std::filesystem::exists(from));
    EXPECT_EQ("new", ReadText(to));

    // The old name is free again, so flag 0 succeeds.
    EXPECT_EQ(0u, RenameFile(to.string(), from.string(), 0));
    EXPECT_EQ("new", ReadText(from));
}

// What the file system says of a file by handle and by name, and of a link itself.
TEST(FileApi, InformationByHandleAndByName)
{
    QVTest::CTempDir dir;
    const auto path = dir.Path() / "file";
    const auto link = dir.Path() / "link";
    WriteText(path, "12345");
    std::filesystem::create_symlink(path, link);
    const CDescriptor file = Open(path, GENERIC_READ);

    FileInformation byHandle, byName, ofLink, ofFolder;
    ASSERT_EQ(0u, GetFileInformationByHandle(file.Get(), byHandle));
    // true follows the link, so byName describes the file itself and its identity equals the
    // handle's; false describes the link, whose kind is Other and whose inode differs.
    ASSERT_EQ(0u, GetFileInformationByName(link.string(), true, byName));
    ASSERT_EQ(0u, GetFileInformationByName(link.string(), false, ofLink));
    ASSERT_EQ(0u, GetFileInformationByName(dir.Path().string(), true, ofFolder));
    EXPECT_EQ(FileKind::Regular, byHandle.kind);
    EXPECT_EQ(5u, byHandle.identity.size);
    EXPECT_EQ(1u, byHandle.links);
    EXPECT_NE(0, byHandle.identity.modifiedNs);
    EXPECT_EQ(byHandle.identity, byName.identity);
    EXPECT_EQ(FileKind::Other, ofLink.kind);
    EXPECT_NE(byHandle.identity.inode, ofLink.identity.inode);
    EXPECT_EQ(FileKind::Directory, ofFolder.kind);

    // Deleted while open: the handle still answers, with no name left.
    ASSERT_EQ(0u, RemoveFile(path.string()));
    ASSERT_EQ(0u, GetFileInformationByHandle(file.Get(), byHandle));
    // The handle still answers, and its link count has dropped from 1 to 0.
    EXPECT_EQ(0u, byHandle.links);
    EXPECT_EQ(kInvalidHandle, GetFileInformationByHandle(-1, byHandle));
}

TEST(FileApi, OpenReparsePointDoesNotFollowALink)
{
    QVTest::CTempDir dir;
    WriteText(dir.Path() / "file", "text");
    std::filesystem::create_symlink(dir.Path() / "file", dir.Path() / "link");
    std::uint32_t error = 0;
    const CDescriptor followed(OpenFile((dir.Path() / "link").string(), GENERIC_READ, FILE_SHARE_READ,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, error));
    EXPECT_TRUE(followed.IsOpen());
    const CDescriptor refused(OpenFile((dir.Path() / "link").string(), GENERIC_READ, FILE_SHARE_READ,
                                       OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, error));
    EXPECT_FALSE(refused.IsOpen());
    EXPECT_NE(0u, error);
    const CDescriptor plain(OpenFile((dir.Path() / "file").string(), GENERIC_READ, FILE_SHARE_READ,
                                     OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, error));
    EXPECT_TRUE(plain.IsOpen());
}

TEST(FileApi, ReadWriteSeekAndLength)
{
    QVTest::CTempDir dir;
    const auto path = dir.Path() / "file";
    const CDescriptor file = Open(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
    std::size_t written = 0;
    ASSERT_EQ(0u, WriteFile(file.Get(), "0123456789", 10, written));
    EXPECT_EQ(10u, written);

    std::uint64_t position = 99;
    // In the 10-byte file, 4 back from the end is position 6, and 1 forward from there is 7.
    EXPECT_EQ(0u, SetFilePointer(file.Get(), -4, FILE_END, position));
    EXPECT_EQ(6u, position);
    EXPECT_EQ(0u, SetFilePointer(file.Get(), 1, FILE_CURRENT, position));
    EXPECT_EQ(7u, position);
    // A negative target and an unknown method 3 each fail and leave the position at 7.
    EXPECT_EQ(kNegativeSeek, SetFilePointer(file.Get(), -1, FILE_BEGIN, position));
    EXPECT_EQ(kInvalidParameter, SetFilePointer(file.Get(), 0, 3, position));
    EXPECT_EQ(7u, position);

    std::array<char, 8> buffer{};
    std::uint32_t read = 0;
    // Eight bytes are asked from position 7 but only "789" remain; the next read at the end gives
    // 0 bytes with no error.
    ASSERT_EQ(0u, ReadFile(file.Get(), buffer.data(), 8, read));
    EXPECT_EQ("789", std::string(buffer.data(), read));
    ASSERT_EQ(0u, ReadFile(file.Get(), buffer.data(), 8, read));
    EXPECT_EQ(0u, read);

    // Positioned transfers leave the file position alone and stop at the end of the file.
    std::array<std::uint8_t, 8> bytes{};
    std::uint64_t done = 0;
    // Two zero bytes are written at offset 2; reading 8 bytes from offset 6 stops after 4 at the
    // end, and the position is still 10.
    ASSERT_EQ(0u, WriteFileAt(file.Get(), 2, std::span<const std::uint8_t>(bytes.data(), 2), done));
    EXPECT_EQ(2u, done);
    ASSERT_EQ(0u, ReadFileAt(file.Get(), 6, bytes, done));
    EXPECT_EQ(4u, done);
    EXPECT_EQ(0u, SetFilePointer(file.Get(), 0, FILE_CURRENT, position));
    EXPECT_EQ(10u, position);

    ASSERT_EQ(0u, SetFileLength(file.Get(), 3));
    // Cut to 3 bytes, the file holds "01" and the zero written at offset 2.
    EXPECT_EQ(std::string("01\0", 3), ReadText(path));
    EXPECT_EQ(kInvalidParameter, SetFileLength(file.Get(), UINT64_MAX));
    EXPECT_EQ(0u, FlushFileBuffers(file.Get()));

    // A descriptor open for reading only cannot write.
    const CDescriptor reader = Open(path, GENERIC_READ);
    // A descriptor opened for reading only refuses writes with kInvalidHandle and reports 0
    // written.
    EXPECT_EQ(kInvalidHandle, WriteFile(reader.Get(), "x", 1, written));
    EXPECT_EQ(0u, written);
    EXPECT_NE(0u, SetFileLength(reader.Get(), 0));
}

TEST(FileApi, CopyFileRangeCopiesFromThePositionsAndSaysWhenItCannot)
{
    QVTest::CTempDir dir;
    WriteText(dir.Path() / "source", "abcdef");
    const CDescriptor source = Open(dir.Path() / "source", GENERIC_READ);
    const CDescriptor target = Open(dir.Path() / "target", GENERIC_WRITE, CREATE_NEW);
    std::uint64_t position = 0;
    // Copying starts at the source's position, 2, so 100 requested bytes give only the 4 left:
    // "cdef".
    ASSERT_EQ(0u, SetFilePointer(source.Get(), 2, FILE_BEGIN, position));

    std::uint64_t copied = 0;
    ASSERT_EQ(0u, CopyFileRange(source.Get(), target.Get(), 100, copied));
    EXPECT_EQ(4u, copied);
    EXPECT_EQ("cdef", ReadText(dir.Path() / "target"));
    // At the end of the source a further copy moves 0 bytes and still succeeds.
    ASSERT_EQ(0u, CopyFileRange(source.Get(), target.Get(), 100, copied));
    EXPECT_EQ(0u, copied);

    // The system copies only between files; into a pipe the caller must copy through a buffer.
    int pipe[2];
    ASSERT_EQ(0, ::pipe(pipe));
    const CDescriptor readEnd(pipe[0]), writeEnd(pipe[1]);
    ASSERT_EQ(0u, SetFilePointer(source.Get(), 0, FILE_BEGIN, position));
    // Into a pipe the call reports kNotSupported with nothing copied.
    EXPECT_EQ(kNotSupported, CopyFileRange(source.Get(), writeEnd.Get(), 6, copied));
    EXPECT_EQ(0u, copied);
}

// Two descriptors of one file: locks belong to the descriptor, so they conflict as two processes do.
class FileLocks : public ::testing::Test
{
protected:
    // OPEN_ALWAYS creates the file on the first call and opens the same file each time after.
    CDescriptor OpenAnother() const { return Open(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS); }

    static constexpr std::uint32_t kTryExclusive = LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY;
    // dir is declared before path and the descriptors, so the folder exists before any of them is
    // built.
    QVTest::CTempDir dir;
    const std::filesystem::path path = dir.Path() / "file";
    const CDescriptor first = OpenAnother();
    const CDescriptor second = OpenAnother();
};

TEST_F(FileLocks, ConflictBetweenDescriptors)
{
    // first holds bytes 2 to 5 exclusively; byte 5 and the shared range 0 to 2 overlap it, while 6
    // to 9 do not.
    ASSERT_EQ(0u, LockFileEx(first.Get(), LOCKFILE_EXCLUSIVE_LOCK, 2, 4));
    EXPECT_EQ(kLockViolation, LockFileEx(second.Get(), kTryExclusive, 5, 1));
    EXPECT_EQ(kLockViolation, LockFileEx(second.Get(), LOCKFILE_FAIL_IMMEDIATELY, 0, 3));
    EXPECT_EQ(0u, LockFileEx(second.Get(), kTryExclusive, 6, 4)) << "the ranges do not overlap";
    ASSERT_EQ(0u, UnlockFileEx(first.Get(), 2, 4));
    // After first unlocks, second can take 0 to 5, then unlocks 0 to 9.
    EXPECT_EQ(0u, LockFileEx(second.Get(), kTryExclusive, 0, 6));
    ASSERT_EQ(0u, UnlockFileEx(second.Get(), 0, 10));

    // Shared locks overlap one another and keep an exclusive one out.
    ASSERT_EQ(0u, LockFileEx(first.Get(), LOCKFILE_FAIL_IMMEDIATELY, 0, 10));
    // Shared locks from first and second overlap freely, but third cannot lock byte 9 exclusively.
    EXPECT_EQ(0u, LockFileEx(second.Get(), LOCKFILE_FAIL_IMMEDIATELY, 0, 10));
    const CDescriptor third = OpenAnother();
    EXPECT_EQ(kLockViolation, LockFileEx(third.Get(), kTryExclusive, 9, 1));
    ASSERT_EQ(0u, UnlockFileEx(first.Get(), 0, 10));
    ASSERT_EQ(0u, UnlockFileEx(second.Get(), 0, 10));

    // Length 0 reaches to the end of the file, however far it grows.
    ASSERT_EQ(0u, LockFileEx(first.Get(), LOCKFILE_EXCLUSIVE_LOCK, 4, 0));
    EXPECT_EQ(kLockViolation, LockFileEx(second.Get(), kTryExclusive, std::uint64_t{1} << 40, 1));
    EXPECT_EQ(0u, LockFileEx(second.Get(), kTryExclusive, 0, 4));
    ASSERT_EQ(0u, UnlockFileEx(first.Get(), 4, 0));

    // Closing the descriptor releases its locks; no descriptor, no lock.
    CDescriptor closing = OpenAnother();
    ASSERT_EQ(0u, LockFileEx(closing.Get(), kTryExclusive, 8, 0));
    EXPECT_EQ(kLockViolation, LockFileEx(third.Get(), kTryExclusive, 8, 1));
    // Assigning an empty descriptor closes closing and drops its lock from offset 8, so third then
    // gets byte 8.
    closing = CDescriptor();
    EXPECT_EQ(0u, LockFileEx(third.Get(), kTryExclusive, 8, 1));
    EXPECT_EQ(kInvalidHandle, LockFileEx(-1, kTryExclusive, 0, 1));
}

TEST_F(FileLocks, AWaitingLockIsGrantedOnRelease)
{
    ASSERT_EQ(0u, LockFileEx(first.Get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 0));
    // 99 is a sentinel that LockFileEx never returns, so it shows whether the waiting thread has
    // finished.
    std::atomic<std::uint32_t> waited = 99;
    std::thread waiter([&] { waited = LockFileEx(second.Get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 0); });
    // 50 milliseconds gives the waiter time to be granted wrongly; the sentinel proves it is still
    // blocked.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(99u, waited.load()) << "granted while the conflicting lock was held";
    ASSERT_EQ(0u, UnlockFileEx(first.Get(), 0, 0));
    // join waits for the lock to be granted once first releases, which sets waited to 0.
    waiter.join();
    EXPECT_EQ(0u, waited.load());
    // second now holds the whole file, so first is refused though both are in one process.
    EXPECT_EQ(kLockViolation, LockFileEx(first.Get(), kTryExclusive, 0, 1));
}

TEST(SystemInfo, ThreadIdsRandomBytesAndTheEntryPoint)
{
    const std::uint32_t here = GetCurrentThreadId();
    std::uint32_t there = here;
    std::thread([&there] { there = GetCurrentThreadId(); }).join();
    EXPECT_NE(0u, here);
    // Another thread gets a different id, and the same thread gets the same id again.
    EXPECT_NE(here, there);
    EXPECT_EQ(here, GetCurrentThreadId());

    // Two draws of 32 bytes from a working generator never agree; an empty one is no error.
    std::array<std::uint8_t, 32> first{}, second{};
    ASSERT_EQ(0u, GenerateRandom(first));
    ASSERT_EQ(0u, GenerateRandom(second));
    // Equal draws, or a first draw that is all zeros, would mean the generator filled nothing.
    EXPECT_NE(first, second);
    EXPECT_NE((std::array<std::uint8_t, 32>{}), first);
    // An empty buffer asks for nothing and returns 0.
    EXPECT_EQ(0u, GenerateRandom({}));

    // The entry point lies in this test program, not in a library it loaded.
    const auto program = CPEModule::FromAddress(GetProgramEntryPoint());
    // Both paths are made canonical so links in either one do not cause a false mismatch.
    EXPECT_EQ(std::filesystem::canonical("/proc/self/exe"),
              std::filesystem::canonical(QVCore::CString::ToMultiByte(program.GetModuleFileNameW())));
}

} // namespace
