// A zip archive opened for reading from arbitrary bytes: list the entries, open each and read it
// to its end (which checks its size and CRC-32). Bad input must end in one of the system's
// exceptions.

#include "FuzzSupport.h"

#include "QVCore/IO/Compression/CZipArchive.h"

#include <cstddef>
#include <cstdint>

using QVCore::IO::Compression::CZipArchive;
using QVCore::IO::Compression::ZipArchiveMode;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const QVFuzz::CScratchFolder scratch;
    const std::u16string path = scratch.Write("input.zip", data, size).u16string();
    QVFuzz::Try(
        [&]
        {
            CZipArchive archive(path.c_str(), ZipArchiveMode::Read);
            for (const std::u16string& name : archive.GetEntryNames())
            {
                QVFuzz::Try(
                    [&]
                    {
                        auto entry = archive.GetEntry(name.c_str());
                        if (entry.has_value())
                        {
                            const auto bytes = QVFuzz::ReadToEnd(*entry->stream);
                            QVFuzz::Require(bytes.size() == entry->uncompressedSize,
                                            "an entry read whole has its recorded size");
                        }
                    });
            }
            archive.Commit();
        });
    return 0;
}
