/*
 * Reads a file into memory by opening it with OpenFile and appending 64 KiB reads until a read
 * returns no bytes.
 */
#include "QVWin32/FileApi.h"

#include "QVWin32/CDescriptor.h"

namespace QVWin32
{

bool ReadWholeFile(const std::string& path, std::uint32_t shareMode, std::vector<std::uint8_t>& bytes,
                   std::uint32_t& error)
{
    const CDescriptor file(
        OpenFile(path, GENERIC_READ, shareMode, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, error));
    if (!file.IsOpen())
    {
        return false;
    }
    // Cleared only after a successful open; a read failure leaves the bytes read so far.
    bytes.clear();
    std::uint8_t chunk[64 * 1024];
    for (;;)
    {
        std::uint32_t n = 0;
        error = ReadFile(file.Get(), chunk, sizeof chunk, n);
        if (error != 0)
        {
            return false;
        }
        if (n == 0)
        {
            return true;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
}

} // namespace QVWin32
