#pragma once

#include <cstdint>
#include <vector>

namespace QVCore::IO
{

// Whole-file operations.
class CFile
{
public:
    // True for an existing file that is not a directory; false for an empty path, a directory or a
    // missing file or folder. Any other failure (access denied, a loop of links, ...) raises
    // CWin32Exception. A null path raises CArgumentNullException ("filePath").
    static bool Exists(const char16_t* filePath);

    // The whole content of a file, opened for reading with read and write sharing. With
    // lockWhileReading the content is read under an exclusive byte-range lock over its length, so a
    // writer that locks likewise is never seen half-way. A failing open or read raises
    // CWin32Exception.
    static std::vector<std::uint8_t> ReadAllBytes(const char16_t* filePath, bool lockWhileReading = false);

    // Makes the folder's entries durable (a file just created in it or renamed into it): the folder
    // is synced to disk. A file system that cannot sync a folder counts as done; any other failure
    // (no such folder, an I/O error) raises CWin32Exception naming the folder. An empty path is the
    // current folder.
    static void FlushFolder(const char16_t* folderPath);
};

} // namespace QVCore::IO
