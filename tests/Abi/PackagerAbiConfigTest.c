/* Compiled as C: a host whose configuration file is broken. Resolving the packager's trace source
 * then fails on every call; each method of every interface must return that failure as its
 * HRESULT, never let an exception out (a C host would be ended by it), and the object must stay
 * sound: counted references, and, once the file is mended, a whole job on the same object.
 *
 * Arguments: the library, the folder that MakeAbiCatalog wrote, and the broken form to write -
 * "undeclared-switch", "both-switch" or "empty-file". QV_TRUSTED_ROOTS names the catalog's root. */
#include "AbiCatalog.h"
#include "AbiCheck.h"
#include "QVPackager.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Evaluates the call once into hr_, prints the returned and expected codes in hex on a mismatch,
   and counts the failure like CHECK without stopping the test. */
#define CHECK_CODE(call, expected)                                                                           \
    do                                                                                                       \
    {                                                                                                        \
        const HRESULT hr_ = (call);                                                                          \
        if (hr_ != (expected))                                                                               \
        {                                                                                                    \
            fprintf(stderr, "%s:%d: %s returned 0x%08X, expected 0x%08X\n", __FILE__, __LINE__, #call,       \
                    (unsigned)hr_, (unsigned)(expected));                                                    \
            ++failures;                                                                                      \
        }                                                                                                    \
    } while (0)

/* One broken configuration form, chosen by the third argument. */
typedef struct BrokenConfiguration
{
    /* Matches argv[3] and also names the files written for this form, for example "empty-file"
       gives empty-file.config and empty-file.log in the fixture folder. */
    const char* name;
    /* Written to the configuration file byte for byte; the empty-file form writes a zero-length
       file. */
    const char* text;
    /* What resolving the trace source raises, as the boundary maps it. */
    HRESULT expected;
    /* Whether mending the file on disk helps: a section that failed to load is read again, one that
     * loaded stays as it was for the life of the process. */
    int recoverable;
} BrokenConfiguration;

/* Three forms. The first has a source whose switchName names no declared switch; its section
   loads, so it stays broken for the whole process. The second gives a source both a switchName and
   a switchValue. The third is an empty file, which maps to E_INVALIDARG instead of E_FAIL. */
static const BrokenConfiguration kBroken[] = {
    {"undeclared-switch",
     "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
     "<configuration><system.diagnostics><sources>"
     "<source name=\"QVN\" switchName=\"undeclared\"/>"
     "</sources></system.diagnostics></configuration>\n",
     E_FAIL, 0},
    {"both-switch",
     "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
     "<configuration><system.diagnostics>"
     "<sources><source name=\"QVN.Packager\" switchName=\"shared\" switchValue=\"All\"/></sources>"
     "<switches><add name=\"shared\" value=\"All\"/></switches>"
     "</system.diagnostics></configuration>\n",
     E_FAIL, 1},
    {"empty-file", "", E_INVALIDARG, 1},
};

/* Returns 1 only if every byte was written and the close succeeded. For empty text fwrite returns
   0, which equals the length, so an empty file counts as written. */
static int WriteText(const char* path, const char* text)
{
    /* Binary mode keeps the configuration text exactly as given, with no newline translation. */
    FILE* file = fopen(path, "wb");
    if (file == NULL)
    {
        return 0;
    }
    const size_t length = strlen(text);
    const int written = fwrite(text, 1, length, file) == length;
    return fclose(file) == 0 && written;
}

/* Returns whether text appears in the first 65535 bytes of the file at path. A file that is
   missing, for example a log that was never created, gives 0. */
static int FileHolds(const char* path, const char* text)
{
    /* Static, so the 64 KiB buffer is not on the stack; one byte is kept free for the terminator
       added below. */
    static char content[1 << 16];
    FILE* file = fopen(path, "rb");
    if (file == NULL)
    {
        return 0;
    }
    const size_t length = fread(content, 1, sizeof content - 1, file);
    fclose(file);
    content[length] = '\0';
    return strstr(content, text) != NULL;
}

/* The UTF-16 paths and the patch that every call in CallEverything uses, all built once in main. */
typedef struct Paths
{
    char16_t catalog[4096];
    char16_t package[4096];
    char16_t folder[4096];
    /* Patch 1 in English (region 1033), filled in by main. */
    PatchSpecifier patch;
} Paths;

