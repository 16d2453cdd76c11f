#pragma once

#include <optional>
#include <utility>

namespace QVTest
{

// Runs function and returns the exception of type T it raised, or nothing when it returned.
// An exception of another type passes through and fails the test.
template <class T, class TFunction>
std::optional<T> Caught(TFunction&& function)
{
    try
    {
        std::forward<TFunction>(function)();
    }
    catch (const T& e)
    {
        return e;
    }
    return std::nullopt;
}

} // namespace QVTest
