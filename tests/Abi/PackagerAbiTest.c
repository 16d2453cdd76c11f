/* Compiled as C: loads the built library by path and drives it through the C vtables of the public
 * header, so a slot-order or calling-convention mismatch between the C and C++ views shows here. */
#include "AbiCheck.h"
#include "QVPackager.h"

#include <stdio.h>
#include <string.h>

/* The code these tests expect from calls that need an initialised packager, and from an Initialize
   whose catalog cannot be found. */
#define NOT_INITIALIZED QV_HRESULT(0x800710DDu)

/* An interface identifier that the object does not implement. */
static const IID kUnknownIid = {0x12345678u, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};

static void CheckFactory(PFN_CreatePackager create)
{
    /* object starts pointing at itself, so the checks can see that a failed call wrote null
       through the out pointer. */
    void* object = (void*)&object;
    CHECK(create(&IID_IPackager93, NULL) == E_INVALIDARG);
    /* A null interface identifier is refused, and the out pointer is still set to null. */
    CHECK(create(NULL, &object) == E_INVALIDARG);
    CHECK(object == NULL);

    object = (void*)&object;
    CHECK(create(&kUnknownIid, &object) == E_NOINTERFACE);
    CHECK(object == NULL);
}

static void CheckPackager92(IPackager92* packager)
{
    /* The list is preset to a non-empty count and a non-null pointer, so the check proves the call
       overwrote both with an empty list. */
    PatchSpecifierList list = {7, (const PatchSpecifier*)&list};
    CHECK(packager->lpVtbl->GetInstallablePatches(packager, &list) == S_OK);
    CHECK(list.Count == 0 && list.Patches == NULL);
    CHECK(packager->lpVtbl->Initialize(packager, NULL) == E_INVALIDARG);

    PackageManifest manifest;
    DeploymentOptions92 options;
    memset(&manifest, 0, sizeof manifest);
    memset(&options, 0, sizeof options);
    /* Argument checks come before the state check: an empty path gives E_INVALIDARG and a null
       options pointer gives E_POINTER. Only valid arguments reach the uninitialised state, which
       gives NOT_INITIALIZED. */
    CHECK(packager->lpVtbl->BuildDeploymentPackage(packager, &manifest, u"", &options) == E_INVALIDARG);
    CHECK(packager->lpVtbl->BuildDeploymentPackage(packager, &manifest, u"p.pkg", NULL) == E_POINTER);
    CHECK(packager->lpVtbl->BuildDeploymentPackage(packager, &manifest, u"p.pkg", &options) ==
          NOT_INITIALIZED);
}

static void CheckPackager4(IPackager4* packager)
{
    PatchSpecifierList list = {7, (const PatchSpecifier*)&list};
    CHECK(packager->lpVtbl->GetUninstallablePatches(packager, &list) == S_OK);
    CHECK(list.Count == 0 && list.Patches == NULL);
    /* A null out list is an invalid argument here, not a pointer error. */
    CHECK(packager->lpVtbl->GetUnresolvedPatches(packager, NULL) == E_INVALIDARG);

    PatchSpecifier patch;
    memset(&patch, 0, sizeof patch);
    const char16_t* fileName = NULL;
    /* A zeroed patch passes the argument checks and fails only because the packager has no catalog
       yet. */
    CHECK(packager->lpVtbl->GetPatchFileName(packager, &patch, &fileName) == NOT_INITIALIZED);
    CHECK(packager->lpVtbl->GetPatchFileName(packager, NULL, &fileName) == E_INVALIDARG);

    /* Preset to 5 so the check shows that a refused call still clears the output to 0. */
    QV_BOOL16 isValid = 5;
    CHECK(packager->lpVtbl->IsPatchFileSignatureValid(packager, NULL, u"file", &isValid) == E_INVALIDARG);
    CHECK(isValid == 0);
    CHECK(packager->lpVtbl->ExtractDeployInterpreter(packager, u"catalog", u"") == E_INVALIDARG);

    InitializeParameters parameters;
    memset(&parameters, 0, sizeof parameters);
    /* Parameters with no catalog path are refused as an invalid argument. */
    CHECK(packager->lpVtbl->Initialize(packager, &parameters) == E_INVALIDARG);

    PackageManifest4 manifest;
    DeploymentOptions3 options;
    memset(&manifest, 0, sizeof manifest);
    memset(&options, 0, sizeof options);
    CHECK(packager->lpVtbl->BuildDeploymentPackage(packager, NULL, u"p.pkg", &options) == E_POINTER);
    CHECK(packager->lpVtbl->BuildDeploymentPackage(packager, &manifest, u"p.pkg", &options) ==
          NOT_INITIALIZED);
}

/* Both pointers must be non-null. Returns 1 only when the strings match up to and including a
   shared terminator. */
