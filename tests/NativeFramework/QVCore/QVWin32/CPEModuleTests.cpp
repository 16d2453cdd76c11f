#include "QVCore/CExceptions.h"
#include "QVCore/CString.h"
#include "QVWin32/CPEModule.h"
#include "QVWin32/CSealedImage.h"
#include "QVWin32/CWin32Exception.h"
#include "support/FixtureModules.h"
#include "support/Raised.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

using QVWin32::CPEModule;
using QVWin32::CWin32Exception;

namespace
{

// Widens each byte of the narrow path into one char16_t, so the result matches CPEModule's UTF-16
// names only while the path is ASCII.
std::u16string U16(const std::filesystem::path& path)
{
    const std::string text = path.string();
    return std::u16string(text.begin(), text.end());
}

void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before the caller loads it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// An ELF header of the given class and machine, padded so that it is long enough to be read.
std::vector<std::uint8_t> ElfHeader(std::uint8_t elfClass, std::uint16_t machine)
{
    // 64 bytes is the size of a 64-bit ELF header and covers the 52-byte 32-bit one, so neither
    // class is rejected merely for being short.
    std::vector<std::uint8_t> bytes(64, 0);
    std::memcpy(bytes.data(), ELFMAG, SELFMAG);
    bytes[EI_CLASS] = elfClass;
    bytes[EI_DATA] = ELFDATA2LSB;
    bytes[EI_VERSION] = EV_CURRENT;
    // Bytes 16 and 18 to 19 are e_type and e_machine; the low byte is written first to agree with
    // ELFDATA2LSB, and the high byte of the type stays 0.
    bytes[16] = ET_DYN;
    bytes[18] = static_cast<std::uint8_t>(machine & 0xFF);
    bytes[19] = static_cast<std::uint8_t>(machine >> 8);
    return bytes;
}

TEST(CPEModule, LoadsALibraryAndFindsItsEntryPoint)
{
    CPEModule module;
    module.Load(U16(QVTest::VersionedFixtureModule()).c_str());
    ASSERT_NE(nullptr, module.GetHandle());
    EXPECT_FALSE(module.IsBorrowed());
    // GetProcAddress gives an untyped pointer, so it is cast to the fixture's signature before the
    // call.
    auto answer = reinterpret_cast<int (*)()>(module.GetProcAddress("QvTestAnswer"));
    EXPECT_EQ(42, answer());
    // The reported name is the absolute, normalised form of the path given to Load, not the
    // relative path itself.
    EXPECT_EQ(U16(std::filesystem::absolute(QVTest::VersionedFixtureModule()).lexically_normal()),
              module.GetModuleFileNameW());

    // Looking up a missing symbol raises CWin32Exception with code 127 rather than returning null.
    auto missing = QVTest::Raised<CWin32Exception>([&] { module.GetProcAddress("NoSuchEntry"); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(127u, missing->GetCode());

    // A second Load replaces the first module.
    module.Load(U16(QVTest::PlainFixtureModule()).c_str());
    // 7 rather than 42 shows the plain fixture now answers, not the versioned one.
    EXPECT_EQ(7, reinterpret_cast<int (*)()>(module.GetProcAddress("QvTestAnswer"))());
}

// A module reports a version only when its image holds the version note.
TEST(CPEModule, VersionComesFromTheNoteOrIsAbsent)
{
    CPEModule versioned;
    versioned.Load(U16(QVTest::VersionedFixtureModule()).c_str());
    QVCore::CVersion version;
    ASSERT_TRUE(versioned.GetVersion(version));
    EXPECT_EQ(QVCore::CVersion(2, 5, 300, 7), version);

    // The packager library carries the project's version.
    CPEModule packager;
    packager.Load(U16(QVTest::LibraryPath()).c_str());
    ASSERT_TRUE(packager.GetVersion(version));
    EXPECT_EQ(QVCore::CVersion(QV_VERSION_MAJOR, QV_VERSION_MINOR, QV_VERSION_BUILD, QV_VERSION_REVISION),
              version);
    EXPECT_NE(nullptr, packager.GetProcAddress("CreatePackager"));

    CPEModule plain;
    plain.Load(U16(QVTest::PlainFixtureModule()).c_str());
    // Starting from 9.9 proves that a failed GetVersion leaves its argument unwritten.
    QVCore::CVersion untouched(9, 9);
    EXPECT_FALSE(plain.GetVersion(untouched));
    EXPECT_EQ(QVCore::CVersion(9, 9), untouched);
}

// Every file that is not a loadable library gives code 193, while a path with nothing behind it
// gives 126; the message is the path passed to Load.
TEST(CPEModule, RefusedFilesCarryTheirCodeAndPath)
{
    QVTest::CTempDir dir;
    WriteFile(dir.Path() / "x86.so", ElfHeader(ELFCLASS32, EM_386));
    WriteFile(dir.Path() / "arm64.so", ElfHeader(ELFCLASS64, EM_AARCH64));
    WriteFile(dir.Path() / "text.so", {'h', 'e', 'l', 'l', 'o', '\n'});
    WriteFile(dir.Path() / "empty.so", {});
    struct SCase
    {
        const char* name;
        std::uint32_t code;
    };
    // The 32-bit x86 and arm64 headers are valid ELF but are refused together with text and empty
    // files, all with the same code.
    for (const SCase& c : {SCase{"x86.so", 193}, SCase{"arm64.so", 193}, SCase{"text.so", 193},
                           SCase{"empty.so", 193}, SCase{"missing.so", 126}})
    {
        SCOPED_TRACE(c.name);
        const std::u16string path = U16(dir.Path() / c.name);
        CPEModule module;
        auto raised = QVTest::Raised<CWin32Exception>([&] { module.Load(path.c_str()); });
        ASSERT_TRUE(raised);
        EXPECT_EQ(c.code, raised->GetCode());
        EXPECT_EQ(path, raised->GetRawMessage());
        // A failed Load leaves the module without a handle.
        EXPECT_EQ(nullptr, module.GetHandle());
    }
}

// A library loaded from an image runs the image's bytes, and its version is read from them too.
TEST(CPEModule, LoadsALibraryFromItsImage)
{
    const std::vector<std::uint8_t> bytes = QVTest::ReadFileBytes(QVTest::VersionedFixtureModule());
    CPEModule module;
    module.Load(QVWin32::CSealedImage(QVTest::WithFileVersion(bytes, 3, 1, 4, 1), u"versioned.so"),
                u"/nowhere/versioned.so");
    ASSERT_NE(nullptr, module.GetHandle());
    EXPECT_FALSE(module.IsBorrowed());
    EXPECT_EQ(42, reinterpret_cast<int (*)()>(module.GetProcAddress("QvTestAnswer"))());
    QVCore::CVersion version;
    ASSERT_TRUE(module.GetVersion(version));
    EXPECT_EQ(QVCore::CVersion(3, 1, 4, 1), version);

    // A second Load replaces the first module.
    module.Load(QVWin32::CSealedImage(QVTest::ReadFileBytes(QVTest::PlainFixtureModule()), u"plain.so"),
                u"/nowhere/plain.so");
    EXPECT_EQ(7, reinterpret_cast<int (*)()>(module.GetProcAddress("QvTestAnswer"))());
    // The plain image has no note, so after the replacement GetVersion returns false.
    EXPECT_FALSE(module.GetVersion(version));
}

// The image's bytes cannot be changed once it is made, through its descriptor or any other.
TEST(CPEModule, AnImageIsSealed)
{
    // 100 bytes of 0x5A, checked unchanged at the end after every write attempt.
    const QVWin32::CSealedImage image(std::vector<std::uint8_t>(100, 0x5A), u"sealed");
    const int fd = image.GetDescriptor().Get();
    const std::uint8_t byte = 0;
    // Writing, shrinking, growing and adding a further seal each fail on the image's own
    // descriptor.
    EXPECT_EQ(-1, ::pwrite(fd, &byte, 1, 0));
    EXPECT_EQ(-1, ::ftruncate(fd, 10));
    EXPECT_EQ(-1, ::ftruncate(fd, 1000));
    EXPECT_EQ(-1, ::fcntl(fd, F_ADD_SEALS, F_SEAL_FUTURE_WRITE));
    // Reopening by path may be refused outright; if it succeeds, a write through the new
    // descriptor must still fail.
    const int again = ::open(image.GetPath().c_str(), O_RDWR | O_CLOEXEC);
    if (again >= 0)
    {
        EXPECT_EQ(-1, ::pwrite(again, &byte, 1, 0));
        ::close(again);
    }
    std::array<std::uint8_t, 100> read{};
    EXPECT_TRUE(image.GetDescriptor().ReadAt(0, read));
    EXPECT_EQ(std::vector<std::uint8_t>(100, 0x5A), std::vector<std::uint8_t>(read.begin(), read.end()));
}

TEST(CPEModule, RefusedImagesCarryTheirCodeAndName)
{
    struct SCase
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    // The same refused contents as the file test, now given as images; the code is 193 for each.
    const SCase cases[] = {{"x86.so", ElfHeader(ELFCLASS32, EM_386)},
                           {"arm64.so", ElfHeader(ELFCLASS64, EM_AARCH64)},
                           {"text.so", {'h', 'e', 'l', 'l', 'o', '\n'}},
                           {"empty.so", {}}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::u16string name = U16(std::filesystem::path("/nowhere") / c.name);
        CPEModule module;
        auto raised = QVTest::Raised<CWin32Exception>(
            [&] { module.Load(QVWin32::CSealedImage(c.bytes, U16(c.name)), name.c_str()); });
        ASSERT_TRUE(raised);
        EXPECT_EQ(193u, raised->GetCode());
        // The message is the name passed to Load, not the image's own name.
        EXPECT_EQ(name, raised->GetRawMessage());
        EXPECT_EQ(nullptr, module.GetHandle());
    }
    // An x86-64 header with nothing behind it is left to the loader, which refuses it.
    std::vector<std::uint8_t> truncated = ElfHeader(ELFCLASS64, EM_X86_64);
    CPEModule module;
    auto raised = QVTest::Raised<CWin32Exception>(
        [&] { module.Load(QVWin32::CSealedImage(truncated, u"truncated.so"), u"truncated.so"); });
    ASSERT_TRUE(raised);
    EXPECT_EQ(126u, raised->GetCode());
}

// The loader knows a library by the name it was opened under; a library that stays mapped after it
// is freed keeps its image's name, so a later image must never be opened under that same name.
TEST(CPEModule, AnImageThatStaysLoadedKeepsItsName)
{
    CPEModule module;
    module.Load(
        QVWin32::CSealedImage(QVTest::ReadFileBytes(QVTest::VersionedFixtureModule()), u"versioned.so"),
        u"versioned.so");
    // The name the loader holds for the library loaded from the image.
    const std::string firstName = QVCore::CString::ToMultiByte(module.GetModuleFileNameW());
    // As a library with unique symbols would be: never unmapped.
    void* pinned = ::dlopen(firstName.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    ASSERT_NE(nullptr, pinned);
    ::dlclose(pinned);
    // Assigning an empty module releases the first library, which stays mapped because of
    // RTLD_NODELETE.
    module = CPEModule();

    module.Load(QVWin32::CSealedImage(QVTest::ReadFileBytes(QVTest::PlainFixtureModule()), u"plain.so"),
                u"plain.so");
    EXPECT_EQ(7, reinterpret_cast<int (*)()>(module.GetProcAddress("QvTestAnswer"))());
    // Were the plain image opened under the first name, the loader would return the pinned library
    // and the call above would answer 42, not 7.
    EXPECT_NE(firstName, QVCore::CString::ToMultiByte(module.GetModuleFileNameW()));
}

// A module with no handle refuses lookups with CInvalidOperationException, yet still reports a
// file name.
TEST(CPEModule, WithoutHandle)
{
    CPEModule module;
    EXPECT_TRUE(QVTest::Raised<QVCore::CInvalidOperationException>([&] { module.GetProcAddress("x"); }));
    QVCore::CVersion version;
    EXPECT_TRUE(QVTest::Raised<QVCore::CInvalidOperationException>([&] { module.GetVersion(version); }));
    // Without a handle the name is the executable's.
    EXPECT_EQ(U16(std::filesystem::read_symlink("/proc/self/exe")), module.GetModuleFileNameW());
}

// FromAddress finds the library mapping an address and holds it as borrowed, so dropping the
// borrowed module does not free the library.
TEST(CPEModule, BorrowsTheLibraryHoldingAnAddress)
{
    CPEModule owner;
    owner.Load(U16(QVTest::VersionedFixtureModule()).c_str());
    void* entry = owner.GetProcAddress("QvTestAnswer");
    {
        CPEModule borrowed = CPEModule::FromAddress(entry);
        EXPECT_TRUE(borrowed.IsBorrowed());
        EXPECT_EQ(owner.GetHandle(), borrowed.GetHandle());
        EXPECT_EQ(entry, borrowed.GetProcAddress("QvTestAnswer"));
    }
    // The borrowed handle went away without freeing the library.
    EXPECT_EQ(42, reinterpret_cast<int (*)()>(owner.GetProcAddress("QvTestAnswer"))());
    int onTheStack = 0;
    // An address on the stack lies in no loaded module, so FromAddress raises code 126.
    auto raised = QVTest::Raised<CWin32Exception>([&] { CPEModule::FromAddress(&onTheStack); });
    ASSERT_TRUE(raised);
    EXPECT_EQ(126u, raised->GetCode());
}

TEST(CPEModule, BorrowsTheMainProgramHoldingAnAddress)
{
    // A static object lives in the program's own image, so the borrowed module is the executable,
    // with a non-null handle.
    static const int inTheProgram = 0;
    CPEModule program = CPEModule::FromAddress(&inTheProgram);
    EXPECT_TRUE(program.IsBorrowed());
    EXPECT_NE(nullptr, program.GetHandle());
    EXPECT_EQ(U16(std::filesystem::read_symlink("/proc/self/exe")), program.GetModuleFileNameW());
}

} // namespace
