// Decompression of arbitrary bytes, raw deflate or gzip by the first byte, and a compress and
// decompress round trip of the same bytes, which must give them back.

#include "FuzzSupport.h"

#include "QVCore/IO/CBorrowedStream.h"
#include "QVCore/IO/CMemoryStream.h"
#include "QVCore/IO/Compression/CDeflateStream.h"

#include <cstddef>
#include <cstdint>
#include <memory>

using QVCore::IO::CBorrowedStream;
using QVCore::IO::CReadOnlyRefMemoryStream;
using QVCore::IO::CReadWriteMemoryStream;
using QVCore::IO::Compression::CDeflateStream;
using QVCore::IO::Compression::Compress;
using QVCore::IO::Compression::Decompress;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
    {
        return 0;
    }
    const bool gzip = (data[0] & 1) != 0;
    ++data;
    --size;
    QVFuzz::Try(
        [&]
        {
            CDeflateStream inflate(std::make_unique<CReadOnlyRefMemoryStream>(data, size), Decompress, gzip);
            QVFuzz::ReadToEnd(inflate);
        });

    CReadWriteMemoryStream compressed;
    {
        CDeflateStream deflate(std::make_unique<CBorrowedStream>(compressed), Compress, gzip);
        deflate.Write(data, size);
        deflate.Close();
    }
    compressed.Seek(0, QVCore::IO::SeekBegin);
    CDeflateStream inflate(std::make_unique<CBorrowedStream>(compressed), Decompress, gzip);
    QVFuzz::Require(QVFuzz::ReadToEnd(inflate) == std::vector<std::uint8_t>(data, data + size),
                    "a round trip gives the bytes back");
    return 0;
}
