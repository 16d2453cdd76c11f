/*
 * Tests CCoreDeploymentOptions and its Builder: default values, that each flag setter reaches only
 * its own getter, and that Build succeeds once per builder. kFlags pairs each flag's name, setter
 * and getter as member pointers, so every test walks all eight flags the same way and a new flag
 * needs only a new row.
 */
#include "QVCore/CExceptions.h"
#include "QVDeployment/Options/CCoreDeploymentOptions.h"
#include "support/Raised.h"

#include <gtest/gtest.h>

#include <functional>

using QVDeployment::CCoreDeploymentOptions;
using QVTest::Raised;

namespace
{

using Setter = CCoreDeploymentOptions::Builder& (CCoreDeploymentOptions::Builder::*)(bool);
using Getter = bool (CCoreDeploymentOptions::*)() const;

// One row per flag: the name labels failure messages, and the setter and getter are called through
// .* on a builder or options object.
struct SFlag
{
    const char* name;
    Setter set;
    Getter get;
};

const SFlag kFlags[] = {
    {"backupFiles", &CCoreDeploymentOptions::Builder::SetBackupFilesFlag,
     &CCoreDeploymentOptions::GetBackupFilesFlag},
    {"removeTempFiles", &CCoreDeploymentOptions::Builder::SetRemoveTempFilesFlag,
     &CCoreDeploymentOptions::GetRemoveTempFilesFlag},
    {"quietMode", &CCoreDeploymentOptions::Builder::SetQuietModeFlag,
     &CCoreDeploymentOptions::GetQuietModeFlag},
    {"shutdownExchange", &CCoreDeploymentOptions::Builder::SetShutdownExchangeFlag,
     &CCoreDeploymentOptions::GetShutdownExchangeFlag},
    {"shutdownSql", &CCoreDeploymentOptions::Builder::SetShutdownSqlFlag,
     &CCoreDeploymentOptions::GetShutdownSqlFlag},
    {"shutdownIIS", &CCoreDeploymentOptions::Builder::SetShutdownIISFlag,
     &CCoreDeploymentOptions::GetShutdownIISFlag},
    {"uninstallMode", &CCoreDeploymentOptions::Builder::SetUninstallModeFlag,
     &CCoreDeploymentOptions::GetUninstallModeFlag},
    {"patchAllSqlInstances", &CCoreDeploymentOptions::Builder::SetPatchAllSqlInstancesFlag,
     &CCoreDeploymentOptions::GetPatchAllSqlInstancesFlag},
};

TEST(CCoreDeploymentOptions, DefaultsAreAllOffAndEmpty)
{
    // Both a default-constructed options object and one built from an untouched builder must read
    // every flag false and the extra MSI options empty.
    for (const auto& options : {CCoreDeploymentOptions(), CCoreDeploymentOptions::Builder().Build()})
    {
        for (const auto& flag : kFlags)
        {
            EXPECT_FALSE((options.*flag.get)()) << flag.name;
        }
        EXPECT_EQ(u"", options.GetAdditionalMsiOptions());
    }
}

TEST(CCoreDeploymentOptions, EachSetterReachesOnlyItsOwnField)
{
    for (const auto& target : kFlags)
    {
        // A fresh builder per target keeps flags set for earlier rows out of this one; the MSI
        // string is set too, to show it survives alongside each flag.
        CCoreDeploymentOptions::Builder builder;
        (builder.*target.set)(true);
        const auto options = builder.SetAdditionalMsiOptions(u"REBOOT=ReallySuppress").Build();
        for (const auto& flag : kFlags)
        {
            // The row addresses are compared, so only the target's own getter may read true.
            EXPECT_EQ(&flag == &target, (options.*flag.get)())
                << "set " << target.name << ", read " << flag.name;
        }
        EXPECT_EQ(u"REBOOT=ReallySuppress", options.GetAdditionalMsiOptions());
    }
}

TEST(CCoreDeploymentOptions, BuildRunsOnceAndMovesTheBuilder)
{
    CCoreDeploymentOptions::Builder builder;
    builder.SetQuietModeFlag(true);
    // The moved-to builder carries the quiet flag and allows one Build; the moved-from builder is
    // not used again.
    CCoreDeploymentOptions::Builder moved = std::move(builder);
    EXPECT_TRUE(moved.Build().GetQuietModeFlag());

    // The refusal also names Builder::Build as the function that raised it.
    auto raised = Raised<QVCore::CInvalidOperationException>([&] { moved.Build(); });
    ASSERT_TRUE(raised);
    EXPECT_EQ(u"Reinstantiate to rebuild", raised->GetRawMessage());
    EXPECT_EQ(u"QVDeployment::CCoreDeploymentOptions::Builder::Build", raised->GetFunction());
}

// Setters after Build() store their value as before; only a second Build() is refused, and what
// was built stays as it was.
TEST(CCoreDeploymentOptions, SettersAfterBuildStoreWithoutTouchingTheBuiltOptions)
{
    CCoreDeploymentOptions::Builder builder;
    // Options are built before any setter runs, so the setters below must not reach them.
    const auto options = builder.SetAdditionalMsiOptions(u"A=1").Build();
    for (const auto& flag : kFlags)
    {
        EXPECT_NO_THROW((builder.*flag.set)(true)) << flag.name;
        EXPECT_FALSE((options.*flag.get)()) << flag.name;
    }
    EXPECT_NO_THROW(builder.SetAdditionalMsiOptions(u"B=2"));
    EXPECT_EQ(u"A=1", options.GetAdditionalMsiOptions());

    auto raised = Raised<QVCore::CInvalidOperationException>([&] { builder.Build(); });
    ASSERT_TRUE(raised);
    EXPECT_EQ(u"Reinstantiate to rebuild", raised->GetRawMessage());
}

} // namespace
