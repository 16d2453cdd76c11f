#include "QVWin32/FileVersion.h"

#include "QVCore/IO/CFileStream.h"
#include "QVWin32/ElfFile.h"

namespace QVWin32
{

namespace
{

bool ReadAt(void* context, std::uint64_t offset, std::span<std::uint8_t> buffer)
{
    auto& file = *static_cast<QVCore::IO::CFileStream*>(context);
    if (offset > file.GetLength())
    {
        return false;
    }
    file.Seek(static_cast<std::int64_t>(offset), QVCore::IO::SeekBegin);
    return file.GreedyRead(buffer.data(), buffer.size()) == buffer.size();
}

} // namespace

bool GetFileVersion(const char16_t* path, QVCore::CVersion& version)
{
    QVCore::IO::CFileStream file(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL);
    const auto words = FindVersionNote(&ReadAt, &file);
    if (!words)
    {
        return false;
    }
    version = ToFileVersion(*words);
    return true;
}

QVCore::CVersion ToFileVersion(const std::array<std::uint32_t, 2>& words)
{
    const auto [mostSignificant, leastSignificant] = words;
    return QVCore::CVersion(static_cast<std::int32_t>(mostSignificant >> 16),
                            static_cast<std::int32_t>(mostSignificant & 0xFFFF),
                            static_cast<std::int32_t>(leastSignificant >> 16),
                            static_cast<std::int32_t>(leastSignificant & 0xFFFF));
}

} // namespace QVWin32
