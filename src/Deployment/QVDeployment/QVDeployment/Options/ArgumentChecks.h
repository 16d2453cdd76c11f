#pragma once

#include <string>

namespace QVDeployment
{

// The value itself, or CArgumentException ("Cannot be empty") naming the parameter when it is empty.
std::u16string RequireNotEmpty(std::u16string value, const char16_t* paramName, const char16_t* function);

} // namespace QVDeployment
