/*
 * Declares the COM stream interfaces and the structures they pass. They are laid out so that
 * objects built from them keep the standard vtable slot order. IStream extends ISequentialStream,
 * which extends IUnknown.
 */
#pragma once

// The COM stream interfaces with the standard slot order, over the basics of the public header.

#include "QVPackager.h"

#include <cstdint>

namespace QVWin32
{

constexpr HRESULT STG_E_INVALIDPOINTER = QV_HRESULT(0x80030009u);

// {0c733a30-2a1c-11ce-ade5-00aa0044773d}
constexpr IID IID_ISequentialStream = {
    0x0c733a30u, 0x2a1c, 0x11ce, {0xad, 0xe5, 0x00, 0xaa, 0x00, 0x44, 0x77, 0x3d}};
// {0000000c-0000-0000-C000-000000000046}
constexpr IID IID_IStream = {0x0000000cu, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

constexpr std::uint32_t STGTY_STREAM = 2;
constexpr std::uint32_t STGM_READ = 0;
constexpr std::uint32_t STGM_WRITE = 1;
constexpr std::uint32_t STGM_READWRITE = 2;

// Two 32-bit halves, so the structure keeps 4-byte alignment inside STATSTG.
struct FILETIME
{
    std::uint32_t dwLowDateTime;
    std::uint32_t dwHighDateTime;
};

struct STATSTG
{
    char16_t* pwcsName;
    std::uint32_t type;
    std::uint64_t cbSize;
    FILETIME mtime;
    FILETIME ctime;
    FILETIME atime;
    std::uint32_t grfMode;
    std::uint32_t grfLocksSupported;
    GUID clsid;
    std::uint32_t grfStateBits;
    std::uint32_t reserved;
};
// With 8-byte pointers: name 8, type 4 plus 4 padding, size 8, three times 8, two words 8, clsid
// 16 and two words 8 make 80.
static_assert(sizeof(STATSTG) == 80, "STATSTG layout");

struct ISequentialStream : IUnknown
{
    // The order in which these methods are declared is their slot order; moving one shifts every
    // later slot.
    virtual HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) = 0;
    virtual HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) = 0;
};

struct IStream : ISequentialStream
{
    virtual HRESULT Seek(std::int64_t dlibMove, std::uint32_t dwOrigin, std::uint64_t* plibNewPosition) = 0;
    virtual HRESULT SetSize(std::uint64_t libNewSize) = 0;
    virtual HRESULT CopyTo(IStream* pstm, std::uint64_t cb, std::uint64_t* pcbRead,
                           std::uint64_t* pcbWritten) = 0;
    virtual HRESULT Commit(std::uint32_t grfCommitFlags) = 0;
    virtual HRESULT Revert() = 0;
    virtual HRESULT LockRegion(std::uint64_t libOffset, std::uint64_t cb, std::uint32_t dwLockType) = 0;
    virtual HRESULT UnlockRegion(std::uint64_t libOffset, std::uint64_t cb, std::uint32_t dwLockType) = 0;
    virtual HRESULT Stat(STATSTG* pstatstg, std::uint32_t grfStatFlag) = 0;
    virtual HRESULT Clone(IStream** ppstm) = 0;
};

} // namespace QVWin32
