#pragma once

#include "QVCore/CGuid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace patchCatalogData
{

struct Bulletin
{
    QVCore::CGuid ID;
    std::u16string Name;
};

// A registry value test; the hive is always HKLM.
struct RegistryCheck
{
    std::u16string Key;
    std::u16string Value;
    std::u16string Type;
    std::u16string DataToCompare;
    bool Use64 = false;
    std::uint32_t Operator = 0; // see FileTestOperator
};

struct FileCheck
{
    std::u16string FileLocation;
    std::u16string Filename;
    std::u16string Version;
    std::u16string CheckType;
};

struct AffectedProduct
{
    QVCore::CGuid ProductID;
    std::u16string SPID;
    bool HFProduct = false;
    std::uint32_t ApplyToAllSystems = 0;
};

struct DeploymentData
{
    // Trimmed of blanks, tabs and line ends.
    std::u16string BaseFilename;
    std::u16string DefaultSwitches;
    // The "ID"s of the "Language" elements: legacy language names.
    std::vector<std::u16string> Languages;
};

struct CustomPatch
{
    QVCore::CGuid Name; // the patch key
    std::u16string SQNumber;
    std::int32_t PatchType = 0;
    std::int32_t MSSeverityID = 0;
    std::u16string Bulletin;
    std::vector<AffectedProduct> AffectedProducts;
    std::vector<RegistryCheck> RegChecks;
    std::vector<FileCheck> FileChecks;
    std::optional<DeploymentData> Deployment;
};

struct Product
{
    QVCore::CGuid ProductID;
    std::u16string Name;
    std::u16string SPID;
    RegistryCheck RegCheck;
};

} // namespace patchCatalogData
