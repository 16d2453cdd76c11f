#pragma once

#include "QVDeployment/Options/TBuilderState.h"

#include <memory>
#include <string>

namespace QVDeployment
{

// The options the deployer core applies to every patch installation. Immutable; made by Builder.
class CCoreDeploymentOptions
{
public:
    class Builder;

    // Every flag off and no additional MSI options.
    CCoreDeploymentOptions();

    bool GetBackupFilesFlag() const;
    bool GetRemoveTempFilesFlag() const;
    bool GetQuietModeFlag() const;
    bool GetShutdownExchangeFlag() const;
    bool GetShutdownSqlFlag() const;
    bool GetShutdownIISFlag() const;
    bool GetUninstallModeFlag() const;
    bool GetPatchAllSqlInstancesFlag() const;
    const std::u16string& GetAdditionalMsiOptions() const;

private:
    struct impl;
    explicit CCoreDeploymentOptions(std::shared_ptr<const impl> state);

    std::shared_ptr<const impl> impl_;
};

// Collects the core options; Build() may run once ("Reinstantiate to rebuild" afterwards). Setters
// called after Build() store their value in the builder and change nothing that was built.
class CCoreDeploymentOptions::Builder
{
public:
    Builder();
    Builder(Builder&&) noexcept;
    Builder& operator=(Builder&&) noexcept;
    ~Builder();

    Builder& SetBackupFilesFlag(bool value);
    Builder& SetRemoveTempFilesFlag(bool value);
    Builder& SetQuietModeFlag(bool value);
    Builder& SetShutdownExchangeFlag(bool value);
    Builder& SetShutdownSqlFlag(bool value);
    Builder& SetShutdownIISFlag(bool value);
    Builder& SetUninstallModeFlag(bool value);
    Builder& SetPatchAllSqlInstancesFlag(bool value);
    Builder& SetAdditionalMsiOptions(std::u16string value);

    CCoreDeploymentOptions Build();

private:
    TBuilderState<impl> state_;
};

} // namespace QVDeployment
