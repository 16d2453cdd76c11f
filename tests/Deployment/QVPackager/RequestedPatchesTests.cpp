/*
 * Checks how requested patches are split once the catalog has answered. SortRequestedPatches takes
 * the caller's list, the catalog's unresolved list and a callback that says whether a patch can be
 * uninstalled, and returns unresolved, installable and uninstallable lists. IsUninstallable is
 * checked against a catalog context built in the test with one action sequence.
 */
#include "QVCore/CExceptions.h"
#include "QVDeployment/Catalog/CCatalogContext.h"
#include "QVDeployment/Catalog/CatalogPatch.h"
#include "QVDeployment/Options/PatchSpecifierOrder.h"
#include "QVPackager/RequestedPatches.h"
#include "support/Raised.h"

#include <gtest/gtest.h>

#include <set>

using QVDeployment::MakeIdFormPatchKey;
using QVPackager::SortRequestedPatches;

namespace
{

// Builds an ID-form key whose Data1 equals the given id, so the tests can set or clear bit 30
// directly.
PatchSpecifier Id(std::uint32_t id, std::uint16_t region)
{
    return {MakeIdFormPatchKey(id, 0), region, 0};
}

std::vector<std::uint32_t> Ids(const std::vector<PatchSpecifier>& patches)
{
    std::vector<std::uint32_t> ids;
    for (const auto& patch : patches)
    {
        ids.push_back(patch.Key.Data1);
    }
    return ids;
}

// Installable patches keep the caller's order and duplicates, and each is passed to the callback,
// whose true answers make up the uninstallable list. Unresolved patches leave the installable list
// and are listed once each, in the catalog's order but in the caller's key form. Matching compares
// key and region with bit 30 ignored: asking for 7|bit30, 7 and 7|bit30 against one unresolved 7
// lists both forms and removes all three copies.
TEST(SortRequestedPatches, ListsFromTheCatalogsAnswer)
{
    constexpr std::uint32_t kBit30 = 0x40000000;
    struct SCase
    {
        const char* what;
        std::vector<PatchSpecifier> requested;
        std::vector<PatchSpecifier> unresolved; // as the catalog reports them: normalised, sorted
        std::set<std::uint32_t> uninstallableIds;
        std::vector<std::uint32_t> expectedUnresolved;
        std::vector<std::uint32_t> expectedInstallable;
        std::vector<std::uint32_t> expectedUninstallable;
    };
    const SCase cases[] = {
        {"nothing requested", {}, {}, {}, {}, {}, {}},
        {"all resolved, caller's order",
         {Id(3, 1033), Id(1, 1033), Id(2, 1033)},
         {},
         {1},
         {},
         {3, 1, 2},
         {1}},
        {"unresolved in the catalog's order",
         {Id(3, 1033), Id(1, 1033), Id(2, 1033)},
         {Id(1, 1033), Id(3, 1033)},
         {},
         {1, 3},
         {2},
         {}},
        // Every copy leaves the working list; the unresolved list names the patch once.
        {"requested twice, unresolved",
         {Id(5, 1033), Id(2, 1033), Id(5, 1033)},
         {Id(5, 1033)},
         {},
         {5},
         {2},
         {}},
        {"requested twice, resolved", {Id(5, 1033), Id(5, 1033)}, {}, {5}, {}, {5, 5}, {5, 5}},
        // Same key, other region: only the unresolved region leaves.
        {"other region stays", {Id(5, 1033), Id(5, 1031)}, {Id(5, 1031)}, {}, {5}, {5}, {}},
        // The catalog answers with the normalised key; the caller gets back its own.
        {"bit 30 set", {Id(7 | kBit30, 1033), Id(8, 1033)}, {Id(7, 1033)}, {}, {7 | kBit30}, {8}, {}},
        {"with and without bit 30",
         {Id(7 | kBit30, 1033), Id(7, 1033), Id(7 | kBit30, 1033)},
         {Id(7, 1033)},
         {},
         {7 | kBit30, 7},
         {},
         {}},
    };
    for (const auto& c : cases)
    {
        std::vector<std::uint32_t> asked;
        // The callback records every patch it is asked about.
        const auto lists = SortRequestedPatches(c.requested, c.unresolved,
                                                [&](const PatchSpecifier& patch)
                                                {
                                                    asked.push_back(patch.Key.Data1);
                                                    return c.uninstallableIds.count(patch.Key.Data1) != 0;
                                                });
        EXPECT_EQ(c.expectedUnresolved, Ids(lists.unresolved)) << c.what;
        EXPECT_EQ(c.expectedInstallable, Ids(lists.installable)) << c.what;
        EXPECT_EQ(c.expectedUninstallable, Ids(lists.uninstallable)) << c.what;
        // Only what stays installable is looked up in the catalog.
        EXPECT_EQ(c.expectedInstallable, asked) << c.what;
    }
}

// An unresolved entry that matches no requested patch raises an error whose message gives its GUID
// and region.
TEST(SortRequestedPatches, UnresolvedPatchTheCallerDidNotAskForIsRefused)
{
    const std::vector<PatchSpecifier> requested = {Id(1, 1033)};
    const GUID guid = {0x11223344u, 0x5566, 0x7788, {0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00}};
    const std::vector<PatchSpecifier> unresolved = {{guid, 1031, 0}};
    auto raised = QVTest::Raised<QVCore::CInvalidOperationException>(
        [&] { SortRequestedPatches(requested, unresolved, [](const PatchSpecifier&) { return false; }); });
    ASSERT_TRUE(raised);
    EXPECT_EQ(
        u"Unresolved patch 11223344-5566-7788-99aa-bbccddeeff00,1031 not found in original patch specifiers",
        raised->GetRawMessage());
}

// Only the first action of type 3, the uninstall action in these cases, decides: a non-empty
// command line makes the patch uninstallable, and a later type-3 action is not consulted. No
// type-3 action, or no actions at all, means false.
TEST(IsUninstallable, FirstUninstallActionDecides)
{
    using QVDeployment::DeployAction;
    struct SCase
    {
        const char* what;
        std::vector<DeployAction> actions;
        bool expected;
    };
    const SCase cases[] = {
        {"uninstall with command line",
         {{1, u"a", u"", u"setup.exe"}, {3, u"u", u"", u"setup.exe /uninstall"}},
         true},
        {"first uninstall action empty", {{3, u"u", u"", u""}, {3, u"v", u"", u"setup.exe /u"}}, false},
        {"no uninstall action", {{1, u"a", u"", u"setup.exe"}, {2, u"b", u"", u"x"}}, false},
        {"no actions", {}, false},
    };
    for (const auto& c : cases)
    {
        // The patch gets action 0 and this context, whose one sequence carries the case's actions.
        auto context = std::make_shared<QVDeployment::CCatalogContext>(
            u"", std::vector<QVDeployment::CLanguage>{},
            std::vector<QVDeployment::CActionSequence>{{u"seq", c.actions, 12}},
            std::vector<QVDeployment::CertValidationCriteria>{}, std::vector<QVDeployment::CatalogUrl>{});
        QVDeployment::CatalogPatch patch;
        patch.action = 0;
        patch.context = context;
        EXPECT_EQ(c.expected, QVPackager::IsUninstallable(patch)) << c.what;
    }
    // A custom patch brings no deploy actions.
    EXPECT_FALSE(QVPackager::IsUninstallable(QVDeployment::CatalogPatch{}));
}

} // namespace
