// Builds the reference packages into one folder: the small test catalog, its vendor files and a
// support file, and the packages of three machines, all on a fixed clock and a counted identifier
// source. Two runs, on one system or on two, must write the same package bytes; the test scripts
// compare them.
#include "QVCore/CDateTime.h"
#include "QVCore/CReproducibleRun.h"
#include "QVPackager.hpp"
#include "support/FileBytes.h"
#include "support/FixtureProgram.h"
#include "support/Packager/PackagerFixture.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using QVTest::P1;
using QVTest::P2;
using QVTest::U16;

// Vendor files of the sizes the catalog lists, with bytes that differ from file to file.
void WriteVendorFiles(const std::filesystem::path& folder)
{
    // The sizes must match what the catalog lists for these files.
    const std::array<std::pair<const char*, std::size_t>, 3> files{
        {{"patch1.exe", 1000}, {"patch1_DEU.exe", 2000}, {"patch2.msu", 3000}}};
    std::filesystem::create_directories(folder);
    for (const auto& [name, size] : files)
    {
        std::vector<std::uint8_t> bytes(size);
        for (std::size_t i = 0; i < size; ++i)
        {
            // Byte i is (i*31 + size) % 251, always below 251. For example, the 1000-byte file
            // starts 247, 27, so files of different sizes differ, and every run writes identical
            // bytes.
            bytes[i] = static_cast<std::uint8_t>((i * 31 + size) % 251);
        }
        QVTest::WriteFileBytes(folder / name, bytes);
    }
}

// Anything but S_OK, including other success codes, throws. The text carries the call name and the
// code in hex, plus the packager's last error message when a packager exists. CreatePackager
// passes nullptr because none exists yet.
void Check(HRESULT result, const char* what, IPackager4* packager)
{
    if (result != S_OK)
    {
        char text[128];
        std::snprintf(text, sizeof text, "%s failed: 0x%08X ", what, static_cast<unsigned>(result));
        // snprintf truncates to the 128-byte buffer; the packager's message is appended outside
        // it, uncut.
        throw std::runtime_error(text + (packager != nullptr ? QVPackager::LastErrorMessage(packager) : ""));
    }
}

void BuildPackages(const std::filesystem::path& folder)
{
    const std::u16string catalog = U16(folder / "catalog.zip");
    const std::u16string vendor = U16(folder / "vendor");
    const std::u16string support = U16(folder / "support");
    const std::u16string log = U16(folder / "QVPackager.log");
    // The three patches loaded here are the ones the machines below deploy.
    const std::vector<PatchSpecifier> patches{P1(1033), P1(1031), P2(1031)};

    QVTest::TRef<IPackager4> packager;
    Check(CreatePackager(IID_IPackager4, packager.Out()), "CreatePackager", nullptr);
    InitializeParameters parameters{};
    parameters.TraceLogPath = log.c_str();
    parameters.CatalogPath = catalog.c_str();
    // A fixed deployment id, so nothing in the packages depends on a freshly generated one.
    parameters.DeploymentId = {0x0A0B0C0Du, 0x0E0F, 0x1011, {0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19}};
    parameters.PatchesToLoadCount = patches.size();
    parameters.PatchesToLoad = patches.data();
    parameters.VendorPatchesPath = vendor.c_str();
    parameters.SupportFilesPath = support.c_str();
    // Initialize must succeed before any package is built; the strings its parameters point to are
    // locals that live until this function returns.
    Check(packager->Initialize(&parameters), "Initialize", packager.p);

    // One patch; two patches in two languages; the same with options that reach most parts.
    const std::array<PatchToDeploy, 1> one{{{P1(1033), 1, nullptr}}};
    const std::array<PatchToDeploy, 2> two{{{P1(1031), 1, nullptr}, {P2(1031), 2, nullptr}}};
    DeploymentOptions3 plain{};
    DeploymentOptions3 rich{};
    rich.AdditionalMsiOptions = u"REBOOT=ReallySuppress";
    rich.RemoteDialogTitleText = u"Patches";
    rich.RemoteDialogCaptionText = u"Your machine is being patched";
    rich.TaskFolderPath = u"QV\\Deployments";
    rich.Switches = 0x04;
    const struct
    {
        const char16_t* machine;
        const PatchToDeploy* patches;
        std::size_t count;
        const DeploymentOptions3* options;
    } machines[] = {{u"HOST-A", one.data(), one.size(), &plain},
                    {u"HOST-B", two.data(), two.size(), &plain},
                    {u"HOST-C", two.data(), two.size(), &rich}};
    // HOST-A gets one patch, HOST-B two with plain options, and HOST-C the same two with the rich
    // options.
    for (const auto& machine : machines)
    {
        PackageManifest4 manifest{};
        manifest.MachineName = machine.machine;
        // Every machine gets the same MachineId; only the name, patches and options vary.
        manifest.MachineId = 7;
        manifest.PatchesToDeployCount = machine.count;
        manifest.PatchesToDeploy = machine.patches;
        // For example, folder/packages/HOST-B.zip; main creates the packages folder before this
        // runs.
        const std::u16string package = U16(folder / "packages") + u"/" + machine.machine + u".zip";
        Check(packager->BuildDeploymentPackage(&manifest, package.c_str(), machine.options),
              "BuildDeploymentPackage", packager.p);
    }
}
} // namespace

int main(int argc, char** argv)
{
    return QVTest::RunFixtureProgram(
        argc, argv,
        [](const std::filesystem::path& folder)
        {
            // The output folders must exist before the support file and the packages are written
            // into them.
            std::filesystem::create_directories(folder / "packages");
            std::filesystem::create_directories(folder / "support");
            QVTest::WriteFileBytes(folder / "support" / "readme.txt",
                                   {'r', 'e', 'a', 'd', ' ', 'm', 'e', '\n'});
            WriteVendorFiles(folder / "vendor");

            // It stays alive through the catalog and package writes below, so both run under the
            // same fixed time and number on every run.
            const QVCore::CReproducibleRun run(
                QVCore::CDateTime(2026, 1, 2, 3, 4, 6, 0, QVCore::EDateTimeKind::Utc), 0x5156504B47524546u);
            // The catalog is written before BuildPackages, whose Initialize loads it by path.
            QVTest::SSmallCatalog::Write(folder / "catalog.zip");
            BuildPackages(folder);
        });
}
