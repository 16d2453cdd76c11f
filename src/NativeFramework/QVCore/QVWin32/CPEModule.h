#pragma once

#include "QVCore/CVersion.h"
#include "QVWin32/CSealedImage.h"

#include <memory>
#include <string>

namespace QVWin32
{

// A loaded shared library. The handle is either owned (loaded here; freed on destruction or on
// the next Load) or borrowed (a library the process already holds; never freed here). What follows
// says ELF for the POSIX backend; on Windows the library is an x86-64 PE image, loaded by its full
// path with its imports looked up only beside it and in System32 (a bare name loads from System32
// alone), an image is loaded through the held file's path, and the version is the file version of
// the version resource.
class CPEModule
{
public:
    // A module without handle.
    CPEModule() noexcept;
    CPEModule(CPEModule&&) noexcept;
    CPEModule& operator=(CPEModule&&) noexcept;
    ~CPEModule();

    // The already-loaded library (or the main program) that holds address, borrowed. An address in
    // no loaded object raises CWin32Exception 126.
    static CPEModule FromAddress(const void* address);

    // Frees an owned previous module, then loads the library at path. A file that is not an
    // x86-64 ELF object of this process's class raises CWin32Exception 193 before loading is tried;
    // a missing file (or one whose dependencies cannot be loaded) 126; the path is the message.
    void Load(const char16_t* path);

    // Frees an owned previous module, then loads the library held by image, which the module keeps
    // while it holds the library. The loader opens the image through its descriptor, so what runs
    // is exactly the image's bytes, and no name is looked up anywhere. name says where the bytes
    // stand on disk, for messages: an image that is not an x86-64 ELF object of this process's
    // class raises CWin32Exception 193 before loading is tried, one the loader refuses 126, each
    // with name as the message.
    void Load(CSealedImage image, const char16_t* name);

    void* GetHandle() const noexcept;
    bool IsBorrowed() const noexcept;

    // The entry point of that name. A module without handle raises CInvalidOperationException; a
    // missing entry point CWin32Exception 127 with the name as message.
    void* GetProcAddress(const char* name) const;

    // The full path of the module's file, or of the process's executable when there is no handle;
    // for a library loaded from an image, its descriptor's path.
    // A path of 32,256 characters or more raises CInvalidOperationException.
    std::u16string GetModuleFileNameW() const;

    // The file version from the ".note.qv.version" note of the module's file (of the image, for a
    // library loaded from one): true with version set, false (nothing raised) when the file has no
    // such note or is not a 64-bit ELF file. A module without handle raises
    // CInvalidOperationException; an unreadable file CWin32Exception with the path as message.
    bool GetVersion(QVCore::CVersion& version) const;

private:
    // A module that borrows handle; a null handle (no loaded object) raises CWin32Exception 126.
    static CPEModule Borrowed(void* handle);

    class impl;
    std::unique_ptr<impl> impl_;
};

} // namespace QVWin32
