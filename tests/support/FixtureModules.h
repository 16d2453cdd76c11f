#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace QVTest
{

// A library built from tests/fixtures/modules: "libqvtest_module_versioned.so" carries the
// version 2.5.300.7, "libqvtest_module_plain.so" no version.
std::filesystem::path FixtureModule(const char* name);

// The bytes of a file.
std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path);

// The image with its version note's descriptor replaced by another version; the image must
// carry exactly one note of owner "QV" and type 1.
std::vector<std::uint8_t> WithFileVersion(std::vector<std::uint8_t> image, std::uint16_t major,
                                          std::uint16_t minor, std::uint16_t build, std::uint16_t revision);

} // namespace QVTest
