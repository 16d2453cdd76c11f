/*
 * Writes --json results to standard output with two-space indents, non-ASCII characters kept, and
 * invalid UTF-8 replaced rather than thrown on.
 */
#include "JsonOutput.h"

#include <nlohmann/json.hpp>

#include <iostream>

namespace qvpkg
{

void PrintJson(const nlohmann::json& document)
{
    std::cout << document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

} // namespace qvpkg
