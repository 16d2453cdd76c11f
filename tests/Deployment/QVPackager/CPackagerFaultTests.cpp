#include "Opc/CVersionedContainer.h"
#include "QVCore/Diagnostics/CTraceSource.h"
#include "support/CMemoryTraceListener.h"
#include "support/FileBytes.h"
#include "support/Packager/PackagerFixture.h"
#include "support/ScopedEnvironment.h"
#include "support/TestPki.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <set>
#include <string>
#include <sys/resource.h>

using namespace QVCore::Diagnostics;
using namespace QVTest;

namespace
{

namespace fs = std::filesystem;

// The folder's files, but for the deployer cores that builds leave beside their packages.
std::set<std::string> Entries(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
    {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with("QVDeployerCore"))
        {
            names.insert(name);
        }
    }
    return names;
}

// The deployer cores the build put beside its packages.
std::vector<std::vector<std::uint8_t>> CoresBeside(const fs::path& folder)
{
    std::vector<std::vector<std::uint8_t>> cores;
    for (const auto& entry : fs::directory_iterator(folder))
    {
        if (entry.path().filename().string().starts_with("QVDeployerCore"))
        {
            cores.push_back(ReadFileBytes(entry.path()));
        }
    }
    return cores;
}

void WriteBytes(const fs::path& path, std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
    {
        // Incompressible enough that the package grows with the file.
        bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    }
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Lowers the process's file-size limit for one scope; writes past it fail with EFBIG instead of
// raising SIGXFSZ, as on a full disk.
class CFileSizeLimit
{
public:
    explicit CFileSizeLimit(rlim_t bytes)
    {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit lowered = previous_;
        lowered.rlim_cur = bytes;
        EXPECT_EQ(0, setrlimit(RLIMIT_FSIZE, &lowered));
    }
    CFileSizeLimit(const CFileSizeLimit&) = delete;
    CFileSizeLimit& operator=(const CFileSizeLimit&) = delete;
    ~CFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

// A packager over the small catalog with a vendor folder holding the first patch's English file,
// every scratch file of a build kept in its own folder.
class CPackagerFaults : public CPackagerFixture
{
protected:
    void SetUp() override
    {
        CPackagerFixture::SetUp();
        vendor_ = temp_.Path() / "vendor";
        out_ = temp_.Path() / "out";
        scratch_ = temp_.Path() / "scratch";
        for (const auto& folder : {vendor_, out_, scratch_})
        {
            fs::create_directory(folder);
        }
        WriteBytes(vendor_ / "patch1.exe", 1 << 20);
        tmpdir_.emplace("TMPDIR", scratch_.string());
        vendorPath_ = U16(vendor_);
        const std::vector<PatchSpecifier> toLoad = {P1(1033), P2(1031)};
        InitializeParameters parameters = Parameters(toLoad);
        parameters.VendorPatchesPath = vendorPath_.c_str();
        ASSERT_EQ(S_OK, packager_->Initialize(&parameters));
    }

    HRESULT Build(const std::string& name = "package.zip")
    {
        const PatchToDeploy patches[] = {{P1(1033), 1, nullptr}};
        PackageManifest4 manifest{};
        manifest.MachineName = u"HOST";
        manifest.PatchesToDeployCount = 1;
        manifest.PatchesToDeploy = patches;
        DeploymentOptions3 options{};
        const std::u16string path = U16(out_ / name);
        return packager_->BuildDeploymentPackage(&manifest, path.c_str(), &options);
    }

    // A failed build: a failure HRESULT, an error line in the trace, nothing in the output or
    // scratch folders; then the fault is mended and the same object builds.
    template <class TFault, class TMend>
    void ExpectCleanFailureThenSuccess(TFault fault, TMend mend)
    {
        {
            CTraceCapture capture(CTraceSource::Packager, SourceLevels::Error);
            const HRESULT hr = fault();
            EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
            EXPECT_FALSE(capture.Messages().empty());
            for (const std::string& line : capture.Messages())
            {
                std::cout << "  trace: " << line << "\n";
            }
        }
        EXPECT_EQ(std::set<std::string>{}, Entries(out_));
        EXPECT_EQ(std::set<std::string>{}, Entries(scratch_));
        mend();
        ASSERT_EQ(S_OK, Build());
        EXPECT_EQ(std::set<std::string>{"package.zip"}, Entries(out_));
        EXPECT_EQ(std::set<std::string>{}, Entries(scratch_));
    }

    fs::path vendor_, out_, scratch_;
    std::u16string vendorPath_;
    std::optional<CScopedEnvironment> tmpdir_;
    CScopedEnvironment trusted_{"QV_TRUSTED_ROOTS", CTestPki::Shared().Ca().certificatePem.string()};
};

TEST_F(CPackagerFaults, DiskFillingDuringTheBuild)
{
    // The limit is above the parts written before the vendor file and below the vendor file.
    ExpectCleanFailureThenSuccess(
        [&]
        {
            CFileSizeLimit limit(256 * 1024);
            return Build();
        },
        [] {});
}

TEST_F(CPackagerFaults, VendorFileGoneOrUnreadable)
{
    // Removed before the build; a folder where the file was (which root cannot read as a file).
    for (const bool folderInstead : {false, true})
    {
        SCOPED_TRACE(folderInstead ? "folder in its place" : "removed");
        fs::remove(vendor_ / "patch1.exe");
        if (folderInstead)
        {
            fs::create_directory(vendor_ / "patch1.exe");
        }
        ExpectCleanFailureThenSuccess([&] { return Build(); },
                                      [&]
                                      {
                                          fs::remove_all(vendor_ / "patch1.exe");
                                          WriteBytes(vendor_ / "patch1.exe", 1 << 20);
                                      });
        fs::remove(out_ / "package.zip");
    }
}

TEST_F(CPackagerFaults, CatalogReplacedOnDiskAfterInitialize)
{
    // The packager loaded and verified one catalog; an unsigned catalog with other deployer cores
    // put at its path afterwards must never reach a package. Moved into place, the loaded file is
    // still the one read; written over in place, the build fails.
    const std::vector<std::uint8_t> original = ReadFileBytes(VersionedFixtureModule());
    std::vector<std::uint8_t> other = original;
    other.push_back(0x42);
    SCatalogDescription description = SSmallCatalog::Description();
    description.deployerCores = {{0, other}, {1, other}, {2, other}};
    const fs::path replacement = temp_.Path() / "replacement.zip";
    CCatalogWriter::Write(replacement, description);
    for (const bool inPlace : {false, true})
    {
        SCOPED_TRACE(inPlace ? "written over in place" : "moved into place");
        // A fresh output folder: cores left there by a build are used instead of the catalog's.
        fs::remove_all(out_);
        fs::create_directory(out_);
        TRef<IPackager4> packager;
        Create(IID_IPackager4, packager);
        SSmallCatalog::Write(catalog_, true);
        const std::vector<PatchSpecifier> toLoad = {P1(1033), P2(1031)};
        InitializeParameters parameters = Parameters(toLoad);
        parameters.VendorPatchesPath = vendorPath_.c_str();
        ASSERT_EQ(S_OK, packager->Initialize(&parameters));
        if (inPlace)
        {
            std::ofstream(catalog_, std::ios::binary | std::ios::trunc)
                << std::ifstream(replacement, std::ios::binary).rdbuf();
        }
        else
        {
            fs::copy_file(replacement, temp_.Path() / "next.zip", fs::copy_options::overwrite_existing);
            fs::rename(temp_.Path() / "next.zip", catalog_);
        }
        std::swap(packager_.p, packager.p); // Build() uses the fixture's packager
        const HRESULT hr = Build();
        if (inPlace)
        {
            EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
            EXPECT_EQ(std::set<std::string>{}, Entries(out_));
        }
        else
        {
            ASSERT_EQ(S_OK, hr);
            EXPECT_EQ(std::vector<std::vector<std::uint8_t>>(3, original), CoresBeside(out_));
            fs::remove(out_ / "package.zip");
        }
        EXPECT_EQ(std::set<std::string>{}, Entries(scratch_));
    }
}

} // namespace
