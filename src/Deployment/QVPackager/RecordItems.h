#pragma once

#include "QVCore/CArgumentException.h"

#include <cstdint>
#include <span>

namespace QVPackager
{

// The entries of a caller's {count, pointer} pair. A null pointer is accepted only for an empty
// list; with a count it raises CArgumentNullException naming the array.
template <class T>
std::span<const T> RecordItems(const T* items, std::uint64_t count, const char16_t* name)
{
    if (items == nullptr && count != 0)
    {
        throw QVCore::CArgumentNullException(name, std::nullopt, QV_SITE(u"QVPackager::RecordItems"));
    }
    return items != nullptr ? std::span<const T>(items, count) : std::span<const T>();
}

} // namespace QVPackager
