// Packages opened read-only, with and without a certificate callback, from two kinds of input:
// arbitrary bytes taken as the whole archive file, and a small valid package with one entry's
// bytes changed (so that the zip layer passes and the package's own XML and names are reached).
//
// Input: byte 0 chooses the kind (bit 0) and the callback (bit 1). For the changed package,
// byte 1 picks the entry, bytes 2-3 an offset in it, byte 4 the change (overwrite, insert,
// truncate, replace whole) and the rest are the new bytes.

#include "Opc/COpc.h"
#include "QVCore/IO/Compression/CZipArchive.h"

#include "FuzzSupport.h"

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<std::uint8_t>;
using QVCore::IO::Compression::CZipArchive;
using QVCore::IO::Compression::ZipArchiveMode;

std::string WorkPath(const char* name)
{
    static const QVFuzz::CScratchFolder scratch;
    return (scratch.Path() / name).string();
}

std::u16string Wide(const std::string& path)
{
    return std::u16string(path.begin(), path.end());
}

struct CEntry
{
    std::u16string name;
    Bytes bytes;
};

// The entries of a small package with a part of each kind the packager reads.
const std::vector<CEntry>& SeedEntries()
{
    static const std::vector<CEntry> entries = []
    {
        const std::u16string path = Wide(WorkPath("seed.zip"));
        {
            Opc::COpc package(path, nullptr, false, true, QVCore::CVersion(1, 2, 3, 4));
            const std::string xml = "<Catalog Id=\"1\"><Patch Name=\"a\"/></Catalog>";
            package.AddPart(u"catalog/Patches.xml", Bytes(xml.begin(), xml.end()), true);
            package.AddPart(u"deployment/urls.obf", Bytes(64, 0x5a), false);
            package.WriteSignaturePart();
            package.Close();
        }
        std::vector<CEntry> result;
        CZipArchive archive(path.c_str(), ZipArchiveMode::Read);
        for (const std::u16string& name : archive.GetEntryNames())
        {
            auto entry = archive.GetEntry(name.c_str());
            Bytes bytes(entry->uncompressedSize);
            if (!bytes.empty())
            {
                entry->stream->GreedyRead(bytes.data(), bytes.size());
            }
            result.push_back({name, std::move(bytes)});
        }
        ::unlink(WorkPath("seed.zip").c_str());
        return result;
    }();
    return entries;
}

void Change(Bytes& bytes, const std::uint8_t* data, std::size_t size)
{
    const std::size_t offset = bytes.empty() ? 0 : (data[0] | (data[1] << 8)) % (bytes.size() + 1);
    const std::uint8_t how = data[2] % 4;
    const Bytes payload(data + 3, data + size);
    switch (how)
    {
    case 0:
        bytes.resize(std::max(bytes.size(), offset + payload.size()));
        std::copy(payload.begin(), payload.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
        break;
    case 1:
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(offset), payload.begin(), payload.end());
        break;
    case 2:
        bytes.resize(offset);
        break;
    default:
        bytes = payload;
        break;
    }
}

void WriteChangedPackage(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    const std::vector<CEntry>& entries = SeedEntries();
    const std::size_t changed = data[0] % entries.size();
    CZipArchive archive(Wide(path).c_str(), ZipArchiveMode::Create);
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        Bytes bytes = entries[i].bytes;
        if (i == changed)
        {
            Change(bytes, data + 1, size - 1);
        }
        archive.AddEntry(entries[i].name.c_str(), bytes.data(), bytes.size(), true);
    }
    archive.Commit();
}

void ReadPackage(const std::u16string& path, bool withCallback)
{
    Opc::CertificateValidationCallback callback;
    if (withCallback)
    {
        callback = [](const QVCore::Security::Cryptography::CX509Certificate&)
        {
            return true;
        };
    }
    Opc::COpc package(path, callback, true, false);
    (void)package.GetContainerVersion();
    (void)package.GetContainerDate();
    QVFuzz::Try([&] { (void)package.GetPackageSigningInfo(); });
    QVFuzz::Try([&] { (void)package.GetDigitalSignaturesPartName(); });
    for (const std::u16string& name : package.GetPartNames())
    {
        (void)package.PartExists(name);
        QVFuzz::Try([&] { (void)package.GetContentType(name); });
        QVFuzz::Try([&] { (void)package.GetPartBytes(name, true); });
        QVFuzz::Try([&] { (void)package.GetPartBytes(name, false); });
    }
    package.Close();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 5)
    {
        return 0;
    }
    const bool changedPackage = (data[0] & 1) != 0;
    const bool withCallback = (data[0] & 2) != 0;
    const std::string path = WorkPath("input.zip");
    if (changedPackage)
    {
        WriteChangedPackage(path, data + 1, size - 1);
    }
    else
    {
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    QVFuzz::Try([&] { ReadPackage(Wide(path), withCallback); });
    ::unlink(path.c_str());
    return 0;
}
