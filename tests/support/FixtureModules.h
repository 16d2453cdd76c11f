#pragma once

#include "support/FileBytes.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace QVTest
{

// The libraries built from tests/fixtures/modules, as this system's module files (ELF or PE): the
// versioned one carries the version 2.5.300.7 (a version note, or a version resource on Windows),
// the plain one no version.
std::filesystem::path VersionedFixtureModule();
std::filesystem::path PlainFixtureModule();

// The image with its file version replaced by another: in the descriptor of its version note (an
// ELF image must carry exactly one note of owner "QV" and type 1), or in the fixed file
// information of its version resource (a PE image).
std::vector<std::uint8_t> WithFileVersion(std::vector<std::uint8_t> image, std::uint16_t major,
                                          std::uint16_t minor, std::uint16_t build, std::uint16_t revision);

} // namespace QVTest
