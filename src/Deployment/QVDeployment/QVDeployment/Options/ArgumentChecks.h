#pragma once

#include <string>

namespace QVDeployment
{

// CArgumentException ("Cannot be empty") naming the parameter when value is empty.
void CheckNotEmpty(const std::u16string& value, const char16_t* paramName, const char16_t* function);

// The value itself, after CheckNotEmpty.
std::u16string RequireNotEmpty(std::u16string value, const char16_t* paramName, const char16_t* function);

} // namespace QVDeployment
