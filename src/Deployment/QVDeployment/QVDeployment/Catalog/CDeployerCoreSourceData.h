#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace QVDeployment
{

// A deployer core library taken from a catalog (or from the local override), with the name it
// goes by.
class CDeployerCoreSourceData
{
public:
    // An empty fileName or packagePath raises CArgumentException naming L"fileName" or
    // L"packagePath".
    CDeployerCoreSourceData(std::vector<std::uint8_t> data, std::u16string fileName,
                            std::u16string packagePath);

    const std::vector<std::uint8_t>& GetData() const { return data_; }
    // The library's file name, e.g. "QVDeployerCore64.dll".
    const std::u16string& GetFileName() const { return fileName_; }
    // Its part name in a catalog or deployment package: "deployment/" and the file name.
    const std::u16string& GetPackagePath() const { return packagePath_; }

private:
    std::vector<std::uint8_t> data_;
    std::u16string fileName_;
    std::u16string packagePath_;
};

} // namespace QVDeployment
