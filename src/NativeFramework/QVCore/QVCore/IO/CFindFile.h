#pragma once

#include <memory>
#include <string>

namespace QVCore::IO
{

// Walks a folder, and optionally its subfolders, for entries whose names match a pattern.
// Entries of one folder come in ordinal name order; a subfolder's entries follow the subfolder's
// own entry. Symbolic links to folders are reported but not descended into.
class CFindFile
{
public:
    struct SEntry
    {
        std::u16string path; // the folder given, combined with the names below it
        std::u16string name; // the entry's own name
        bool isDirectory = false;
    };

    // pattern holds "*" (any run of characters) and "?" (one character), matched without regard
    // to the case of a to z. Null path or pattern raises CArgumentNullException ("path",
    // "pattern"); neither directories nor files raises CArgumentException ("includeDirectories").
    // A folder that cannot be read raises CWin32Exception.
    CFindFile(const char16_t* path, const char16_t* pattern, bool includeDirectories, bool includeFiles,
              bool recursive);
    CFindFile(CFindFile&&) noexcept;
    CFindFile& operator=(CFindFile&&) noexcept;
    ~CFindFile();

    // The next matching entry; false once the walk is done. A subfolder that cannot be read
    // raises CWin32Exception.
    bool Next(SEntry& entry);

    // True when name matches pattern.
    static bool Matches(std::u16string_view pattern, std::u16string_view name);

private:
    class impl;
    std::unique_ptr<impl> impl_;
};

} // namespace QVCore::IO
