#pragma once

// A distinguished name as people write it in a vendor rule.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QVDeployerCore
{

struct NameAttribute
{
    std::u16string type;  // as written ("CN", "commonName", "OID.2.5.4.3", "2.5.4.3")
    std::u16string value; // escapes and quotes resolved, blanks as NormalizeBlanks leaves them
};

// Drops blanks (spaces, tabs) around the text and makes every run of them inside one space: how
// names are written around their values does not matter.
std::u16string NormalizeBlanks(std::u16string_view text);

// Reads "CN=a, O=b" or "CN=a,O=b" (parts separated by commas) or "/CN=a/O=b" (each part led by a
// slash). A backslash takes the next character literally; a value in double quotes may hold the
// separator, and "" inside it stands for one quote.
// Returns nothing when the text is not such a name: a part without "=", an empty or malformed
// type, an empty part, an open quote or a trailing backslash.
std::optional<std::vector<NameAttribute>> ParseDistinguishedName(std::u16string_view text);

} // namespace QVDeployerCore
