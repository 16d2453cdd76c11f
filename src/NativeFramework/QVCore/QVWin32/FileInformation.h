#pragma once

// What the system tells of one file, by handle or by name, as GetFileInformationByHandle does.

#include "QVCore/IO/FileIdentity.h"

#include <cstdint>
#include <string>

namespace QVWin32
{

enum class FileKind
{
    Regular,
    Directory,
    Other,
};

struct FileInformation
{
    QVCore::IO::FileIdentity identity;
    // 0 once every name of the file has been deleted.
    std::uint64_t links = 0;
    FileKind kind = FileKind::Other;
};

std::uint32_t GetFileInformationByHandle(int file, FileInformation& information) noexcept;

// Of the file at path (UTF-8); with followLinks false, of a link itself rather than its target.
std::uint32_t GetFileInformationByName(const std::string& path, bool followLinks,
                                       FileInformation& information) noexcept;

} // namespace QVWin32