/* The queries every interface has, each with arguments that pass its checks. */
#define CHECK_QUERIES(packager, paths, expected)                                                             \
    do                                                                                                       \
    {                                                                                                        \
        PatchSpecifierList list;                                                                             \
        const char16_t* fileName = NULL;                                                                     \
        DownloadInformation info;                                                                            \
        QV_BOOL16 isValid = 0;                                                                               \
        CHECK_CODE((packager)->lpVtbl->GetInstallablePatches((packager), &list), (expected));                \
        CHECK_CODE((packager)->lpVtbl->GetUnresolvedPatches((packager), &list), (expected));                 \
        CHECK_CODE((packager)->lpVtbl->GetPatchFileName((packager), &(paths)->patch, &fileName),             \
                   (expected));                                                                              \
        CHECK_CODE((packager)->lpVtbl->GetDownloadInformation((packager), &(paths)->patch, &info),           \
                   (expected));                                                                              \
        CHECK_CODE((packager)->lpVtbl->IsPatchFileSignatureValid((packager), &(paths)->patch,                \
                                                                 (paths)->package, &isValid),                \
                   (expected));                                                                              \
        CHECK_CODE(                                                                                          \
            (packager)->lpVtbl->ExtractDeployInterpreter((packager), (paths)->catalog, (paths)->folder),     \
            (expected));                                                                                     \
    } while (0)

/* The rest of an interface of the IPackager94 layout: its Initialize, the uninstallable list and
 * its own package build. */
#define CHECK_PACKAGER94(packager, ManifestType, OptionsType, paths, expected)                               \
    do                                                                                                       \
    {                                                                                                        \
        InitializeParameters parameters;                                                                     \
        memset(&parameters, 0, sizeof parameters);                                                           \
        parameters.CatalogPath = (paths)->catalog;                                                           \
        CHECK_CODE((packager)->lpVtbl->Initialize((packager), &parameters), (expected));                     \
        PatchSpecifierList list;                                                                             \
        CHECK_CODE((packager)->lpVtbl->GetUninstallablePatches((packager), &list), (expected));              \
        CHECK_QUERIES((packager), (paths), (expected));                                                      \
        ManifestType manifest;                                                                               \
        OptionsType options;                                                                                 \
        memset(&manifest, 0, sizeof manifest);                                                               \
        memset(&options, 0, sizeof options);                                                                 \
        CHECK_CODE(                                                                                          \
            (packager)->lpVtbl->BuildDeploymentPackage((packager), &manifest, (paths)->package, &options),   \
            (expected));                                                                                     \
    } while (0)

/* Six views of one object, each obtained by its own QueryInterface, so each holds one reference of
   its own. */
typedef struct Views
{
    IPackager92* p92;
    IPackager93* p93;
    IPackager94* p94;
    IPackager2* p2;
    IPackager3* p3;
    IPackager4* p4;
} Views;

/* Every method of every interface once. */
static void CallEverything(const Views* views, const Paths* paths, HRESULT expected)
{
    /* IPackager92 has its own parameter and options types, so it is checked apart from the
       CHECK_PACKAGER94 layout. */
    InitializeParameters92 parameters92;
    memset(&parameters92, 0, sizeof parameters92);
    parameters92.CatalogPath = paths->catalog;
    CHECK_CODE(views->p92->lpVtbl->Initialize(views->p92, &parameters92), expected);
    CHECK_QUERIES(views->p92, paths, expected);
    PackageManifest manifest;
    DeploymentOptions92 options92;
    /* Declared here so the IPackager93 build below can reuse the same zeroed manifest together
       with its own options type. */
    DeploymentOptions93 options93;
    memset(&manifest, 0, sizeof manifest);
    memset(&options92, 0, sizeof options92);
    memset(&options93, 0, sizeof options93);
    CHECK_CODE(views->p92->lpVtbl->BuildDeploymentPackage(views->p92, &manifest, paths->package, &options92),
               expected);

    /* IPackager93 takes the current InitializeParameters but builds with DeploymentOptions93. */
    InitializeParameters parameters;
    memset(&parameters, 0, sizeof parameters);
    parameters.CatalogPath = paths->catalog;
    CHECK_CODE(views->p93->lpVtbl->Initialize(views->p93, &parameters), expected);
    CHECK_QUERIES(views->p93, paths, expected);
    CHECK_CODE(views->p93->lpVtbl->BuildDeploymentPackage(views->p93, &manifest, paths->package, &options93),
               expected);

    /* The four interfaces of the IPackager94 layout differ only in their manifest and options
       types; only IPackager4 takes PackageManifest4. */
    CHECK_PACKAGER94(views->p94, PackageManifest, DeploymentOptions93, paths, expected);
    CHECK_PACKAGER94(views->p2, PackageManifest, DeploymentOptions2, paths, expected);
    CHECK_PACKAGER94(views->p3, PackageManifest, DeploymentOptions3, paths, expected);
    CHECK_PACKAGER94(views->p4, PackageManifest4, DeploymentOptions3, paths, expected);

    /* A refused argument is still refused with its own code: it needs no configuration. */
    CHECK_CODE(views->p4->lpVtbl->Initialize(views->p4, NULL), E_INVALIDARG);
}

