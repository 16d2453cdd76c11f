#include "Opc/CVersionedContainer.h"
#include "QVCore/CGuid.h"
#include "QVCore/CString.h"
#include "support/FileBytes.h"
#include "support/Packager/PackagerFixture.h"
#include "support/ScopedEnvironment.h"
#include "support/SkipOnWindows.h"
#include "support/TestPki.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

using namespace QVTest;

namespace
{

namespace fs = std::filesystem;

std::string Narrow(const char16_t* text)
{
    return text == nullptr ? "<null>" : QVCore::CString::ToMultiByte(text);
}

// Everything a caller can see of one load: the three lists, file names and download records, and
// the parts of a package built from it. Empty when Initialize refused the catalog.
using COutcome = std::map<std::string, std::string>;

// Changes one byte of a small signed catalog at a time and loads each copy. Every outcome must be a
// refusal or exactly what the untouched catalog gives; the stride comes from QV_TAMPER_STRIDE so
// that scripts/tamper-sweep.sh can visit every byte.
class CPackagerTamper : public CPackagerFixture
{
protected:
    void SetUp() override
    {
        CPackagerFixture::SetUp();
        SSmallCatalog::Write(catalog_, true);
        original_ = ReadFileBytes(catalog_);
    }

    COutcome Load(const std::vector<std::uint8_t>& bytes)
    {
        std::ofstream out(catalog_, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out)
        {
            // Loading the previous bytes again would count as a change that changed nothing.
            ADD_FAILURE() << "the catalog could not be rewritten";
            return {};
        }
        TRef<IPackager4> packager;
        Create(IID_IPackager4, packager);
        const std::vector<PatchSpecifier> patches = {P1(1033), P1(1031), P2(1031)};
        const InitializeParameters parameters = Parameters(patches);
        COutcome outcome;
        if (packager->Initialize(&parameters) != S_OK)
        {
            return outcome;
        }
        PatchSpecifierList installable{}, uninstallable{}, unresolved{};
        packager->GetInstallablePatches(&installable);
        packager->GetUninstallablePatches(&uninstallable);
        packager->GetUnresolvedPatches(&unresolved);
        for (const auto& [name, list] : {std::pair{"installable", installable},
                                         {"uninstallable", uninstallable},
                                         {"unresolved", unresolved}})
        {
            std::ostringstream text;
            for (std::uint64_t i = 0; i < list.Count; ++i)
            {
                text << Narrow(QVCore::CGuid(list.Patches[i].Key).ToString().c_str()) << '/'
                     << list.Patches[i].Region << ' ';
            }
            outcome[name] = text.str();
        }
        for (const PatchSpecifier& patch : patches)
        {
            const std::string key =
                Narrow(QVCore::CGuid(patch.Key).ToString().c_str()) + "/" + std::to_string(patch.Region);
            const char16_t* fileName = nullptr;
            DownloadInformation info{};
            std::ostringstream text;
            text << std::hex << packager->GetPatchFileName(&patch, &fileName) << ' ' << Narrow(fileName)
                 << ' ' << packager->GetDownloadInformation(&patch, &info) << ' ' << Narrow(info.Url) << ' '
                 << Narrow(info.FileName) << ' ' << info.Size << ' ' << info.DownloadMethod << ' '
                 << info.HasVendorCertificateRule;
            outcome["patch " + key] = text.str();
        }
        const PatchToDeploy deploy[] = {{P1(1033), 1, nullptr}, {P2(1031), 2, nullptr}};
        PackageManifest4 manifest{};
        manifest.MachineName = u"HOST";
        manifest.PatchesToDeployCount = 2;
        manifest.PatchesToDeploy = deploy;
        DeploymentOptions3 options{};
        const fs::path package = temp_.Path() / "package.zip";
        const std::u16string packagePath = U16(package);
        const HRESULT built = packager->BuildDeploymentPackage(&manifest, packagePath.c_str(), &options);
        outcome["build"] = std::to_string(built);
        if (built == S_OK)
        {
            Opc::CVersionedContainer opened(packagePath, nullptr, true, false);
            for (const std::u16string& part : opened.GetPartNames())
            {
                const auto content = opened.GetPartBytes(part, true);
                outcome["part " + Narrow(part.c_str())] = std::string(content.begin(), content.end());
            }
            fs::remove(package);
        }
        return outcome;
    }

    std::vector<std::uint8_t> original_;
    CScopedEnvironment trusted_{"QV_TRUSTED_ROOTS", CTestPki::Shared().Ca().certificatePem.string()};
};

TEST_F(CPackagerTamper, EveryChangedByteIsRefusedOrChangesNothing)
{
    QV_SKIP_ON_WINDOWS(
        "the catalog is rewritten in place while the catalog cache holds it open, which Windows' "
        "sharing refuses");
    COutcome baseline = Load(original_);
    ASSERT_FALSE(baseline.empty()) << "the untouched catalog must load";
    // Parts that differ between two builds of the same catalog (random keys, times) say nothing.
    const COutcome again = Load(original_);
    for (auto it = baseline.begin(); it != baseline.end();)
    {
        it = again.count(it->first) != 0 && again.at(it->first) == it->second ? std::next(it)
                                                                              : baseline.erase(it);
    }
    ASSERT_TRUE(baseline.count("part deployment/machineManifest.xml") != 0 ||
                baseline.count("installable") != 0);

    const char* stride = std::getenv("QV_TAMPER_STRIDE");
    const std::size_t step = stride != nullptr ? std::strtoul(stride, nullptr, 10) : 17;
    ASSERT_GT(step, 0u);
    std::size_t refused = 0, identical = 0, faults = 0;
    for (std::size_t offset = 0; offset < original_.size(); offset += step)
    {
        std::vector<std::uint8_t> tampered = original_;
        tampered[offset] ^= 0x5A;
        const COutcome outcome = Load(tampered);
        if (outcome.empty())
        {
            ++refused;
            continue;
        }
        bool same = true;
        for (const auto& [name, value] : baseline)
        {
            if (outcome.count(name) == 0 || outcome.at(name) != value)
            {
                ADD_FAILURE() << "byte " << offset << " changed " << name;
                same = false;
                break;
            }
        }
        ++(same ? identical : faults);
    }
    std::cout << "catalog of " << original_.size() << " bytes, every " << step << ". byte: " << refused
              << " refused, " << identical << " identical loads, " << faults << " faults\n";
    EXPECT_EQ(0u, faults);
}

} // namespace
