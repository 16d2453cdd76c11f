#pragma once

#include <string>

namespace QVCore::IO
{

// Operations on path texts. "\" and "/" both separate components and ":" ends a drive when a path
// is taken apart; paths are joined and resolved with "/".
class CPath
{
public:
    // path2 alone when path1 is empty or path2 is rooted (starts with a separator or has a drive);
    // path1 alone when path2 is empty; otherwise path1, "/" unless path1 ends with a separator or
    // ":", and path2. Null arguments raise CArgumentNullException ("path1", "path2").
    static std::u16string Combine(const char16_t* path1, const char16_t* path2);

    // The text after the last separator or ":" (empty when the path ends with one).
    static std::u16string GetFileName(const char16_t* path);

    // The file name's extension with its dot ("" when the file name has no dot).
    static std::u16string GetExtension(const char16_t* path);

    // The path with its file name's extension replaced by extension (which carries its own dot),
    // or with extension appended when the file name has none.
    static std::u16string ChangeExtension(const char16_t* path, const char16_t* extension);

    // The path without its last component; a root ("/", "//", "X:\") stays as it is, a bare name
    // gives an empty text.
    static std::u16string GetDirectoryName(const char16_t* path);

    // The absolute form: a relative path is resolved against the current directory, "\" becomes
    // "/", "." and ".." components are resolved and repeated separators folded (a leading "//"
    // stays, as it names a network share). The file need not exist. A failure to read the
    // current directory raises CWin32Exception.
    static std::u16string GetFullPath(const char16_t* path);

    // The path unchanged once the file or folder is known to exist; a missing one raises
    // CWin32Exception 2, another failure its own code.
    static std::u16string NormalizePath(const char16_t* path);

    // The temporary folder (TMPDIR, else /tmp) with a trailing "/"; it must exist.
    static std::u16string GetTempPathW();
};

} // namespace QVCore::IO
