#include "Opc/CVersionedContainer.h"
#include "QVCatalogAuthoring/CCatalogWriter.h"
#include "QVCore/Diagnostics/CTraceSource.h"
#include "support/CMemoryTraceListener.h"
#include "support/FileBytes.h"
#include "support/FixtureModules.h"
#include "support/Packager/OutputFolder.h"
#include "support/Packager/PackagerFixture.h"
#include "support/ScopedEnvironment.h"
#include "support/TestPki.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace QVCore::Diagnostics;
using namespace QVCatalogAuthoring;
using namespace QVTest;

namespace
{

namespace fs = std::filesystem;

// The folder's files, but for the deployer cores that builds leave beside their packages.
std::set<std::string> Entries(const fs::path& folder)
{
    return OutputsBesideDeployerCores(folder);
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

// Runs this thread's file operations as an unprivileged account for one scope, so that
// permissions bite even for root; the rest of the process keeps its rights.
class CUnprivilegedFiles
{
public:
    static constexpr uid_t kNobody = 65534;

    CUnprivilegedFiles() : previous_(static_cast<uid_t>(setfsuid(kNobody)))
    {
        dropped_ = static_cast<uid_t>(setfsuid(kNobody)) == kNobody;
    }
    CUnprivilegedFiles(const CUnprivilegedFiles&) = delete;
    CUnprivilegedFiles& operator=(const CUnprivilegedFiles&) = delete;
    ~CUnprivilegedFiles() { setfsuid(previous_); }
    bool Dropped() const { return dropped_; }

private:
    uid_t previous_;
    bool dropped_ = false;
};

// One machine with the first patch, in English.
HRESULT BuildFirstPatch(IPackager4& packager, const fs::path& package)
{
    const PatchToDeploy patches[] = {{P1(1033), 1, nullptr}};
    PackageManifest4 manifest{};
    manifest.MachineName = u"HOST";
    manifest.PatchesToDeployCount = 1;
    manifest.PatchesToDeploy = patches;
    DeploymentOptions3 options{};
    const std::u16string path = U16(package);
    return packager.BuildDeploymentPackage(&manifest, path.c_str(), &options);
}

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
        return BuildFirstPatch(*packager_.p, out_ / name);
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

    // For root, lets the unprivileged account of CUnprivilegedFiles read the catalog and vendor
    // files and write the packages; false when the account cannot be taken.
    bool OpenToUnprivileged()
    {
        if (geteuid() != 0)
        {
            return true;
        }
        if (!CUnprivilegedFiles().Dropped())
        {
            return false;
        }
        for (const fs::path& folder : {temp_.Path(), out_, scratch_})
        {
            fs::permissions(folder, fs::perms::all);
        }
        return true;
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
    // still the one read; written over in place, the build takes the cores as they were verified.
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
        ASSERT_EQ(S_OK, hr);
        EXPECT_EQ(std::vector<std::vector<std::uint8_t>>(3, original), CoresBeside(out_));
        fs::remove(out_ / "package.zip");
        EXPECT_EQ(std::set<std::string>{}, Entries(scratch_));
    }
}

// A FIFO opens for writing only once a reader has opened it: waits for that, up to 30 seconds.
int OpenFifoWriter(const fs::path& fifo)
{
    for (int i = 0; i < 3000; ++i)
    {
        const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
        {
            return writer;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// Set for the child of KilledBuildIsClearedByTheNextBuild: catalog, vendor folder and package.
constexpr const char* kKilledBuildEnvironment = "QV_TEST_KILLED_BUILD";

// Runs only as that child (a fresh process, started with exec): builds the package and is killed
// while it waits for its vendor file, a FIFO.
TEST(CPackagerKilledBuild, DISABLED_Child)
{
    const char* setting = std::getenv(kKilledBuildEnvironment);
    ASSERT_NE(nullptr, setting);
    std::istringstream lines(setting);
    std::string catalog, vendor, package;
    std::getline(lines, catalog);
    std::getline(lines, vendor);
    std::getline(lines, package);
    TRef<IPackager4> packager;
    Create(IID_IPackager4, packager);
    const std::u16string catalogPath = U16(catalog), vendorPath = U16(vendor);
    const std::vector<PatchSpecifier> toLoad = {P1(1033)};
    InitializeParameters parameters{};
    parameters.CatalogPath = catalogPath.c_str();
    parameters.PatchesToLoadCount = toLoad.size();
    parameters.PatchesToLoad = toLoad.data();
    parameters.VendorPatchesPath = vendorPath.c_str();
    ASSERT_EQ(S_OK, packager->Initialize(&parameters));
    BuildFirstPatch(*packager.p, package);
}

TEST_F(CPackagerFaults, KilledBuildIsClearedByTheNextBuild)
{
    const fs::path fifoVendor = temp_.Path() / "fifo-vendor";
    fs::create_directory(fifoVendor);
    const fs::path fifo = fifoVendor / "patch1.exe";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    const CScopedEnvironment setting(kKilledBuildEnvironment, catalog_.string() + "\n" + fifoVendor.string() +
                                                                  "\n" + (out_ / "package.zip").string());
    const pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0)
    {
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        execl("/proc/self/exe", "child", "--gtest_filter=CPackagerKilledBuild.DISABLED_Child",
              "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The child is mid-build once it has opened the vendor file: a FIFO opens for writing only
    // when it has a reader. Some bytes go through so that it is reading, not opening.
    const int writer = OpenFifoWriter(fifo);
    EXPECT_GE(writer, 0) << "the child never opened its vendor file";
    if (writer >= 0)
    {
        const std::string bytes(4096, 'x');
        EXPECT_EQ(static_cast<ssize_t>(bytes.size()), write(writer, bytes.data(), bytes.size()));
    }
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    if (writer >= 0)
    {
        close(writer);
    }
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child status " << status;

    // The killed build left its scratch package; nothing at the package's own name.
    const std::set<std::string> left = Entries(out_);
    ASSERT_EQ(1u, left.size());
    EXPECT_TRUE(left.begin()->starts_with("package.zip.~")) << *left.begin();
    EXPECT_EQ(std::set<std::string>{}, Entries(scratch_));

    ASSERT_EQ(S_OK, Build());
    EXPECT_EQ(std::set<std::string>{"package.zip"}, Entries(out_));
    EXPECT_EQ(std::set<std::string>{}, Entries(scratch_));
}

// The trace log is configured once per process: the scenario runs in a fresh child process.
TEST_F(CPackagerFaults, LogFolderTurningReadOnlyDuringARun)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path logFolder = temp_.Path() / "log";
    fs::create_directory(logFolder);
    if (!OpenToUnprivileged())
    {
        GTEST_SKIP() << "running as root without the right to change the file-system user";
    }
    const bool root = geteuid() == 0;
    if (root)
    {
        ASSERT_EQ(0, chown(logFolder.c_str(), CUnprivilegedFiles::kNobody, CUnprivilegedFiles::kNobody));
    }
    const fs::path log = logFolder / "QVPackager.log";
    auto scenario = [&]
    {
        std::optional<CUnprivilegedFiles> unprivileged;
        if (root)
        {
            unprivileged.emplace();
        }
        std::string failures;
        auto expect = [&](bool condition, const std::string& what)
        {
            if (!condition)
            {
                failures += what + "\n";
            }
        };
        // Small files, so that a build rotates the log.
        const std::u16string logPath = U16(log);
        const std::vector<PatchSpecifier> toLoad = {P1(1033), P2(1031)};
        InitializeParameters parameters = Parameters(toLoad);
        parameters.VendorPatchesPath = vendorPath_.c_str();
        parameters.TraceLevel = 0x1F | 0x300;
        parameters.TraceLogPath = logPath.c_str();
        parameters.TraceLogMaxFileCount = 3;
        parameters.TraceLogMaxSize = 2048;
        expect(packager_->Initialize(&parameters) == S_OK, "Initialize failed");
        expect(Build() == S_OK, "build with a writable log folder failed");
        expect(fs::exists(logFolder / "QVPackager.1"), "the log did not rotate");
        const auto logged = fs::file_size(log);
        const std::vector<std::uint8_t> rotated = ReadFileBytes(logFolder / "QVPackager.1");

        fs::permissions(logFolder, fs::perms::owner_read | fs::perms::owner_exec);
        expect(Build() == S_OK, "build with a read-only log folder failed");
        expect(Build() == S_OK, "second build with a read-only log folder failed");
        // The rotation was refused: the folder really was read-only to the log writer.
        expect(ReadFileBytes(logFolder / "QVPackager.1") == rotated, "the log rotated in a read-only folder");
        fs::permissions(logFolder, fs::perms::owner_all);
        expect(Build() == S_OK, "build once the log folder is writable again failed");
        expect(fs::file_size(log) >= logged, "the log lost what it held");
        expect(Entries(out_) == std::set<std::string>{"package.zip"},
               "the output folder is not just the package");
        std::cerr << failures;
        std::exit(failures.empty() ? 0 : 1);
    };
    EXPECT_EXIT(scenario(), ::testing::ExitedWithCode(0), "");
}

TEST_F(CPackagerFaults, VendorFileTurningUnreadableMidBuild)
{
    // The build reads the first vendor file, then stalls on the second, a FIFO; meanwhile the first
    // loses its read permission, before the package is written out.
    if (!OpenToUnprivileged())
    {
        GTEST_SKIP() << "running as root without the right to change the file-system user";
    }
    const fs::path slow = vendor_ / "slow.exe";
    const auto build = [&]
    {
        const PatchToDeploy patches[] = {{P1(1033), 1, nullptr}, {P2(1031), 2, u"slow.exe"}};
        PackageManifest4 manifest{};
        manifest.MachineName = u"HOST";
        manifest.PatchesToDeployCount = 2;
        manifest.PatchesToDeploy = patches;
        DeploymentOptions3 options{};
        const std::u16string path = U16(out_ / "package.zip");
        return packager_->BuildDeploymentPackage(&manifest, path.c_str(), &options);
    };
    ExpectCleanFailureThenSuccess(
        [&]
        {
            EXPECT_EQ(0, mkfifo(slow.c_str(), 0644));
            HRESULT hr = S_OK;
            std::thread builder(
                [&]
                {
                    const CUnprivilegedFiles unprivileged;
                    hr = build();
                });
            const int writer = OpenFifoWriter(slow);
            EXPECT_GE(writer, 0) << "the build never opened the second vendor file";
            fs::permissions(vendor_ / "patch1.exe", fs::perms::none);
            if (writer >= 0)
            {
                EXPECT_EQ(5, write(writer, "bytes", 5));
                close(writer);
            }
            builder.join();
            return hr;
        },
        [&]
        {
            fs::permissions(vendor_ / "patch1.exe",
                            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
            fs::remove(slow);
            WriteBytes(slow, 4096);
        });
    // The mended files build with both patches too.
    EXPECT_EQ(S_OK, build());
}

} // namespace