/* The job of a caller on the mended configuration, through the object that saw the broken one; the
 * mended file sends the packager's trace to logPath. */
static void RunJob(IPackager4* packager, const Paths* paths, const char* logPath)
{
    /* Uses the same request as the run test: patch 1 in English, a patch missing from the catalog,
       and patch 2 in German. */
    AbiRequest request;
    MakeRequest(&request, paths->catalog);
    CHECK_CODE(packager->lpVtbl->Initialize(packager, &request.parameters), S_OK);

    PatchSpecifierList installable, unresolved;
    CHECK_CODE(packager->lpVtbl->GetInstallablePatches(packager, &installable), S_OK);
    CHECK_CODE(packager->lpVtbl->GetUnresolvedPatches(packager, &unresolved), S_OK);
    /* Installable patches come back in request order, and the patch the catalog lacks is the
       single unresolved entry. */
    CHECK(installable.Count == 2 && SamePatch(&installable.Patches[0], &kPatch1, 1033) &&
          SamePatch(&installable.Patches[1], &kPatch2, 1031));
    CHECK(unresolved.Count == 1 && SamePatch(&unresolved.Patches[0], &kNotInCatalog, 1033));
    const char16_t* fileName = NULL;
    CHECK_CODE(packager->lpVtbl->GetPatchFileName(packager, &request.patches[0], &fileName), S_OK);
    /* Patch 1's English file name. */
    CHECK(SameText(fileName, u"patch1.exe"));
    /* Finds the entry trace of GetInstallablePatches in the log, which shows that the mended
       listener took effect on the object that had seen the broken file. */
    CHECK(FileHolds(logPath, "Entering QVPackager::CPackager::GetInstallablePatches."));
}

/* A linear search of kBroken; an unknown name gives null, which main treats as a usage error. */
static const BrokenConfiguration* FindBroken(const char* name)
{
    for (size_t i = 0; i < sizeof kBroken / sizeof kBroken[0]; ++i)
    {
        if (strcmp(kBroken[i].name, name) == 0)
        {
            return &kBroken[i];
        }
    }
    return NULL;
}

