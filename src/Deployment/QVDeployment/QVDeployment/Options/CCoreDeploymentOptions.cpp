/*
 * Holds the per-installation switches of a deployment as an immutable object and assembles them
 * through a Builder. Builder setters write into a TBuilderState<impl> and return the builder for
 * chaining. Build() takes the impl once from that state, moves it into a new shared const impl and
 * hands that to the private constructor. Getters only read the shared impl, so copies of a built
 * CCoreDeploymentOptions share one state that nothing changes. A second Build() throws
 * CInvalidOperationException.
 */
#include "QVDeployment/Options/CCoreDeploymentOptions.h"

#include "QVCore/CExceptions.h"

namespace QVDeployment
{

// Every field has its default here and Build() moves the whole struct at once, so a new option
// needs only a field with its default, a getter and a Builder setter.
struct CCoreDeploymentOptions::impl
{
    bool backupFilesFlag = false;
    bool removeTempFilesFlag = false;
    bool quietModeFlag = false;
    bool shutdownExchangeFlag = false;
    bool shutdownSqlFlag = false;
    bool shutdownIISFlag = false;
    bool uninstallModeFlag = false;
    bool patchAllSqlInstancesFlag = false;
    std::u16string additionalMsiOptions;
};

// A fresh default impl per object; the header's all-off defaults are exactly this struct's
// initialisers.
CCoreDeploymentOptions::CCoreDeploymentOptions() : impl_(std::make_shared<const impl>())
{
}

CCoreDeploymentOptions::CCoreDeploymentOptions(std::shared_ptr<const impl> state) : impl_(std::move(state))
{
}

bool CCoreDeploymentOptions::GetBackupFilesFlag() const
{
    return impl_->backupFilesFlag;
}

bool CCoreDeploymentOptions::GetRemoveTempFilesFlag() const
{
    return impl_->removeTempFilesFlag;
}

bool CCoreDeploymentOptions::GetQuietModeFlag() const
{
    return impl_->quietModeFlag;
}

bool CCoreDeploymentOptions::GetShutdownExchangeFlag() const
{
    return impl_->shutdownExchangeFlag;
}

bool CCoreDeploymentOptions::GetShutdownSqlFlag() const
{
    return impl_->shutdownSqlFlag;
}

bool CCoreDeploymentOptions::GetShutdownIISFlag() const
{
    return impl_->shutdownIISFlag;
}

bool CCoreDeploymentOptions::GetUninstallModeFlag() const
{
    return impl_->uninstallModeFlag;
}

bool CCoreDeploymentOptions::GetPatchAllSqlInstancesFlag() const
{
    return impl_->patchAllSqlInstancesFlag;
}

// The reference points into the shared impl and stays valid while this object or any copy of it
// lives.
const std::u16string& CCoreDeploymentOptions::GetAdditionalMsiOptions() const
{
    return impl_->additionalMsiOptions;
}

// Defaulted in this file, after impl is defined, rather than in the header where impl is only
// declared. The declared move members suppress the implicit copy, so a Builder can be moved but
// not copied.
CCoreDeploymentOptions::Builder::Builder() = default;
CCoreDeploymentOptions::Builder::Builder(Builder&&) noexcept = default;
CCoreDeploymentOptions::Builder& CCoreDeploymentOptions::Builder::operator=(Builder&&) noexcept = default;
CCoreDeploymentOptions::Builder::~Builder() = default;

// Each setter writes through state_.Get() and returns *this so calls chain; calling the same
// setter twice keeps the second value.
CCoreDeploymentOptions::Builder& CCoreDeploymentOptions::Builder::SetBackupFilesFlag(bool value)
{
    state_.Get().backupFilesFlag = value;
    return *this;
}

CCoreDeploymentOptions::Builder& CCoreDeploymentOptions::Builder::SetRemoveTempFilesFlag(bool value)
{
    state_.Get().removeTempFilesFlag = value;
    return *this;
}

CCoreDeploymentOptions::Builder& CCoreDeploymentOptions::Builder::SetQuietModeFlag(bool value)
{
    state_.Get().quietModeFlag = value;
    return *this;
}

CCoreDeploymentOptions::Builder& CCoreDeploymentOptions::Builder::SetShutdownExchangeFlag(bool value)
{
    state_.Get().shutdownExchangeFlag = value;
    return *this;
}

CCoreDeploymentOptions::Builder& CCoreDeploymentOptions::Builder::SetShutdownSqlFlag(bool value)
{
    state_.Get().shutdownSqlFlag = value;
    return *this;
}

CCoreDeploymentOptions::Builder& CCoreDeploymentOptions::Builder::SetShutdownIISFlag(bool value)
{
    state_.Get().shutdownIISFlag = value;
    return *this;
}

CCoreDeploymentOptions::Builder& CCoreDeploymentOptions::Builder::SetUninstallModeFlag(bool value)
{
    state_.Get().uninstallModeFlag = value;
    return *this;
}

CCoreDeploymentOptions::Builder& CCoreDeploymentOptions::Builder::SetPatchAllSqlInstancesFlag(bool value)
{
    state_.Get().patchAllSqlInstancesFlag = value;
    return *this;
}

CCoreDeploymentOptions::Builder&
CCoreDeploymentOptions::Builder::SetAdditionalMsiOptions(std::u16string value)
{
    // Any string is accepted, the empty one included; nothing here checks its content.
    state_.Get().additionalMsiOptions = std::move(value);
    return *this;
}

CCoreDeploymentOptions CCoreDeploymentOptions::Builder::Build()
{
    // MarkBuilt() returns null when the state was already built, which turns a second Build() into
    // the exception below instead of a second object.
    impl* state = state_.MarkBuilt();
    if (state == nullptr)
    {
        throw QVCore::CInvalidOperationException(
            u"Reinstantiate to rebuild", QV_SITE(u"QVDeployment::CCoreDeploymentOptions::Builder::Build"));
    }
    // The flags are copied and the string moved out; setters still store into the builder.
    return CCoreDeploymentOptions(std::make_shared<const impl>(std::move(*state)));
}

} // namespace QVDeployment
