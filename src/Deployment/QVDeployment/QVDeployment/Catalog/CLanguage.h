#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace QVDeployment
{

// A language of the catalog and the regions it serves.
class CLanguage
{
public:
    // The id of the "All Languages" language, which matches every region.
    static constexpr std::uint32_t AllLanguagesId = 0;

    // An empty name or short name raises CArgumentException ("name", "shortName").
    CLanguage(std::u16string name, std::u16string shortName, std::u16string legacyName,
              std::vector<std::uint16_t> regions, std::uint32_t id);

    // The process-wide "All Languages" language: short name "ALL", legacy name "ALLLANGUAGES", no
    // regions, id 0.
    static const CLanguage& AllLanguages();

    const std::u16string& GetName() const { return name_; }
    const std::u16string& GetShortName() const { return shortName_; }
    const std::u16string& GetLegacyName() const { return legacyName_; }
    const std::vector<std::uint16_t>& GetRegions() const { return regions_; }
    std::uint32_t GetId() const { return id_; }

    bool ListsRegion(std::uint16_t region) const;

private:
    std::u16string name_;
    std::u16string shortName_;
    std::u16string legacyName_;
    std::vector<std::uint16_t> regions_;
    std::uint32_t id_;
};

} // namespace QVDeployment
