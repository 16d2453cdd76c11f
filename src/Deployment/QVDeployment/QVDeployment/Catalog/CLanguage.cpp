/*
 * Builds catalog languages, refusing an empty name or short name, and answers whether a language
 * lists a given region by a linear search of its region list.
 */
#include "QVDeployment/Catalog/CLanguage.h"

#include "QVDeployment/Options/ArgumentChecks.h"

#include <algorithm>

namespace QVDeployment
{

CLanguage::CLanguage(std::u16string name, std::u16string shortName, std::u16string legacyName,
                     std::vector<std::uint16_t> regions, std::uint32_t id)
    : name_(RequireNotEmpty(std::move(name), u"name", u"QVDeployment::CLanguage::CLanguage")),
      shortName_(RequireNotEmpty(std::move(shortName), u"shortName", u"QVDeployment::CLanguage::CLanguage")),
      legacyName_(std::move(legacyName)), regions_(std::move(regions)), id_(id)
{
}

const CLanguage& CLanguage::AllLanguages()
{
    // A function-local static is built once, on the first call, with thread-safe initialisation.
    // Its region list is empty, so ListsRegion is false for every region, and matching every
    // region rests on callers checking the id.
    static const CLanguage allLanguages(u"All Languages", u"ALL", u"ALLLANGUAGES", {}, AllLanguagesId);
    return allLanguages;
}

bool CLanguage::ListsRegion(std::uint16_t region) const
{
    // A linear scan, so the regions need not be sorted, and a duplicate region changes nothing.
    return std::find(regions_.begin(), regions_.end(), region) != regions_.end();
}

} // namespace QVDeployment
