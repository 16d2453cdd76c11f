#include "support/FixtureModules.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace QVTest
{

namespace
{

// Writes the two version words (most significant first) at out, little-endian.
void PutVersionWords(std::vector<std::uint8_t>::iterator out, std::uint16_t major, std::uint16_t minor,
                     std::uint16_t build, std::uint16_t revision)
{
    const std::uint32_t words[2] = {static_cast<std::uint32_t>(major) << 16 | minor,
                                    static_cast<std::uint32_t>(build) << 16 | revision};
    for (const std::uint32_t word : words)
    {
        for (int shift = 0; shift < 32; shift += 8)
        {
            *out++ = static_cast<std::uint8_t>(word >> shift);
        }
    }
}

// Where the file version words of an image begin: after the header of its version note, or after
// the signature and structure version of a version resource's fixed file information.
std::vector<std::uint8_t>::iterator FileVersionWords(std::vector<std::uint8_t>& image)
{
    const bool pe = image.size() >= 2 && image[0] == 'M' && image[1] == 'Z';
    // namesz 3, descsz 8, type 1, "QV\0\0"; or VS_FFI_SIGNATURE then VS_FFI_STRUCVERSION.
    static constexpr std::array<std::uint8_t, 16> kNoteHeader = {3, 0, 0, 0, 8,   0,   0, 0,
                                                                 1, 0, 0, 0, 'Q', 'V', 0, 0};
    static constexpr std::array<std::uint8_t, 8> kFixedInfoHeader = {0xBD, 0x04, 0xEF, 0xFE, 0, 0, 1, 0};
    const auto found =
        pe ? std::search(image.begin(), image.end(), kFixedInfoHeader.begin(), kFixedInfoHeader.end())
           : std::search(image.begin(), image.end(), kNoteHeader.begin(), kNoteHeader.end());
    const std::ptrdiff_t header = pe ? std::ssize(kFixedInfoHeader) : std::ssize(kNoteHeader);
    if (found == image.end() || image.end() - found < header + 8)
    {
        throw std::runtime_error(pe ? "no version resource" : "no version note");
    }
    return found + header;
}

} // namespace

std::filesystem::path VersionedFixtureModule()
{
    return QV_TEST_MODULE_VERSIONED;
}

std::filesystem::path PlainFixtureModule()
{
    return QV_TEST_MODULE_PLAIN;
}

std::vector<std::uint8_t> WithFileVersion(std::vector<std::uint8_t> image, std::uint16_t major,
                                          std::uint16_t minor, std::uint16_t build, std::uint16_t revision)
{
    PutVersionWords(FileVersionWords(image), major, minor, build, revision);
    return image;
}

} // namespace QVTest
