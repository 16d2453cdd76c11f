// A zip archive opened for reading from arbitrary bytes: list the entries, open each and read it
// to its end (which checks its size and CRC-32). Bad input must end in the archive's own errors:
// "Invalid ZIP archive" from the constructor, "Invalid ZIP entry '<name>'" or the inflater's
// CIOException from an entry. Any other failure is a finding.

#include "FuzzSupport.h"

#include "QVCore/CExceptions.h"
#include "QVCore/CString.h"
#include "QVCore/IO/CIOException.h"
#include "QVCore/IO/Compression/CZipArchive.h"

#include <cstddef>
#include <cstdint>

using QVCore::IO::Compression::CZipArchive;
using QVCore::IO::Compression::ZipArchiveMode;

namespace
{
bool IsEntryFault(const QVCore::CInvalidOperationException& e)
{
    return e.GetMessage().starts_with(u"Invalid ZIP entry '");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const QVFuzz::CScratchFolder scratch;
    const std::u16string path = scratch.Write("input.zip", data, size).u16string();
    std::optional<CZipArchive> archive;
    try
    {
        archive.emplace(path.c_str(), ZipArchiveMode::Read);
    }
    catch (const QVCore::CInvalidOperationException& e)
    {
        QVFuzz::RequireMessage(e, e.GetMessage() == u"Invalid ZIP archive");
        return 0;
    }
    for (const std::u16string& name : archive->GetEntryNames())
    {
        // The empty name cannot be asked for; a name with a NUL is asked for by its first part.
        if (name.empty())
        {
            continue;
        }
        try
        {
            auto entry = archive->GetEntry(name.c_str());
            if (entry.has_value())
            {
                const auto bytes = QVFuzz::ReadToEnd(*entry->stream);
                QVFuzz::Require(bytes.size() == entry->uncompressedSize,
                                "an entry read whole has its recorded size");
            }
        }
        catch (const QVCore::CInvalidOperationException& e)
        {
            QVFuzz::RequireMessage(e, IsEntryFault(e));
        }
        catch (const QVCore::IO::CIOException&)
        {
            // Damaged deflate data, reported by the inflater.
        }
    }
    archive->Commit();
    return 0;
}
