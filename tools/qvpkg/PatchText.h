#pragma once

#include "QVPackager.h"

#include <optional>
#include <string_view>

namespace qvpkg
{

// A patch key as text: a GUID ("D" form, braces optional), or the numeric form "id:N" (a patch) or
// "sp:N" (a service pack), N a 32-bit unsigned decimal.
std::optional<GUID> ParsePatchKey(std::string_view text);

// "KEY:REGION", the region a 16-bit unsigned decimal; the last colon separates the two.
std::optional<PatchSpecifier> ParsePatchSpecifier(std::string_view text);

} // namespace qvpkg