int main(int argc, char** argv)
{
    /* Exactly three arguments are needed; any other count, or an unknown form name, gives the
       usage message and exit code 2. */
    const BrokenConfiguration* broken = argc == 4 ? FindBroken(argv[3]) : NULL;
    if (broken == NULL)
    {
        fprintf(
            stderr,
            "usage: %s path/to/libQVPackager.so fixture-folder undeclared-switch|both-switch|empty-file\n",
            argv[0]);
        return 2;
    }
    const char* folder = argv[2];
    char configPath[4096], logPath[4096];
    snprintf(configPath, sizeof configPath, "%s/%s.config", folder, broken->name);
    snprintf(logPath, sizeof logPath, "%s/%s.log", folder, broken->name);
    /* Deletes the log from any earlier run, so that FileHolds can only find trace written by this
       run. */
    remove(logPath);
    /* The configuration is written and QV_CONFIG_FILE points at it before the library is loaded,
       so the library sees the broken file from its first call. */
    if (!WriteText(configPath, broken->text) || !AbiSetVariable("QV_CONFIG_FILE", configPath))
    {
        fprintf(stderr, "cannot write %s\n", configPath);
        return 1;
    }
    Paths paths;
    /* Widened with the file name after a slash, for example "fix" gives u"fix/catalog.zip". */
    Widen(folder, "catalog.zip", paths.catalog, 4096);
    Widen(folder, "config-host.zip", paths.package, 4096);
    Widen(folder, NULL, paths.folder, 4096);
    /* Zeroed first so that bytes of the specifier other than Key and Region are defined. */
    memset(&paths.patch, 0, sizeof paths.patch);
    paths.patch.Key = kPatch1;
    paths.patch.Region = 1033;

    AbiLibrary* library = NULL;
    PFN_CreatePackager create = LoadFactory(argv[1], &library);
    if (create == NULL)
    {
        return 1;
    }
    /* none points at itself, so the check below can see whether the factory wrote null on failure. */
    void* none = (void*)&none;
    /* The factory's own argument checks still answer with their codes under the broken
       configuration: a null out pointer gives E_INVALIDARG, and an identifier the object does not
       have, here reused from the patch constants, gives E_NOINTERFACE. */
    CHECK_CODE(create(&IID_IPackager4, NULL), E_INVALIDARG);
    CHECK_CODE(create(&kNotInCatalog, &none), E_NOINTERFACE);
    CHECK(none == NULL);

    IUnknown* unknown = NULL;
    /* The factory's reference is the first one; the six queries below raise the count to 7. */
    CHECK_CODE(create(&IID_IUnknown, (void**)&unknown), S_OK);
    if (unknown == NULL)
    {
        return 1;
    }
    Views views = {NULL, NULL, NULL, NULL, NULL, NULL};
    CHECK_CODE(unknown->lpVtbl->QueryInterface(unknown, &IID_IPackager92, (void**)&views.p92), S_OK);
    CHECK_CODE(unknown->lpVtbl->QueryInterface(unknown, &IID_IPackager93, (void**)&views.p93), S_OK);
    CHECK_CODE(unknown->lpVtbl->QueryInterface(unknown, &IID_IPackager94, (void**)&views.p94), S_OK);
    CHECK_CODE(unknown->lpVtbl->QueryInterface(unknown, &IID_IPackager2, (void**)&views.p2), S_OK);
    CHECK_CODE(unknown->lpVtbl->QueryInterface(unknown, &IID_IPackager3, (void**)&views.p3), S_OK);
    CHECK_CODE(unknown->lpVtbl->QueryInterface(unknown, &IID_IPackager4, (void**)&views.p4), S_OK);
    if (views.p92 == NULL || views.p93 == NULL || views.p94 == NULL || views.p2 == NULL || views.p3 == NULL ||
        views.p4 == NULL)
    {
        return 1;
    }

    /* Twice: the failure is the same each time, and the first left nothing behind that changes it. */
    CallEverything(&views, &paths, broken->expected);
    CallEverything(&views, &paths, broken->expected);
    /* 1 from the factory plus 6 queries is 7, so AddRef returns 8 and Release takes the count back
       to 7. */
    CHECK(views.p4->lpVtbl->AddRef(views.p4) == 8);
    CHECK(views.p4->lpVtbl->Release(views.p4) == 7);

    if (broken->recoverable)
    {
        /* The mended file sends source QVN.Packager, at switch value All, to a FileLog listener
           writing to logPath. The buffer allows for a path of up to 4096 bytes plus the fixed
           text. */
        char mended[8192];
        snprintf(
            mended, sizeof mended,
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<configuration><system.diagnostics>"
            "<sharedListeners><add name=\"file\" type=\"FileLog\" initializeData=\"%s\"/></sharedListeners>"
            "<sources><source name=\"QVN.Packager\" switchValue=\"All\">"
            "<listeners><add name=\"file\"/></listeners></source></sources>"
            "</system.diagnostics></configuration>\n",
            logPath);
        CHECK(WriteText(configPath, mended));
        /* Runs on the same object through p4, to show that the failed calls left it usable. */
        RunJob(views.p4, &paths, logPath);
    }

    /* Each release goes through a different view and returns the count one lower, from 6 down to 0
       at the IUnknown, so every view shares the one object's count. */
    CHECK(views.p92->lpVtbl->Release(views.p92) == 6);
    CHECK(views.p93->lpVtbl->Release(views.p93) == 5);
    CHECK(views.p94->lpVtbl->Release(views.p94) == 4);
    CHECK(views.p2->lpVtbl->Release(views.p2) == 3);
    CHECK(views.p3->lpVtbl->Release(views.p3) == 2);
    CHECK(views.p4->lpVtbl->Release(views.p4) == 1);
    CHECK(unknown->lpVtbl->Release(unknown) == 0);

    /* A new object is as sound as the first. */
    IPackager4* again = NULL;
    /* A second object, made after the first has been destroyed. */
    CHECK_CODE(create(&IID_IPackager4, (void**)&again), S_OK);
    if (again != NULL)
    {
        PatchSpecifierList list;
        /* An uninitialised object with no patches returns S_OK once the file has been mended.
           Without a mend it keeps the broken code; for example undeclared-switch still returns
           E_FAIL, because its section stays loaded as it was. */
        CHECK_CODE(again->lpVtbl->GetInstallablePatches(again, &list),
                   broken->recoverable ? S_OK : broken->expected);
        CHECK(again->lpVtbl->Release(again) == 0);
    }

    /* Unloaded only after every object has been released to zero. */
    AbiCloseLibrary(library);
    if (failures != 0)
    {
        fprintf(stderr, "%d check(s) failed\n", failures);
        return 1;
    }
    printf("broken configuration \"%s\": every call returned its code\n", broken->name);
    return 0;
}
