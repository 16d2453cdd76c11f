#include "QVDeployment/Catalog/CatalogFileCache.h"

#include "QVCore/Diagnostics/CTraceSource.h"

#include "QVCatalogAuthoring/CCatalogWriter.h"
#include "support/CMemoryTraceListener.h"
#include "support/Packager/PackagerFixture.h"
#include "support/SkipOnWindows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <thread>

using namespace QVTest;
using QVCatalogAuthoring::CCatalogWriter;
using QVCatalogAuthoring::SCatalogDescription;
using QVDeployment::CatalogFileCache::ReadCount;
using QVTest::operator==;

namespace
{

namespace fs = std::filesystem;

// Patch 1 in English and German, patch 2 in German, and a patch the catalog does not have.
const std::vector<PatchSpecifier> kRequest = {P1(1033), P2(1031), {kUnknown, 1033, 0}, P1(1031)};

class CPackagerCatalogSharing : public CPackagerFixture
{
protected:
    SLists ListsOf(IPackager4* packager) const
    {
        PatchSpecifierList installable{}, uninstallable{}, unresolved{};
        EXPECT_EQ(S_OK, packager->GetInstallablePatches(&installable));
        EXPECT_EQ(S_OK, packager->GetUninstallablePatches(&uninstallable));
        EXPECT_EQ(S_OK, packager->GetUnresolvedPatches(&unresolved));
        return {ToVector(installable), ToVector(uninstallable), ToVector(unresolved)};
    }

    static void ExpectSmallCatalogLists(const SLists& lists)
    {
        EXPECT_EQ((std::vector<PatchSpecifier>{P1(1033), P2(1031), P1(1031)}), lists.installable);
        EXPECT_EQ((std::vector<PatchSpecifier>{P1(1033), P1(1031)}), lists.uninstallable);
        EXPECT_EQ((std::vector<PatchSpecifier>{{kUnknown, 1033, 0}}), lists.unresolved);
    }
};

// Two packagers initialised at once on two threads: the catalog file is read once, one of them
// waiting for the other's reading, and both see the same lists and build from the catalog.
TEST_F(CPackagerCatalogSharing, TwoPackagersOnTwoThreadsReadTheCatalogOnce)
{
    constexpr int kThreads = 2;
    const std::uint64_t reads = ReadCount();
    std::array<HRESULT, kThreads> initialized{}, built{};
    std::array<SLists, kThreads> lists;
    OnThreads(kThreads,
              [&](int t, std::barrier<>& start)
              {
                  TRef<IPackager4> packager;
                  Create(IID_IPackager4, packager);
                  const InitializeParameters parameters = Parameters(kRequest);
                  start.arrive_and_wait();
                  initialized[t] = packager->Initialize(&parameters);
                  lists[t] = ListsOf(packager.p);
                  built[t] =
                      BuildFor(packager.p, std::to_string(t), temp_.Path() / (std::to_string(t) + ".zip"));
              });
    EXPECT_EQ(reads + 1, ReadCount());
    for (int t = 0; t < kThreads; ++t)
    {
        EXPECT_EQ(S_OK, initialized[t]) << t;
        EXPECT_EQ(S_OK, built[t]) << t;
        ExpectSmallCatalogLists(lists[t]);
    }
}

// A packager initialised after another one was released reads nothing: the trace says the catalog
// was reused, the lists are the same, and packages are built with the deployer core of the file
// as it was first opened.
TEST_F(CPackagerCatalogSharing, ALaterPackagerReusesTheCatalog)
{
    ASSERT_EQ(S_OK, InitializeWith(kRequest));
    ExpectSmallCatalogLists(Lists());
    const std::uint64_t reads = ReadCount();

    TRef<IPackager4> later;
    Create(IID_IPackager4, later);
    packager_->Release();
    packager_.p = nullptr;
    QVTest::CTraceCapture trace(QVCore::Diagnostics::CTraceSource::Deploy,
                                QVCore::Diagnostics::SourceLevels::Information);
    const InitializeParameters parameters = Parameters(kRequest);
    ASSERT_EQ(S_OK, later->Initialize(&parameters));

    EXPECT_EQ(reads, ReadCount());
    const std::vector<std::string> messages = trace.Messages();
    EXPECT_NE(messages.end(),
              std::find(messages.begin(), messages.end(),
                        "Deploy package '" + catalog_.string() +
                            "' unchanged since it was opened unsigned; its catalog is reused."));
    ExpectSmallCatalogLists(ListsOf(later.p));
    EXPECT_EQ(S_OK, BuildFor(later.p, "later", temp_.Path() / "later.zip"));
}

// The catalog rewritten at the same path without patch 2: the next Initialize reads it and no
// longer resolves patch 2.
TEST_F(CPackagerCatalogSharing, ARewrittenCatalogIsReadAgain)
{
    QV_SKIP_ON_WINDOWS(
        "the catalog is rewritten in place while the catalog cache holds it open, which Windows' "
        "sharing refuses");
    // The first version's times lie well back, so the rewrite cannot share them.
    fs::last_write_time(catalog_, fs::file_time_type::clock::now() - std::chrono::hours(1));
    ASSERT_EQ(S_OK, InitializeWith(kRequest));
    ExpectSmallCatalogLists(Lists());
    const std::uint64_t reads = ReadCount();

    SCatalogDescription withoutPatch2 = SSmallCatalog::Description();
    withoutPatch2.patches.pop_back();
    CCatalogWriter::Write(catalog_, withoutPatch2);
    TRef<IPackager4> later;
    Create(IID_IPackager4, later);
    const InitializeParameters parameters = Parameters(kRequest);
    ASSERT_EQ(S_OK, later->Initialize(&parameters));

    EXPECT_EQ(reads + 1, ReadCount());
    const SLists lists = ListsOf(later.p);
    EXPECT_EQ((std::vector<PatchSpecifier>{P1(1033), P1(1031)}), lists.installable);
    EXPECT_EQ((std::vector<PatchSpecifier>{P2(1031), {kUnknown, 1033, 0}}), lists.unresolved);
    // The packager initialised before keeps the catalog it was given.
    ExpectSmallCatalogLists(Lists());
}

} // namespace
