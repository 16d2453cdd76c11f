#pragma once

#include "QVCore/CException.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <optional>
#include <typeinfo>

namespace QVTest
{

// Runs the call and returns the exception it raised when that is exactly a TException (not a
// subclass); records a test failure and returns nothing otherwise.
template <class TException, class TCall>
std::optional<TException> Raised(TCall&& call)
{
    try
    {
        call();
    }
    catch (const TException& raised)
    {
        if (typeid(raised) == typeid(TException))
        {
            return raised;
        }
        ADD_FAILURE() << "raised " << typeid(raised).name() << " instead of " << typeid(TException).name();
        return std::nullopt;
    }
    catch (...)
    {
        ADD_FAILURE() << "raised another type instead of " << typeid(TException).name();
        return std::nullopt;
    }
    ADD_FAILURE() << "raised nothing, expected " << typeid(TException).name();
    return std::nullopt;
}

// The message of whatever framework exception the call raised, whatever its class; records a test
// failure and returns empty when nothing was raised.
inline std::u16string RaisedMessage(const std::function<void()>& call)
{
    try
    {
        call();
    }
    catch (const QVCore::CException& e)
    {
        return e.GetMessage();
    }
    ADD_FAILURE() << "nothing raised";
    return {};
}

} // namespace QVTest
