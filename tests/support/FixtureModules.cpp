#include "support/FixtureModules.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace QVTest
{

std::filesystem::path FixtureModule(const char* name)
{
    return std::filesystem::path(QV_TEST_BINARY_DIR) / "tests" / "fixtures" / "modules" / name;
}

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::uint8_t> WithFileVersion(std::vector<std::uint8_t> image, std::uint16_t major,
                                          std::uint16_t minor, std::uint16_t build, std::uint16_t revision)
{
    // namesz 3, descsz 8, type 1, "QV\0\0": the note header, then the two version words.
    constexpr std::array<std::uint8_t, 16> kHeader = {3, 0, 0, 0, 8, 0, 0, 0, 1, 0, 0, 0, 'Q', 'V', 0, 0};
    auto found = std::search(image.begin(), image.end(), kHeader.begin(), kHeader.end());
    if (found == image.end() || image.end() - found < 24)
    {
        throw std::runtime_error("no version note");
    }
    const std::uint32_t words[2] = {static_cast<std::uint32_t>(major) << 16 | minor,
                                    static_cast<std::uint32_t>(build) << 16 | revision};
    auto out = found + kHeader.size();
    for (const std::uint32_t word : words)
    {
        for (int shift = 0; shift < 32; shift += 8)
        {
            *out++ = static_cast<std::uint8_t>(word >> shift);
        }
    }
    return image;
}

} // namespace QVTest