static int SameText16(const char16_t* left, const char16_t* right)
{
    while (*left != 0 && *left == *right)
    {
        ++left;
        ++right;
    }
    return *left == *right;
}

/* The error information of a fresh object, then of a failed Initialize, read through a buffer too
 * small and then one of the size asked for; and the identity rules from the new interface back. */
static void CheckErrorInfo(PFN_CreatePackager create)
{
    IPackager4* packager = NULL;
    CHECK(create(&IID_IPackager4, (void**)&packager) == S_OK && packager != NULL);
    if (packager == NULL)
    {
        return;
    }
    IPackagerErrorInfo* info = NULL;
    CHECK(packager->lpVtbl->QueryInterface(packager, &IID_IPackagerErrorInfo, (void**)&info) == S_OK);
    CHECK(info != NULL);
    if (info == NULL)
    {
        packager->lpVtbl->Release(packager);
        return;
    }

    char16_t text[512];
    uint32_t length = 99;
    /* A fresh object reports S_FALSE with the text "no error", and the length counts its 8
       characters without the terminator. */
    CHECK(info->lpVtbl->GetLastErrorMessage(info, text, 512, &length) == S_FALSE);
    CHECK(length == 8 && SameText16(text, u"no error"));
    CHECK(info->lpVtbl->GetLastErrorMessage(info, NULL, 512, &length) == E_POINTER);
    CHECK(info->lpVtbl->GetLastErrorMessage(info, text, 512, NULL) == E_POINTER);

    /* The catalog is opened only when a patch is asked for. */
    PatchSpecifier patch;
    memset(&patch, 0, sizeof patch);
    /* Any key works here; what matters is that one patch is requested, so the missing catalog is
       opened and the call fails. */
    patch.Key.Data1 = 1;
    patch.Region = 1033;
    InitializeParameters parameters;
    memset(&parameters, 0, sizeof parameters);
    parameters.CatalogPath = u"/nonexistent-folder/catalog.zip";
    parameters.PatchesToLoadCount = 1;
    parameters.PatchesToLoad = &patch;
    CHECK(packager->lpVtbl->Initialize(packager, &parameters) == NOT_INITIALIZED);

    static const char16_t expected[] = u"QVPackager::CPackager::Initialize invalid operation: Catalog file "
                                       u"'/nonexistent-folder/catalog.zip' not found.";
    /* The number of characters of the message, not counting the terminator. */
    const uint32_t expectedLength = (uint32_t)(sizeof expected / sizeof expected[0]) - 1;
    /* small starts with non-zero characters, so the check below can see the call write an empty
       string. */
    char16_t small[8] = {u'x', u'x'};
    length = 0;
    /* With only 8 units of room the call fails. It reports the size needed including the NUL,
       expectedLength + 1, and still terminates the buffer at index 0. */
    CHECK(info->lpVtbl->GetLastErrorMessage(info, small, 8, &length) == QV_E_INSUFFICIENT_BUFFER);
    CHECK(length == expectedLength + 1);
    CHECK(small[0] == 0);
    /* One short of room for the NUL is still too small. */
    CHECK(info->lpVtbl->GetLastErrorMessage(info, text, expectedLength, &length) == QV_E_INSUFFICIENT_BUFFER);
    /* expectedLength + 1 units are exactly enough; on success the length excludes the terminator. */
    CHECK(info->lpVtbl->GetLastErrorMessage(info, text, expectedLength + 1, &length) == S_OK);
    CHECK(length == expectedLength && SameText16(text, expected));

    /* A later success does not clear it; a refused argument replaces it. */
    PatchSpecifierList list;
    CHECK(packager->lpVtbl->GetInstallablePatches(packager, &list) == S_OK);
    CHECK(info->lpVtbl->GetLastErrorMessage(info, text, 512, &length) == S_OK && SameText16(text, expected));
    /* A null out list fails with E_INVALIDARG, and its message replaces the earlier one. */
    CHECK(packager->lpVtbl->GetUnresolvedPatches(packager, NULL) == E_INVALIDARG);
    CHECK(info->lpVtbl->GetLastErrorMessage(info, text, 512, &length) == S_OK);
    CHECK(SameText16(text, u"'unresolvedPatches' is null."));

    /* Identity: IUnknown from the new interface is the object's IUnknown; IPackager4 comes back. */
    IUnknown* fromInfo = NULL;
    IUnknown* fromPackager = NULL;
    IPackager4* again = NULL;
    CHECK(info->lpVtbl->QueryInterface(info, &IID_IUnknown, (void**)&fromInfo) == S_OK);
    CHECK(packager->lpVtbl->QueryInterface(packager, &IID_IUnknown, (void**)&fromPackager) == S_OK);
    CHECK(fromInfo != NULL && fromInfo == fromPackager);
    /* Querying back from the error-information interface returns the very IPackager4 pointer that
       the factory gave. */
    CHECK(info->lpVtbl->QueryInterface(info, &IID_IPackager4, (void**)&again) == S_OK && again == packager);

    /* References: the factory's, the query for the error information and the three above. */
    CHECK(info->lpVtbl->AddRef(info) == 6);
    CHECK(info->lpVtbl->Release(info) == 5);
    fromInfo->lpVtbl->Release(fromInfo);
    fromPackager->lpVtbl->Release(fromPackager);
    again->lpVtbl->Release(again);
    CHECK(info->lpVtbl->Release(info) == 1);
    CHECK(packager->lpVtbl->Release(packager) == 0);
}

