#pragma once

// Argument checks shared by the XML layer's operations. Internal to QVXml.

namespace QVXml
{

// CArgumentNullException naming the parameter when value is null.
void ThrowIfNull(const void* value, const char16_t* paramName, const char16_t* function);

// As ThrowIfNull, and CArgumentException ("Cannot be empty") for an empty string.
void ThrowIfNullOrEmpty(const char16_t* value, const char16_t* paramName, const char16_t* function);

} // namespace QVXml
