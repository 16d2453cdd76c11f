#pragma once

#include "QVWin32/CDescriptor.h"

#include <cstdint>
#include <span>
#include <string>

namespace QVWin32
{

// A copy of a library's bytes that nobody can change. On POSIX an anonymous in-memory file, sealed
// against writing, growing and shrinking once it is filled, and held only by its descriptor. On
// Windows, whose loader takes only names, a new file in the user's temporary folder, read back and
// compared once written and held open with sharing for reading only, so nobody can write, rename
// or delete it while the image lives; it is deleted with the image. A library loaded from it runs
// exactly these bytes, whatever later happens to any file they were read from or written to.
class CSealedImage
{
public:
    // name labels the memory file (as the process's mappings show it). A failing system call
    // raises CWin32Exception with its code.
    CSealedImage(std::span<const std::uint8_t> bytes, const std::u16string& name);
    CSealedImage(CSealedImage&&) noexcept = default;
    CSealedImage& operator=(CSealedImage&&) noexcept = default;
    ~CSealedImage();

    // A name that reaches this descriptor itself ("/proc/self/fd/N"); on Windows the held file's
    // full path.
    std::string GetPath() const;

    const CDescriptor& GetDescriptor() const noexcept { return descriptor_; }

    // Leaves the descriptor open for the rest of the process (see CPEModule).
    void Abandon() noexcept { descriptor_.Release(); }

private:
    CDescriptor descriptor_;
    // The held file's path, on Windows (UTF-8).
    std::string path_;
};

} // namespace QVWin32
