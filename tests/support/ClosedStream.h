#pragma once

#include <functional>
#include <vector>

namespace QVTest
{

// Expects every operation to raise CInvalidOperationException "The handle is invalid", as every
// stream does once closed.
void ExpectEachRaisesHandleInvalid(const std::vector<std::function<void()>>& operations);

} // namespace QVTest
