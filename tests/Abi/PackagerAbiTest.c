/* Compiled as C: loads the built library by path and drives it through the C vtables of the public
 * header, so a slot-order or calling-convention mismatch between the C and C++ views shows here. */
#include "AbiCheck.h"
#include "QVPackager.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#define NOT_INITIALIZED QV_HRESULT(0x800710DDu)

static const IID kUnknownIid = {0x12345678u, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};

static void CheckFactory(PFN_CreatePackager create)
{
    void* object = (void*)&object;
    CHECK(create(&IID_IPackager93, NULL) == E_INVALIDARG);
    CHECK(create(NULL, &object) == E_INVALIDARG);
    CHECK(object == NULL);

    object = (void*)&object;
    CHECK(create(&kUnknownIid, &object) == E_NOINTERFACE);
    CHECK(object == NULL);
}

static void CheckPackager92(IPackager92* packager)
{
    PatchSpecifierList list = {7, (const PatchSpecifier*)&list};
    CHECK(packager->lpVtbl->GetInstallablePatches(packager, &list) == S_OK);
    CHECK(list.Count == 0 && list.Patches == NULL);
    CHECK(packager->lpVtbl->Initialize(packager, NULL) == E_INVALIDARG);

    PackageManifest manifest;
    DeploymentOptions92 options;
    memset(&manifest, 0, sizeof manifest);
    memset(&options, 0, sizeof options);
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
    CHECK(packager->lpVtbl->GetUnresolvedPatches(packager, NULL) == E_INVALIDARG);

    PatchSpecifier patch;
    memset(&patch, 0, sizeof patch);
    const char16_t* fileName = NULL;
    CHECK(packager->lpVtbl->GetPatchFileName(packager, &patch, &fileName) == NOT_INITIALIZED);
    CHECK(packager->lpVtbl->GetPatchFileName(packager, NULL, &fileName) == E_INVALIDARG);

    QV_BOOL16 isValid = 5;
    CHECK(packager->lpVtbl->IsPatchFileSignatureValid(packager, NULL, u"file", &isValid) == E_INVALIDARG);
    CHECK(isValid == 0);
    CHECK(packager->lpVtbl->ExtractDeployInterpreter(packager, u"catalog", u"") == E_INVALIDARG);

    InitializeParameters parameters;
    memset(&parameters, 0, sizeof parameters);
    CHECK(packager->lpVtbl->Initialize(packager, &parameters) == E_INVALIDARG);

    PackageManifest4 manifest;
    DeploymentOptions3 options;
    memset(&manifest, 0, sizeof manifest);
    memset(&options, 0, sizeof options);
    CHECK(packager->lpVtbl->BuildDeploymentPackage(packager, NULL, u"p.pkg", &options) == E_POINTER);
    CHECK(packager->lpVtbl->BuildDeploymentPackage(packager, &manifest, u"p.pkg", &options) ==
          NOT_INITIALIZED);
}

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        fprintf(stderr, "usage: %s path/to/libQVPackager.so\n", argv[0]);
        return 2;
    }
    void* library = NULL;
    PFN_CreatePackager create = LoadFactory(argv[1], &library);
    if (create == NULL)
    {
        return 1;
    }
    CheckFactory(create);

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
    CHECK(unknown->lpVtbl->QueryInterface(unknown, &kUnknownIid, &none) == E_NOINTERFACE);
    CHECK(none == NULL);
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

    dlclose(library);
    if (failures != 0)
    {
        fprintf(stderr, "%d check(s) failed\n", failures);
        return 1;
    }
    printf("C ABI checks passed\n");
    return 0;
}
