#pragma once

#include <nlohmann/json_fwd.hpp>

namespace qvpkg
{

// Prints a --json result on standard output, indented, text that is not UTF-8 replaced.
void PrintJson(const nlohmann::json& document);

} // namespace qvpkg
