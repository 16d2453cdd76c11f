/*
 * Compares patch specifiers on the 16 raw bytes of their GUID key and on their region, and makes
 * or normalizes the id form of a key. ComparePatchKeys puts service-pack id keys after all others,
 * then compares each key as two little-endian 64-bit halves. ComparePatchSpecifiers adds the
 * region, and SortAndDeduplicate sorts with it through SortUnique.
 */
#include "QVDeployment/Options/PatchSpecifierOrder.h"

#include "QVDeployment/Options/SortUnique.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace QVDeployment
{

namespace
{
constexpr std::size_t kKeyLength = 16;

const std::uint8_t* KeyBytes(const PatchSpecifier& specifier)
{
    static_assert(sizeof(specifier.Key) == kKeyLength);
    return reinterpret_cast<const std::uint8_t*>(&specifier.Key);
}

// One load: keys are compared by the million when a large catalog is loaded.
std::uint64_t LittleEndian64(const std::uint8_t* bytes)
{
    std::uint64_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    // Swapping on a big-endian host gives every host the same value, so the order does not depend
    // on the machine.
    if constexpr (std::endian::native == std::endian::big)
    {
        value = __builtin_bswap64(value);
    }
    return value;
}

// The id form of a key: a 32-bit id, a 16-bit kind (1 = service pack) and ten zero bytes.
bool IsServicePackKey(const std::uint8_t* key)
{
    constexpr std::uint16_t kServicePackKind = 1;
    // Bytes 4 and 5 are read as a little-endian kind, and a zero byte 8 marks the id form.
    return key[8] == 0 && (key[4] | (key[5] << 8)) == kServicePackKind;
}
} // namespace

bool PatchSpecifierEquals(const PatchSpecifier& left, const PatchSpecifier& right) noexcept
{
    return std::memcmp(KeyBytes(left), KeyBytes(right), kKeyLength) == 0 && left.Region == right.Region;
}

std::strong_ordering ComparePatchKeys(const GUID& left, const GUID& right)
{
    const auto* leftKey = reinterpret_cast<const std::uint8_t*>(&left);
    const auto* rightKey = reinterpret_cast<const std::uint8_t*>(&right);
    // false orders before true, so a service-pack key sorts after every other key, whatever its
    // bytes.
    if (auto order = IsServicePackKey(leftKey) <=> IsServicePackKey(rightKey); order != 0)
    {
        return order;
    }
    // Bytes 7 and 15 weigh most. A first half with byte 7 = 1 and bytes 0–6 zero gives 2^56, so it
    // sorts after one with byte 0 = 0xFF and the rest zero, which gives 255.
    if (auto order = LittleEndian64(leftKey) <=> LittleEndian64(rightKey); order != 0)
    {
        return order;
    }
    return LittleEndian64(leftKey + 8) <=> LittleEndian64(rightKey + 8);
}

GUID NormalizePatchKey(const GUID& key)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&key);
    const bool allZero = std::all_of(bytes, bytes + kKeyLength, [](std::uint8_t b) { return b == 0; });
    if (allZero || bytes[8] != 0 || IsServicePackKey(bytes))
    {
        return key;
    }
    constexpr std::uint32_t kIdFlag = 0x40000000u;
    std::uint32_t id = 0;
    std::memcpy(&id, bytes, sizeof(id));
    // For example, an id of 0x40000123 becomes 0x00000123, with bytes 4 to 15 zero.
    return MakeIdFormPatchKey(id & ~kIdFlag, 0);
}

bool IsServicePackKey(const GUID& key)
{
    return IsServicePackKey(reinterpret_cast<const std::uint8_t*>(&key));
}

GUID MakeIdFormPatchKey(std::uint32_t id, std::uint16_t kind)
{
    GUID key{};
    auto* bytes = reinterpret_cast<std::uint8_t*>(&key);
    std::memcpy(bytes, &id, sizeof(id));
    std::memcpy(bytes + sizeof(id), &kind, sizeof(kind));
    return key;
}

std::strong_ordering ComparePatchSpecifiers(const PatchSpecifier& left, const PatchSpecifier& right)
{
    if (auto order = ComparePatchKeys(left.Key, right.Key); order != 0)
    {
        return order;
    }
    // The region compares as an unsigned 16-bit value.
    return static_cast<std::uint16_t>(left.Region) <=> static_cast<std::uint16_t>(right.Region);
}

void SortAndDeduplicate(std::vector<PatchSpecifier>& specifiers)
{
    SortUnique(specifiers, PatchSpecifierLess(), PatchSpecifierEquals);
}

} // namespace QVDeployment
