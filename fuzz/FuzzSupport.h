#pragma once

// Helpers shared by the fuzz targets: the expected-failure filter, the input as text and a private
// scratch folder.

#include "QVCore/CException.h"
#include "QVCore/CString.h"
#include "QVCore/IO/CStream.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace QVFuzz
{

// Runs function; one of the system's exceptions is an expected outcome for bad input and yields
// false, anything else escapes to the fuzzer as a finding.
template <class TFunction>
bool Try(TFunction&& function)
{
    try
    {
        function();
        return true;
    }
    catch (const QVCore::CException&)
    {
        return false;
    }
}

// The input as little-endian UTF-16 code units (an odd last byte is dropped).
inline std::u16string WideText(const std::uint8_t* data, std::size_t size)
{
    std::u16string text(size / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    }
    return text;
}

// Reports a broken invariant as a crash, so that the fuzzer keeps the input.
inline void Require(bool condition, const char* what)
{
    if (!condition)
    {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// A caught exception that the contract does not allow here is a finding too.
inline void RequireMessage(const QVCore::CException& e, bool allowed)
{
    if (!allowed)
    {
        std::fprintf(stderr, "unexpected error: %s\n", QVCore::CString::ToMultiByte(e.GetMessage()).c_str());
        std::abort();
    }
}

// Reads a stream to its end in small pieces, so that buffer boundaries are crossed often.
inline std::vector<std::uint8_t> ReadToEnd(QVCore::IO::CStream& stream)
{
    std::vector<std::uint8_t> bytes;
    std::uint8_t piece[1000];
    for (;;)
    {
        const std::size_t read = stream.Read(piece, sizeof piece);
        if (read == 0)
        {
            return bytes;
        }
        bytes.insert(bytes.end(), piece, piece + read);
    }
}

// A folder on tmpfs where there is one: committing an archive syncs it to disk, which on a real
// disk costs more than the rest of an execution.
inline std::filesystem::path ScratchRoot()
{
    std::error_code error;
    const std::filesystem::path memory = "/dev/shm";
    if (std::filesystem::is_directory(memory, error) && ::access(memory.c_str(), W_OK) == 0)
    {
        return memory;
    }
    return std::filesystem::temp_directory_path();
}

// A folder of this process's own, removed at exit.
class CScratchFolder
{
public:
    CScratchFolder()
    {
        std::string pattern = (ScratchRoot() / "qvfuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
        {
            std::perror("mkdtemp");
            std::abort();
        }
        path_ = pattern;
    }
    CScratchFolder(const CScratchFolder&) = delete;
    CScratchFolder& operator=(const CScratchFolder&) = delete;
    ~CScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    // Writes bytes to a file of that name in the folder and returns its path.
    std::filesystem::path Write(const char* name, const std::uint8_t* data, std::size_t size) const
    {
        const std::filesystem::path file = path_ / name;
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        out.close();
        Require(out.good(), "scratch file written");
        return file;
    }

    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline std::vector<std::uint8_t> FileBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace QVFuzz
