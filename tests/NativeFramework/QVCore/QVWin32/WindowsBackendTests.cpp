// The Windows backend of the platform layer against the real services (run under Wine in CI). The
// POSIX backend has its own tests beside this file; these compile to nothing elsewhere.
#ifdef _WIN32

#include "QVCore/CArgumentException.h"
#include "QVCore/CEnvironment.h"
#include "QVCore/CStackTrace.h"
#include "QVCore/CString.h"
#include "QVCore/IO/CPath.h"
#include "QVCore/Security/Cryptography/CX509Store.h"
#include "QVWin32/CDescriptor.h"
#include "QVWin32/COSVersion.h"
#include "QVWin32/CPEModule.h"
#include "QVWin32/CRegistryKey.h"
#include "QVWin32/CSealedImage.h"
#include "QVWin32/CSid.h"
#include "QVWin32/CWin32Exception.h"
#include "QVWin32/FileApi.h"
#include "QVWin32/FileInformation.h"
#include "QVWin32/FileLocks.h"
#include "QVWin32/FileSystem.h"
#include "QVWin32/FileVersion.h"
#include "QVWin32/SystemErrors.h"
#include "QVWin32/SystemInfo.h"
#include "QVWin32/SystemRoots.h"
#include "QVWin32/TimeZone.h"
#include "support/Raised.h"
#include "support/ScopedEnvironment.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

using namespace QVWin32;
using QVCore::CString;
using QVTest::Raised;

// A fresh folder under the temporary folder, removed with the fixture.
class WindowsBackend : public ::testing::Test
{
protected:
    // Names the folder after eight random bytes, two lower-case hex digits each, so that runs do
    // not collide. For example, bytes 0x3A and 0x07 give "3a07".
    void SetUp() override
    {
        std::array<std::uint8_t, 8> random{};
        ASSERT_EQ(0u, GenerateRandom(random));
        std::string name = "qv-backend-";
        for (std::uint8_t byte : random)
        {
            name += "0123456789abcdef"[byte >> 4];
            name += "0123456789abcdef"[byte & 15];
        }
        folder_ = std::filesystem::temp_directory_path() / name;
        std::filesystem::create_directories(folder_);
    }

    // Removal errors are ignored, so a file still open or locked cannot make teardown fail.
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // The UTF-8 path of name in the folder, as the platform calls take it.
    std::string Path(const std::string& name) const { return CString::ToMultiByte(PathW(name)); }
    // The path is formed in UTF-16 and converted to UTF-8 by Path, which keeps non-ASCII temporary
    // folders intact.
    std::u16string PathW(const std::string& name) const { return (folder_ / name).u16string(); }

    // Returns the descriptor, or -1 with the system error code in error. The attributes passed are
    // always FILE_ATTRIBUTE_NORMAL.
    int Open(const std::string& name, std::uint32_t access, std::uint32_t share, std::uint32_t disposition,
             std::uint32_t& error) const
    {
        return OpenFile(Path(name), access, share, disposition, FILE_ATTRIBUTE_NORMAL, error);
    }

    std::filesystem::path folder_;
};

