/*
 * Runs packagers concurrently in two ways: four separate packagers, each created, initialised and
 * built on its own thread, and one shared packager that four threads use at once for builds and
 * download lookups. Every build writes a zip named after its thread's tag. Afterwards each zip's
 * machine manifest is checked for that tag, so a package carrying another thread's manifest fails
 * the test.
 */
#include "Opc/CVersionedContainer.h"
#include "support/Packager/PackagerFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <barrier>
#include <string>
#include <thread>
#include <vector>

using namespace QVTest;

namespace
{

namespace fs = std::filesystem;

constexpr int kThreads = 4;

// True only when the package's machineManifest.xml part contains "HOST-" followed by the tag; the
// tests expect a build for tag t to carry exactly that.
bool ManifestNames(const fs::path& package, const std::string& tag)
{
    Opc::CVersionedContainer opened(U16(package), nullptr, true, false);
    const auto bytes = opened.GetPartBytes(u"machineManifest.xml", true);
    return std::string(bytes.begin(), bytes.end()).find("HOST-" + tag) != std::string::npos;
}

class CPackagerConcurrency : public CPackagerFixture
{
};

TEST_F(CPackagerConcurrency, FourPackagersInitializeAndBuildAtOnce)
{
    // Each thread writes only the slot at its own index, so no lock is needed; the slots are read
    // only after OnThreads has returned.
    std::array<HRESULT, kThreads> initialized{}, built{};
    OnThreads(kThreads,
              [&](int t, std::barrier<>& start)
              {
                  TRef<IPackager4> packager;
                  Create(IID_IPackager4, packager);
                  const std::vector<PatchSpecifier> toLoad = {P1(1033), P2(1031)};
                  const InitializeParameters parameters = Parameters(toLoad);
                  // Creation and parameter setup come before the barrier, so the four Initialize
                  // calls start together and contend for shared state.
                  start.arrive_and_wait();
                  initialized[t] = packager->Initialize(&parameters);
                  built[t] =
                      BuildFor(packager.p, std::to_string(t), temp_.Path() / (std::to_string(t) + ".zip"));
              });
    for (int t = 0; t < kThreads; ++t)
    {
        EXPECT_EQ(S_OK, initialized[t]) << t;
        // ASSERT rather than EXPECT, because a failed build leaves no zip for ManifestNames to
        // open.
        ASSERT_EQ(S_OK, built[t]) << t;
        EXPECT_TRUE(ManifestNames(temp_.Path() / (std::to_string(t) + ".zip"), std::to_string(t))) << t;
    }
}

TEST_F(CPackagerConcurrency, OnePackagerCalledFromFourThreads)
{
    ASSERT_EQ(S_OK, InitializeWith({P1(1033), P1(1031), P2(1031)}));
    // Atomic because four threads add to it at once; each failing call adds one, since the
    // comparison's bool converts to 0 or 1.
    std::atomic<int> failures{0};
    OnThreads(kThreads,
              [&](int t, std::barrier<>& start)
              {
                  start.arrive_and_wait();
                  for (int i = 0; i < 3; ++i)
                  {
                      // Tags such as "2-1" differ for every thread and iteration, so no two builds
                      // write the same file.
                      const std::string tag = std::to_string(t) + "-" + std::to_string(i);
                      failures += BuildFor(packager_.p, tag, temp_.Path() / (tag + ".zip")) != S_OK;
                      // Cached per specifier: first lookups of the same key race with each other.
                      const PatchSpecifier patch = P1(i % 2 == 0 ? 1033 : 1031);
                      DownloadInformation info{};
                      failures += packager_->GetDownloadInformation(&patch, &info) != S_OK;
                  }
              });
    EXPECT_EQ(0, failures.load());
    for (int t = 0; t < kThreads; ++t)
    {
        for (int i = 0; i < 3; ++i)
        {
            const std::string tag = std::to_string(t) + "-" + std::to_string(i);
            // For example, "3-2.zip" must name "HOST-3-2", which shows that concurrent builds on
            // one packager kept their manifests apart.
            EXPECT_TRUE(ManifestNames(temp_.Path() / (tag + ".zip"), tag)) << tag;
        }
    }
}

} // namespace
