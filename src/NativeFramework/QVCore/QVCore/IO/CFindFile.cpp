/*
 * Lists a folder tree lazily in depth-first order, filtering entries by kind and a wildcard
 * pattern. ReadFolder lists one folder sorted by name, and impl::Push stacks that listing onto
 * pending in reverse. Next pops from the back, stacks a subfolder's entries when recursive, and
 * returns the first entry whose kind is wanted and whose name passes Matches. The constructor
 * reads the starting folder, so later folders are read only as Next reaches them.
 */
#include "QVCore/IO/CFindFile.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CString.h"
#include "QVCore/IO/CPath.h"
#include "QVWin32/CWin32Exception.h"
#include "QVWin32/PathText.h"
#include "QVWin32/SystemErrors.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace QVCore::IO
{

namespace
{
char16_t FoldCase(char16_t c)
{
    // Only ASCII a to z are folded; every other character must match exactly.
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

// The entries of one folder, sorted by name.
std::vector<CFindFile::SEntry> ReadFolder(const std::u16string& folder)
{
    std::error_code error;
    std::filesystem::directory_iterator it(QVWin32::PathFromText(folder), error);
    std::vector<CFindFile::SEntry> entries;
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error))
    {
        const std::u16string name = QVWin32::PathText(it->path().filename());
        std::error_code typeError;
        // A symbolic link counts as a file, so the walk never descends through it. A failed type
        // query leaves the entry a file.
        const bool isDirectory = !it->is_symlink(typeError) && it->is_directory(typeError);
        entries.push_back({CPath::Combine(folder.c_str(), name.c_str()), name, isDirectory});
    }
    if (error)
    {
        throw QVWin32::CWin32Exception(QVWin32::Win32ErrorFromErrno(error.value()), folder,
                                       QV_SITE(u"QVCore::IO::CFindFile::Next"));
    }
    // Ordinal comparison of UTF-16 code units, which is case-sensitive, so "B" sorts before "a".
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return entries;
}
} // namespace

class CFindFile::impl
{
public:
    std::u16string pattern;
    bool includeDirectories = false;
    bool includeFiles = false;
    bool recursive = false;
    // Entries read but not yet handed out, the next one at the back.
    std::vector<SEntry> pending;

    void Push(const std::u16string& folder)
    {
        std::vector<SEntry> entries = ReadFolder(folder);
        // Reversing puts the smallest name at the back, where Next takes it. Appending on top of
        // unfinished siblings hands out a subfolder's contents before the entries after it.
        pending.insert(pending.end(), std::make_move_iterator(entries.rbegin()),
                       std::make_move_iterator(entries.rend()));
    }
};

CFindFile::CFindFile(const char16_t* path, const char16_t* pattern, bool includeDirectories,
                     bool includeFiles, bool recursive)
{
    if (path == nullptr)
    {
        throw CArgumentNullException(u"path", std::nullopt, QV_SITE(u"QVCore::IO::CFindFile::CFindFile"));
    }
    if (pattern == nullptr)
    {
        throw CArgumentNullException(u"pattern", std::nullopt, QV_SITE(u"QVCore::IO::CFindFile::CFindFile"));
    }
    if (!includeDirectories && !includeFiles)
    {
        throw CArgumentException(u"includeDirectories",
                                 u"Either \"Include directories\" or \"Include files\" must be specified",
                                 QV_SITE(u"QVCore::IO::CFindFile::CFindFile"));
    }
    impl_ = std::make_unique<impl>();
    impl_->pattern = pattern;
    impl_->includeDirectories = includeDirectories;
    impl_->includeFiles = includeFiles;
    impl_->recursive = recursive;
    // Read the starting folder now so that a missing one is reported at construction.
    impl_->Push(path);
}

CFindFile::CFindFile(CFindFile&&) noexcept = default;
CFindFile& CFindFile::operator=(CFindFile&&) noexcept = default;
CFindFile::~CFindFile() = default;

bool CFindFile::Next(SEntry& entry)
{
    // A moved-from object has no impl_ and simply reports the end.
    while (impl_ && !impl_->pending.empty())
    {
        SEntry candidate = std::move(impl_->pending.back());
        impl_->pending.pop_back();
        if (candidate.isDirectory && impl_->recursive)
        {
            // The subfolder is stacked before the pattern test, so with "*.txt" a folder named
            // "docs" is still searched.
            impl_->Push(candidate.path);
        }
        const bool wanted = candidate.isDirectory ? impl_->includeDirectories : impl_->includeFiles;
        if (wanted && Matches(impl_->pattern, candidate.name))
        {
            entry = std::move(candidate);
            return true;
        }
    }
    return false;
}

bool CFindFile::Matches(std::u16string_view pattern, std::u16string_view name)
{
    // Greedy match with one backtrack point: the last "*" seen.
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t star = std::u16string_view::npos;
    std::size_t resume = 0;
    while (n < name.size())
    {
        if (p < pattern.size() && (pattern[p] == u'?' || FoldCase(pattern[p]) == FoldCase(name[n])))
        {
            ++p;
            ++n;
        }
        else if (p < pattern.size() && pattern[p] == u'*')
        {
            // For "a*c" against "abbc": "a" matches, the star records resume 1, "c" fails on both
            // "b"s and retries from n 2, then n 3, and "c" matches at the end.
            star = p++;
            resume = n;
        }
        else if (star != std::u16string_view::npos)
        {
            p = star + 1;
            n = ++resume;
        }
        else
        {
            // A mismatch with no earlier "*" to retry from cannot match.
            return false;
        }
    }
    // Trailing stars match the empty rest, so "abc*" matches "abc".
    while (p < pattern.size() && pattern[p] == u'*')
    {
        ++p;
    }
    return p == pattern.size();
}

} // namespace QVCore::IO
