/*
 * Holds the parts of CPEModule that do not depend on the loader. Each state change goes through
 * impl_, which Free empties before a new handle or a move replaces it.
 */
#include "QVWin32/CPEModule.h"

#include "QVWin32/CPEModuleImpl.h"
#include "QVWin32/CWin32Exception.h"
#include "QVWin32/SystemErrors.h"

namespace QVWin32
{

CPEModule::CPEModule() noexcept : impl_(std::make_unique<impl>())
{
}

CPEModule::CPEModule(CPEModule&&) noexcept = default;

CPEModule& CPEModule::operator=(CPEModule&& other) noexcept
{
    if (this != &other)
    {
        impl_->Free();
        impl_ = std::move(other.impl_);
        // other keeps a fresh empty impl, so its later calls and its destructor have an object to
        // use.
        other.impl_ = std::make_unique<impl>();
    }
    return *this;
}

CPEModule::~CPEModule()
{
    // Checked because a module moved from by the defaulted move constructor has no impl.
    if (impl_)
    {
        impl_->Free();
    }
}

CPEModule CPEModule::Borrowed(void* handle)
{
    if (handle == nullptr)
    {
        throw CWin32Exception(kErrorModuleNotFound, std::nullopt,
                              QV_SITE(u"QVWin32::CPEModule::FromAddress"));
    }
    CPEModule module;
    module.impl_->handle = handle;
    module.impl_->borrowed = true;
    return module;
}

void* CPEModule::GetHandle() const noexcept
{
    return impl_->handle;
}

bool CPEModule::IsBorrowed() const noexcept
{
    return impl_->borrowed;
}

} // namespace QVWin32
