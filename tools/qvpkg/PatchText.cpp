/*
 * Parses patch keys, given as a GUID or as "id:N" or "sp:N", and patch specifiers that add a
 * decimal region after the last colon.
 */
#include "PatchText.h"

#include "QVPackager.hpp"

#include <charconv>
#include <cstdint>

namespace qvpkg
{

namespace
{
template <class T>
std::optional<T> ParseDecimal(std::string_view text)
{
    T value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Empty text, trailing characters and values that overflow T are all refused, so "70000" fails
    // as a std::uint16_t region.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
    {
        return std::nullopt;
    }
    return value;
}
} // namespace

std::optional<GUID> ParsePatchKey(std::string_view text)
{
    // The numeric key: the id, then the kind (1 service pack, 0 patch), then ten zero bytes.
    for (auto [prefix, kind] : {std::pair{std::string_view("id:"), 0}, std::pair{std::string_view("sp:"), 1}})
    {
        if (text.starts_with(prefix))
        {
            auto id = ParseDecimal<std::uint32_t>(text.substr(prefix.size()));
            if (!id)
            {
                return std::nullopt;
            }
            GUID key{};
            // Example: "sp:7" gives Data1 7 and Data2 1, with every other field zero.
            key.Data1 = *id;
            key.Data2 = static_cast<std::uint16_t>(kind);
            return key;
        }
    }
    return QVPackager::ParseGuid(text);
}

std::optional<PatchSpecifier> ParsePatchSpecifier(std::string_view text)
{
    // The last colon splits key from region, so "sp:7:3" gives the key sp:7 and region 3, and text
    // without a colon is refused.
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos)
    {
        return std::nullopt;
    }
    auto key = ParsePatchKey(text.substr(0, colon));
    auto region = ParseDecimal<std::uint16_t>(text.substr(colon + 1));
    if (!key || !region)
    {
        return std::nullopt;
    }
    return PatchSpecifier{*key, *region, 0};
}

} // namespace qvpkg
