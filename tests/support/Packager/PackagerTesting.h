/*
 * Helpers for driving the packager's C interface from gtest: a holder that owns one interface
 * reference, creation through CreatePackager, and conversion and comparison of patch specifiers.
 */
#pragma once

#include "QVPackager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace QVTest
{

// Holds one reference on a packager interface and releases it at the end of the test.
template <class T>
struct TRef
{
    T* p = nullptr;
    TRef() = default;
    TRef(const TRef&) = delete;
    TRef& operator=(const TRef&) = delete;
    ~TRef()
    {
        if (p != nullptr)
        {
            p->Release();
        }
    }
    // Out hands the holder's pointer slot to a creation call, which writes into it directly; it is
    // meant for an empty holder.
    void** Out() { return reinterpret_cast<void**>(&p); }
    T* operator->() const { return p; }
};

template <class T>
void Create(const IID& iid, TRef<T>& ref)
{
    ASSERT_EQ(S_OK, CreatePackager(iid, ref.Out()));
    ASSERT_NE(nullptr, ref.p);
}

inline std::vector<PatchSpecifier> ToVector(const PatchSpecifierList& list)
{
    return list.Patches != nullptr ? std::vector<PatchSpecifier>(list.Patches, list.Patches + list.Count)
                                   : std::vector<PatchSpecifier>();
}

inline bool operator==(const PatchSpecifier& left, const PatchSpecifier& right)
{
    // Only the key bytes and the region are compared. Specifiers that differ only in their third
    // field compare equal.
    return std::memcmp(&left.Key, &right.Key, sizeof(GUID)) == 0 && left.Region == right.Region;
}

} // namespace QVTest
