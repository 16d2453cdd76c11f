#pragma once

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
};

} // namespace QVCore::IO
