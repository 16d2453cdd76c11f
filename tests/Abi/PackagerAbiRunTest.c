/* Compiled as C: a caller's whole job through the public header and the C vtables of IPackager4 -
 * initialise from a signed catalog, read the lists, a file name and download information, and
 * build a package. The folder holds the catalog that MakeAbiCatalog writes; QV_TRUSTED_ROOTS names
 * its root. */
#include "AbiCatalog.h"
#include "AbiCheck.h"
#include "QVPackager.h"

#include <stdio.h>
#include <string.h>

/* Builds the UTF-16 catalog path and the path of the package to write, both in the fixture folder,
   then makes the calls a caller makes, in order. */
static void Run(IPackager4* packager, const char* folder)
{
    char16_t catalog[4096];
    char16_t package[4096];
    Widen(folder, "catalog.zip", catalog, 4096);
    Widen(folder, "host.zip", package, 4096);

    AbiRequest request;
    MakeRequest(&request, catalog);
    /* Must succeed before any of the queries below return data. */
    CHECK(packager->lpVtbl->Initialize(packager, &request.parameters) == S_OK);

    PatchSpecifierList installable, uninstallable, unresolved;
    CHECK(packager->lpVtbl->GetInstallablePatches(packager, &installable) == S_OK);
    CHECK(packager->lpVtbl->GetUninstallablePatches(packager, &uninstallable) == S_OK);
    CHECK(packager->lpVtbl->GetUnresolvedPatches(packager, &unresolved) == S_OK);
    CHECK(installable.Count == 2 && SamePatch(&installable.Patches[0], &kPatch1, 1033) &&
          SamePatch(&installable.Patches[1], &kPatch2, 1031));
    /* Only patch 1 in English is reported as uninstallable. */
    CHECK(uninstallable.Count == 1 && SamePatch(&uninstallable.Patches[0], &kPatch1, 1033));
    CHECK(unresolved.Count == 1 && SamePatch(&unresolved.Patches[0], &kNotInCatalog, 1033));

    /* Copies patch 1 and changes only the region to 1031, asking for the German file of the same
       patch. */
    PatchSpecifier german = request.patches[0];
    german.Region = 1031;
    const char16_t* fileName = NULL;
    CHECK(packager->lpVtbl->GetPatchFileName(packager, &german, &fileName) == S_OK);
    /* The German file of patch 1 has a name of its own, unlike the single file patch 2 uses for
       every language. */
    CHECK(SameText(fileName, u"patch1_DEU.exe"));

    DownloadInformation info;
    /* Zeroed so that any field the call leaves unset does not hold stack garbage. */
    memset(&info, 0, sizeof info);
    CHECK(packager->lpVtbl->GetDownloadInformation(packager, &german, &info) == S_OK);
    CHECK(SameText(info.Url, u"https://download.example.com/p1/patch1_DEU.exe"));
    CHECK(SameText(info.FileName, u"patch1_DEU.exe"));
    /* The values that the small test catalog holds for patch 1 in German. */
    CHECK(info.Size == 2000 && info.DownloadMethod == 0 && info.HasVendorCertificateRule == 1);

    /* One patch to deploy: the German file of patch 1, with status id 1. */
    PatchToDeploy deploy[1];
    memset(deploy, 0, sizeof deploy);
    deploy[0].Patch = german;
    deploy[0].StatusId = 1;
    PackageManifest4 manifest;
    memset(&manifest, 0, sizeof manifest);
    manifest.MachineName = u"HOST";
    manifest.MachineId = 1;
    manifest.PatchesToDeployCount = 1;
    manifest.PatchesToDeploy = deploy;
    DeploymentOptions3 options;
    memset(&options, 0, sizeof options);
    options.Switches = 0x04;
    /* On success the package is written to host.zip in the fixture folder. */
    CHECK(packager->lpVtbl->BuildDeploymentPackage(packager, &manifest, package, &options) == S_OK);

    char packageFile[4096];
    snprintf(packageFile, sizeof packageFile, "%s/host.zip", folder);
    FILE* written = fopen(packageFile, "rb");
    CHECK(written != NULL);
    if (written != NULL)
    {
        char magic[4] = {0};
        /* A written ZIP file starts with the local file header signature "PK\3\4". */
        CHECK(fread(magic, 1, 4, written) == 4 && memcmp(magic, "PK\3\4", 4) == 0);
        fclose(written);
    }
}

/* Expects the library path and the fixture folder; any other argument count gives the usage
   message and exit code 2. */
int main(int argc, char** argv)
{
    if (argc != 3)
    {
        fprintf(stderr, "usage: %s path/to/libQVPackager.so fixture-folder\n", argv[0]);
        return 2;
    }
    AbiLibrary* library = NULL;
    PFN_CreatePackager create = LoadFactory(argv[1], &library);
    IPackager4* packager = NULL;
    /* The conditions short-circuit, so the factory is never called through a null pointer, and
       packager stays null when loading or creation fails. */
    CHECK(create != NULL && create(&IID_IPackager4, (void**)&packager) == S_OK && packager != NULL);
    if (packager != NULL)
    {
        Run(packager, argv[2]);
        /* The factory's reference is the only one, so this release destroys the object. */
        CHECK(packager->lpVtbl->Release(packager) == 0);
    }
    /* LoadFactory leaves library null when loading failed, so there is nothing to close. */
    if (library != NULL)
    {
        AbiCloseLibrary(library);
    }
    if (failures != 0)
    {
        fprintf(stderr, "%d check(s) failed\n", failures);
        return 1;
    }
    printf("C caller's run passed\n");
    return 0;
}
