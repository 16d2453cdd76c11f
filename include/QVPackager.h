/* QVPackager public interface: the exported factory, the packager interfaces and every record a
 * caller passes or receives. Usable from C and C++. Strings are NUL-terminated UTF-16. */
#ifndef QVPACKAGER_H
#define QVPACKAGER_H

#include <stddef.h>
#include <stdint.h>

#include <uchar.h>

#ifdef __cplusplus
#define QV_EXTERN_C extern "C"
#else
#define QV_EXTERN_C
#endif

#define QV_EXPORT __attribute__((visibility("default")))

/* ---- COM basics ------------------------------------------------------------------------------ */

typedef int32_t HRESULT;
typedef uint32_t ULONG;

typedef struct GUID
{
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} GUID;
typedef GUID IID;

#ifdef __cplusplus
#define REFIID const IID&
#define REFGUID const GUID&
#else
#define REFIID const IID*
#define REFGUID const GUID*
#endif

#define QV_HRESULT(value) ((HRESULT)(uint32_t)(value))
#define S_OK QV_HRESULT(0x00000000u)
#define S_FALSE QV_HRESULT(0x00000001u)
#define E_NOTIMPL QV_HRESULT(0x80004001u)
#define E_NOINTERFACE QV_HRESULT(0x80004002u)
#define E_POINTER QV_HRESULT(0x80004003u)
#define E_FAIL QV_HRESULT(0x80004005u)
#define E_INVALIDARG QV_HRESULT(0x80070057u)
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

/* {00000000-0000-0000-C000-000000000046} */
static const IID IID_IUnknown = {0x00000000u, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

#ifdef __cplusplus
struct IUnknown
{
    virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
};
#else
typedef struct IUnknown IUnknown;
typedef struct IUnknownVtbl
{
    HRESULT (*QueryInterface)(IUnknown* self, REFIID riid, void** ppv);
    ULONG (*AddRef)(IUnknown* self);
    ULONG (*Release)(IUnknown* self);
} IUnknownVtbl;
struct IUnknown
{
    const IUnknownVtbl* lpVtbl;
};
#endif

#ifdef __cplusplus
static_assert(sizeof(GUID) == 16, "GUID layout");
#else
_Static_assert(sizeof(GUID) == 16, "GUID layout");
#endif

#endif /* QVPACKAGER_H */