TEST_F(WindowsBackend, FilesAreWrittenReadAndPositionedThroughTheirDescriptors)
{
    std::uint32_t error = 0;
    const CDescriptor file(Open("data.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW, error));
    ASSERT_TRUE(file.IsOpen()) << error;
    EXPECT_EQ(0u, GetHandleInformation(file.Get()));

    const std::string text = "0123456789";
    std::size_t written = 0;
    ASSERT_EQ(0u, WriteFile(file.Get(), text.data(), text.size(), written));
    EXPECT_EQ(text.size(), written);

    std::uint64_t position = 99;
    // In "0123456789", moving to offset 2 makes the next three-byte read return "234".
    ASSERT_EQ(0u, SetFilePointer(file.Get(), 2, FILE_BEGIN, position));
    EXPECT_EQ(2u, position);
    char buffer[4] = {};
    std::uint32_t read = 0;
    ASSERT_EQ(0u, ReadFile(file.Get(), buffer, 3, read));
    EXPECT_EQ("234", std::string(buffer, read));

    // Positioned transfers, and the end of the file as a short read rather than a failure.
    const std::array<std::uint8_t, 2> patch{'a', 'b'};
    std::uint64_t done = 0;
    // Writing "ab" at offset 8 turns the ten bytes into "01234567ab". A six-byte read from offset
    // 6 then finds only four bytes before the end and reports 4 with success.
    ASSERT_EQ(0u, WriteFileAt(file.Get(), 8, patch, done));
    EXPECT_EQ(2u, done);
    std::array<std::uint8_t, 6> tail{};
    ASSERT_EQ(0u, ReadFileAt(file.Get(), 6, tail, done));
    EXPECT_EQ(4u, done);
    EXPECT_EQ("67ab", std::string(tail.begin(), tail.begin() + 4));

    // Cutting the file to four bytes puts its end at 4, so seeking 5 back from the end would reach
    // -1, which is a negative seek. Origin 7 is none of the known origins.
    ASSERT_EQ(0u, SetFileLength(file.Get(), 4));
    ASSERT_EQ(0u, SetFilePointer(file.Get(), 0, FILE_END, position));
    EXPECT_EQ(4u, position);
    EXPECT_EQ(0u, FlushFileBuffers(file.Get()));
    EXPECT_EQ(kErrorNegativeSeek, SetFilePointer(file.Get(), -5, FILE_END, position));
    EXPECT_EQ(kErrorInvalidParameter, SetFilePointer(file.Get(), 0, 7, position));

    std::uint64_t copied = 1;
    // Copying a range onto the same descriptor is refused, and copied is reset from its starting 1
    // to 0.
    EXPECT_EQ(kErrorNotSupported, CopyFileRange(file.Get(), file.Get(), 1, copied));
    EXPECT_EQ(0u, copied);
}

TEST_F(WindowsBackend, OpeningKeepsTheWindowsRules)
{
    std::uint32_t error = 0;
    struct SCase
    {
        const char* name;
        std::uint32_t disposition;
        std::uint32_t access;
        std::uint32_t expected;
    };
    {
        // Creates "there" and closes it at the end of the block, so the cases below meet an
        // existing file that nothing holds open.
        const CDescriptor existing(Open("there", GENERIC_WRITE, 0, CREATE_NEW, error));
        ASSERT_TRUE(existing.IsOpen()) << error;
    }
    std::filesystem::create_directory(folder_ / "folder");
    // Each open must fail with -1 and its own code. Truncating needs write access, disposition 9
    // is not a known disposition, and a folder cannot be opened this way.
    const SCase cases[] = {
        {"missing", OPEN_EXISTING, GENERIC_READ, kErrorFileNotFound},
        {"no-folder/file", CREATE_ALWAYS, GENERIC_WRITE, kErrorPathNotFound},
        {"there", CREATE_NEW, GENERIC_WRITE, kErrorFileExists},
        {"there", TRUNCATE_EXISTING, GENERIC_READ, kErrorInvalidParameter},
        {"there", 9, GENERIC_READ, kErrorInvalidParameter},
        {"folder", OPEN_EXISTING, GENERIC_READ, kErrorAccessDenied},
    };
    for (const SCase& c : cases)
    {
        EXPECT_EQ(-1, Open(c.name, c.access, FILE_SHARE_READ, c.disposition, error)) << c.name;
        EXPECT_EQ(c.expected, error) << c.name;
    }

    // Sharing is enforced: a writer that shares nothing keeps a second opener out.
    const CDescriptor writer(Open("there", GENERIC_WRITE, 0, OPEN_EXISTING, error));
    ASSERT_TRUE(writer.IsOpen()) << error;
    // The writer shared nothing, so even an opener that offers full sharing is refused.
    EXPECT_EQ(-1, Open("there", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, error));
    EXPECT_EQ(kErrorSharingViolation, error);

    // Invalid UTF-8 names no file.
    EXPECT_EQ(-1, OpenFile(Path("x") + "\xff", GENERIC_READ, 0, OPEN_EXISTING, 0, error));
    EXPECT_EQ(kErrorNoUnicodeTranslation, error);
}

TEST_F(WindowsBackend, LocksConflictBetweenHandlesOfOneProcess)
{
    std::uint32_t error = 0;
    const std::uint32_t share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    // Both handles share reading and writing, so they open together, and any conflict below comes
    // from byte-range locks alone.
    const CDescriptor first(Open("locked", GENERIC_READ | GENERIC_WRITE, share, CREATE_NEW, error));
    const CDescriptor second(Open("locked", GENERIC_READ | GENERIC_WRITE, share, OPEN_EXISTING, error));
    ASSERT_TRUE(first.IsOpen() && second.IsOpen()) << error;

    // The first handle locks bytes 10 to 14 exclusively. A shared lock at 12 overlaps them, while
    // one at 15 starts just past 10 + 5 and is granted.
    ASSERT_EQ(0u, LockFileEx(first.Get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 10, 5));
    EXPECT_EQ(kErrorLockViolation, LockFileEx(second.Get(), LOCKFILE_FAIL_IMMEDIATELY, 12, 1));
    EXPECT_EQ(0u, LockFileEx(second.Get(), LOCKFILE_FAIL_IMMEDIATELY, 15, 1));
    ASSERT_EQ(0u, UnlockFileEx(first.Get(), 10, 5));
    // After the unlock, the lock at 12 is granted, so the second handle now holds bytes 12 and 15
    // shared.
    EXPECT_EQ(0u, LockFileEx(second.Get(), LOCKFILE_FAIL_IMMEDIATELY, 12, 1));

    // Length 0 reaches past the end of the file, however far it grows.
    ASSERT_EQ(0u, LockFileEx(first.Get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 100, 0));
    // The lock at 100 with length 0 still covers offset 1 << 30, far past the end of the empty
    // file.
    EXPECT_EQ(kErrorLockViolation, LockFileEx(second.Get(), LOCKFILE_FAIL_IMMEDIATELY, 1u << 30, 1));
    EXPECT_EQ(0u, UnlockFileEx(first.Get(), 100, 0));
}

TEST_F(WindowsBackend, NamesAreRenamedRemovedAndDescribed)
{
    std::uint32_t error = 0;
    for (const char* name : {"a", "b"})
    {
        const CDescriptor file(Open(name, GENERIC_WRITE, 0, CREATE_NEW, error));
        ASSERT_TRUE(file.IsOpen()) << error;
    }
    // Without MOVEFILE_REPLACE_EXISTING an existing target is refused. With it, "a" replaces "b"
    // and the name "a" is gone.
    EXPECT_EQ(kErrorFileExists, RenameFile(Path("a"), Path("b"), 0));
    EXPECT_EQ(0u, RenameFile(Path("a"), Path("b"), MOVEFILE_REPLACE_EXISTING));
    EXPECT_FALSE(std::filesystem::exists(folder_ / "a"));
    EXPECT_EQ(kErrorFileNotFound, RemoveFile(Path("a")));

    FileInformation byName;
    // The same file reports the same identity whether it is looked up by name or through an open
    // handle, and its modification time is set.
    ASSERT_EQ(0u, GetFileInformationByName(Path("b"), true, byName));
    EXPECT_EQ(FileKind::Regular, byName.kind);
    EXPECT_EQ(1u, byName.links);
    {
        const CDescriptor file(Open("b", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, error));
        FileInformation byHandle;
        ASSERT_EQ(0u, GetFileInformationByHandle(file.Get(), byHandle));
        EXPECT_EQ(byName.identity, byHandle.identity);
        EXPECT_NE(0, byName.identity.modifiedNs);
        // An open file that does not share deletion stays.
        EXPECT_EQ(kErrorSharingViolation, RemoveFile(Path("b")));
    }
    // Once the reading handle is closed, the removal succeeds.
    EXPECT_EQ(0u, RemoveFile(Path("b")));

    FileInformation folder;
    ASSERT_EQ(0u, GetFileInformationByName(CString::ToMultiByte(folder_.u16string()), true, folder));
    EXPECT_EQ(FileKind::Directory, folder.kind);
    // Folders can be flushed by name, and a missing one gives the same not-found code as a missing
    // file.
    EXPECT_EQ(0u, FlushFolderBuffers(CString::ToMultiByte(folder_.u16string())));
    EXPECT_EQ(kErrorFileNotFound, FlushFolderBuffers(Path("none")));
    EXPECT_EQ(kErrorFileNotFound, GetFileInformationByName(Path("none"), true, folder));
}

TEST(WindowsSystem, VersionLanguageUserTimeAndRandomBytes)
{
    const COSVersion version;
    // The running system reports major version 6 or later, a non-zero build and a non-zero default
    // language.
    EXPECT_GE(version.GetMajorVersion(), 6u);
    EXPECT_GT(version.GetBuildNumber(), 0u);
    EXPECT_NE(0, version.GetSystemDefaultLanguageId());

    const CSid user = QVCore::CEnvironment::GetUserSid();
    EXPECT_EQ(u"S-1-5-", user.ToString().substr(0, 6));
    std::u16string name, domain;
    user.LookupAccount(name, domain);
    EXPECT_FALSE(name.empty());
    // The binary form parses back to an equal SID, while a nine-byte buffer is refused with an
    // argument exception.
    EXPECT_EQ(user, CSid::FromBytes(user.GetBytes()));
    const std::array<std::uint8_t, 9> cut{1, 1, 0, 0, 0, 0, 0, 5, 0};
    EXPECT_TRUE(Raised<QVCore::CArgumentException>([&] { CSid::FromBytes(cut); }));

    int offset = 9999;
    // For a date in range, the local offset must lie within 14 hours, or 840 minutes, either side
    // of UTC. The far earlier date is refused as an invalid parameter.
    ASSERT_EQ(0u, GetLocalOffsetMinutes(LocalTime{2024, 7, 1, 12, 0, 0}, offset));
    EXPECT_LE(std::abs(offset), 14 * 60);
    EXPECT_EQ(kErrorInvalidParameter, GetLocalOffsetMinutes(LocalTime{1500, 1, 1, 0, 0, 0}, offset));

    std::array<std::uint8_t, 64> first{}, second{};
    ASSERT_EQ(0u, GenerateRandom(first));
    ASSERT_EQ(0u, GenerateRandom(second));
    // Two 64-byte draws are expected to differ.
    EXPECT_NE(first, second);
    EXPECT_NE(0u, GetCurrentThreadId());
    EXPECT_NE(nullptr, GetProgramEntryPoint());
}

TEST(WindowsSystem, TheRegistryIsTheSystems)
{
    // Opens the 64-bit view of the machine hive. The known key must exist and hold a non-empty
    // system root.
    const CRegistryKey machine = CRegistryKey::LocalMachine(KEY_WOW64_64KEY);
    const auto current = machine.OpenSubKey(u"Software\\Microsoft\\Windows NT\\CurrentVersion");
    ASSERT_TRUE(current.has_value());
    EXPECT_FALSE(current->GetValueString(u"SystemRoot").empty());
    // A missing value reads as an empty string and a missing subkey as false, and neither raises.
    EXPECT_EQ(u"", current->GetValueString(u"NoSuchValue-qv"));
    EXPECT_FALSE(machine.SubKeyExists(u"Software\\NoSuchKey-qv"));
    // A value of another type (binary) is "invalid data".
    const auto raised = Raised<CWin32Exception>([&] { current->GetValueString(u"DigitalProductId"); });
    ASSERT_TRUE(raised);
    EXPECT_EQ(kErrorInvalidData, raised->GetCode());
}

TEST_F(WindowsBackend, ModulesLoadByFullPathAndCarryTheirVersion)
{
    CPEModule system;
    // Loads by name and looks up an export. A missing export raises with kErrorProcNotFound
    // instead of returning null.
    system.Load(u"kernel32.dll");
    EXPECT_NE(nullptr, system.GetProcAddress("GetTickCount"));
    const auto missing = Raised<CWin32Exception>([&] { system.GetProcAddress("NoSuchEntry"); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(kErrorProcNotFound, missing->GetCode());
    const std::u16string path = system.GetModuleFileNameW();
    // A backslash in the file name shows that the module reports a full path, not just the name it
    // was loaded by.
    EXPECT_NE(std::u16string::npos, path.find(u"\\"));
    QVCore::CVersion version;
    EXPECT_TRUE(system.GetVersion(version));
    EXPECT_GT(version.Major(), 0);

    // A file that is not an x86-64 image is refused before the loader sees it; a missing one is 126.
    {
        // The stream is closed at the end of this block, before the load reads the file.
        std::ofstream(folder_ / "text.dll") << "not a library";
    }
    CPEModule module;
    // The text file is refused with the bad-format code, and the absent file with the
    // module-not-found code.
    const auto text = Raised<CWin32Exception>([&] { module.Load(PathW("text.dll").c_str()); });
    ASSERT_TRUE(text);
    EXPECT_EQ(kErrorBadExeFormat, text->GetCode());
    const auto absent = Raised<CWin32Exception>([&] { module.Load(PathW("absent.dll").c_str()); });
    ASSERT_TRUE(absent);
    EXPECT_EQ(kErrorModuleNotFound, absent->GetCode());

    // The main program, borrowed.
    const CPEModule program = CPEModule::FromAddress(GetProgramEntryPoint());
    EXPECT_TRUE(program.IsBorrowed());
    EXPECT_EQ(u".exe", program.GetModuleFileNameW().substr(program.GetModuleFileNameW().size() - 4));
}

TEST_F(WindowsBackend, ASealedImageCannotBeChangedWhileItLives)
{
    std::vector<std::uint8_t> bytes;
    std::uint32_t error = 0;
    CPEModule system;
    system.Load(u"version.dll");
    // Reads version.dll's bytes while letting others read the file too.
    ASSERT_TRUE(
        ReadWholeFile(CString::ToMultiByte(system.GetModuleFileNameW()), FILE_SHARE_READ, bytes, error));
    // While the image lives, its file can be neither opened for writing, even with full sharing,
    // nor removed.
    CSealedImage image(bytes, u"copy of version.dll");
    const std::string path = image.GetPath();
    EXPECT_EQ(-1, OpenFile(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0, error));
    EXPECT_EQ(kErrorSharingViolation, error);
    EXPECT_NE(0u, RemoveFile(path));

    CPEModule copy;
    // Loading moves the image into the module, which then exports what version.dll does. Replacing
    // the module with an empty one releases the image, and its file disappears.
    copy.Load(std::move(image), u"version.dll");
    EXPECT_NE(nullptr, copy.GetProcAddress("GetFileVersionInfoW"));
    copy = CPEModule();
    EXPECT_FALSE(std::filesystem::exists(CString::ToWideChar(path)));
}

TEST(WindowsSystem, StackTracesNameTheirModules)
{
    const QVCore::CStackTrace trace = QVCore::CStackTrace::Capture();
    ASSERT_FALSE(trace.frames.empty());
    // Each frame is written as a module name plus a hexadecimal offset, so the test program's own
    // frames show ".exe+0x".
    EXPECT_NE(std::u16string::npos, trace.ToText().find(u".exe+0x"));
}

TEST(WindowsSystem, FullPathsFollowTheSystemsRules)
{
    // ".." drops the folder before it, and forward slashes and "." parts are turned into the
    // canonical form.
    EXPECT_EQ(u"C:\\a\\c", QVCore::IO::CPath::GetFullPath(u"C:\\a\\b\\..\\c"));
    EXPECT_EQ(u"C:\\a\\b", QVCore::IO::CPath::GetFullPath(u"C:/a/./b"));
}

// A self-signed certificate of its own, as DER: in no system store.
std::vector<std::uint8_t> MakeTestRoot()
{
    // Makes a P-256 key and a certificate that names itself as issuer, valid from now for 3600
    // seconds and signed with that key using SHA-256. Version 2 means X.509 v3, because the field
    // counts from zero.
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    X509* certificate = X509_new();
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 7);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("QV test root"), -1, -1, 0);
    X509_set_issuer_name(certificate, name);
    X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
    X509_set_pubkey(certificate, key);
    X509_sign(certificate, key, EVP_sha256());
    unsigned char* der = nullptr;
    // i2d_X509 allocates the DER buffer itself and returns its length, negative on failure, which
    // std::max turns into an empty result. The buffer, the certificate and the key are all freed
    // before returning.
    const int length = i2d_X509(certificate, &der);
    std::vector<std::uint8_t> bytes(der, der + std::max(length, 0));
    OPENSSL_free(der);
    X509_free(certificate);
    EVP_PKEY_free(key);
    return bytes;
}

TEST_F(WindowsBackend, TheRootStoreIsTheSystemsAndTheConfiguredRoots)
{
    using QVCore::Security::Cryptography::CX509StoreImpl;
    const auto system = GetSystemRootCertificates();
    ASSERT_TRUE(system.has_value());
    // A freshly made certificate, so no system store can already hold it.
    const std::vector<std::uint8_t> own = MakeTestRoot();
    ASSERT_FALSE(own.empty());
    {
        std::ofstream(folder_ / "root.der", std::ios::binary)
            .write(reinterpret_cast<const char*>(own.data()), static_cast<std::streamsize>(own.size()));
    }
    // Compares the raw DER bytes with each certificate in the store.
    const auto holds = [](const CX509StoreImpl& store, const std::vector<std::uint8_t>& der)
    {
        return std::ranges::any_of(store.GetCertificates(),
                                   [&](const auto& c) { return c.GetRawData() == der; });
    };

    const CX509StoreImpl plain(u"Root", 1, 2);
    EXPECT_FALSE(holds(plain, own));
    QVTest::CScopedEnvironment configured("QV_TRUSTED_ROOTS", CString::ToMultiByte(PathW("root.der")));
    // With QV_TRUSTED_ROOTS naming the DER file, a store built afterwards holds exactly one more
    // certificate, the configured one.
    const CX509StoreImpl added(u"Root", 1, 2);
    EXPECT_TRUE(holds(added, own));
    EXPECT_EQ(plain.GetCertificates().size() + 1, added.GetCertificates().size());
    // Each system root held by the plain store is kept in the configured store, so the configured
    // root adds to the system roots rather than replacing them.
    for (const auto& der : *system)
    {
        if (holds(plain, der))
        {
            EXPECT_TRUE(holds(added, der));
        }
    }
    // Wine's store holds the host's roots; a store without any would leave the first part unproven.
    EXPECT_FALSE(plain.GetCertificates().empty());
}

TEST(WindowsLibrary, TheLibraryCarriesTheProjectVersionAndItsFactory)
{
    // Beside the test program in the build folder.
    const std::u16string program = CPEModule().GetModuleFileNameW();
    // The build supplies the library's name as QV_TEST_PACKAGER_DLL, and it is looked for in the
    // test program's folder.
    const std::u16string path = QVCore::IO::CPath::Combine(
        QVCore::IO::CPath::GetDirectoryName(program.c_str()).c_str(), QV_TEST_PACKAGER_DLL);
    QVCore::CVersion version;
    // The version resource must print as the project version, and the loaded library must export
    // CreatePackager.
    ASSERT_TRUE(GetFileVersion(path.c_str(), version));
    EXPECT_EQ(QV_TEST_PROJECT_VERSION, version.ToString());
    CPEModule library;
    library.Load(path.c_str());
    EXPECT_NE(nullptr, library.GetProcAddress("CreatePackager"));
}

} // namespace

#endif
