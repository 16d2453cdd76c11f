#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Opc
{

struct COpcRelationship
{
    std::u16string source;
    std::u16string type;
    // The target part name without its leading "/".
    std::u16string target;
    std::u16string id;
};

// Relationships read from relationship parts, found by type.
class CRelationships
{
public:
    // Reads a relationship part whose relationships belong to `source` and adds them.
    void Read(const std::vector<std::uint8_t>& document, std::u16string_view source);

    std::vector<COpcRelationship> GetByType(std::u16string_view type) const;

    // Writes a relationship part; targets are given without the leading "/" and written absolute.
    static std::vector<std::uint8_t> Write(const std::vector<COpcRelationship>& relationships);

private:
    std::vector<COpcRelationship> relationships_;
};

} // namespace Opc
