#include "QVEnginesCatalog/CatalogData/FileTestOperator.h"

#include "QVCore/CArgumentException.h"

#include <utility>

namespace patchCatalogData::FileTestOperator
{

// Maps the custom catalog's comparison tokens to FileTestOperator codes by exact whole-string
// match against a fixed table, so "<=" never matches "<" and "exists" does not match "Exists";
// unknown text raises CArgumentException.
std::uint32_t ParseCustom(std::u16string_view val)
{
    constexpr std::pair<std::u16string_view, std::uint32_t> kOperators[] = {
        {u"=", Equal},   {u"!=", NotEqual},       {u"<", Less},        {u"<=", LessOrEqual},
        {u">", Greater}, {u">=", GreaterOrEqual}, {u"Exists", Exists}, {u"NotExists", NotExists},
    };
    for (const auto& [text, value] : kOperators)
    {
        if (text == val)
        {
            return value;
        }
    }
    throw QVCore::CArgumentException(u"val", u"Invalid value",
                                     QV_SITE(u"patchCatalogData::FileTestOperator::ParseCustom"));
}

} // namespace patchCatalogData::FileTestOperator