/* Every interface of the object answers for the error information with one and the same pointer. */
static void CheckErrorInfoFromEveryInterface(PFN_CreatePackager create)
{
    /* The seven interfaces that the object answers for. */
    const IID* interfaces[] = {&IID_IUnknown,   &IID_IPackager92, &IID_IPackager93, &IID_IPackager94,
                               &IID_IPackager2, &IID_IPackager3,  &IID_IPackager4};
    IUnknown* object = NULL;
    CHECK(create(&IID_IUnknown, (void**)&object) == S_OK && object != NULL);
    if (object == NULL)
    {
        return;
    }
    void* first = NULL;
    for (size_t i = 0; i < sizeof interfaces / sizeof interfaces[0]; ++i)
    {
        IUnknown* view = NULL;
        void* info = NULL;
        CHECK(object->lpVtbl->QueryInterface(object, interfaces[i], (void**)&view) == S_OK && view != NULL);
        if (view == NULL)
        {
            continue;
        }
        /* Every view must return the same error-information pointer, compared against the first
           one obtained. */
        CHECK(view->lpVtbl->QueryInterface(view, &IID_IPackagerErrorInfo, &info) == S_OK && info != NULL);
        if (first == NULL)
        {
            first = info;
        }
        CHECK(info == first);
        if (info != NULL)
        {
            ((IUnknown*)info)->lpVtbl->Release((IUnknown*)info);
        }
        view->lpVtbl->Release(view);
    }
    /* Returns 0 only if every pass released what it took. */
    CHECK(object->lpVtbl->Release(object) == 0);
}

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        fprintf(stderr, "usage: %s path/to/libQVPackager.so\n", argv[0]);
        return 2;
    }
    AbiLibrary* library = NULL;
    PFN_CreatePackager create = LoadFactory(argv[1], &library);
    if (create == NULL)
    {
        return 1;
    }
    /* Each check makes and releases its own objects, so none of them affects the counts checked
       below. */
    CheckFactory(create);
    CheckErrorInfo(create);
    CheckErrorInfoFromEveryInterface(create);

    IUnknown* unknown = NULL;
    CHECK(create(&IID_IUnknown, (void**)&unknown) == S_OK);
    CHECK(unknown != NULL);
    if (unknown == NULL)
    {
        return 1;
    }

    IPackager92* p92 = NULL;
    IPackager93* p93 = NULL;
    IPackager4* p4 = NULL;
    CHECK(unknown->lpVtbl->QueryInterface(unknown, &IID_IPackager92, (void**)&p92) == S_OK);
    CHECK(unknown->lpVtbl->QueryInterface(unknown, &IID_IPackager93, (void**)&p93) == S_OK);
    CHECK(unknown->lpVtbl->QueryInterface(unknown, &IID_IPackager4, (void**)&p4) == S_OK);
    /* IUnknown is the IPackager93 pointer. */
    CHECK((void*)p93 == (void*)unknown);

    void* none = (void*)&none;
    /* A failed query sets the out pointer to null. */
    CHECK(unknown->lpVtbl->QueryInterface(unknown, &kUnknownIid, &none) == E_NOINTERFACE);
    CHECK(none == NULL);
    /* A null out pointer gives E_POINTER rather than E_INVALIDARG. */
    CHECK(unknown->lpVtbl->QueryInterface(unknown, &IID_IPackager2, NULL) == E_POINTER);

    if (p92 != NULL)
    {
        CheckPackager92(p92);
    }
    if (p4 != NULL)
    {
        CheckPackager4(p4);
    }

    /* Four references: the factory's and three queries. Each release is seen through another view. */
    CHECK(p4->lpVtbl->AddRef(p4) == 5);
    CHECK(p92->lpVtbl->Release(p92) == 4);
    CHECK(p93->lpVtbl->Release(p93) == 3);
    CHECK(p4->lpVtbl->Release(p4) == 2);
    CHECK(p4->lpVtbl->Release(p4) == 1);
    CHECK(unknown->lpVtbl->Release(unknown) == 0);

    /* Unloaded only after the last object has been released. */
    AbiCloseLibrary(library);
    if (failures != 0)
    {
        fprintf(stderr, "%d check(s) failed\n", failures);
        return 1;
    }
    printf("C ABI checks passed\n");
    return 0;
}
