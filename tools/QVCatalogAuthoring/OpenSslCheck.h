#pragma once

namespace QVCatalogAuthoring
{

// OpenSSL calls checked: a null handle or a result of 0 or less raises std::runtime_error
// "<context>: <what>: <OpenSSL's reason>".
[[noreturn]] void FailOpenSsl(const char* context, const char* what);

template <class T>
T* CheckOpenSsl(T* value, const char* context, const char* what)
{
    if (value == nullptr)
    {
        FailOpenSsl(context, what);
    }
    return value;
}

inline void CheckOpenSsl(int result, const char* context, const char* what)
{
    if (result <= 0)
    {
        FailOpenSsl(context, what);
    }
}

} // namespace QVCatalogAuthoring
