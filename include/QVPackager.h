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

#if defined(_WIN32) && defined(QVPACKAGER_BUILDING)
#define QV_EXPORT __declspec(dllexport)
#elif defined(_WIN32)
#define QV_EXPORT
#else
#define QV_EXPORT __attribute__((visibility("default")))
#endif
#define QV_UNUSED __attribute__((unused))

/* A file-scope type named from inside a record that has a field of the same name. */
#ifdef __cplusplus
#define QV_GLOBAL_TYPE(name) ::name
#else
#define QV_GLOBAL_TYPE(name) name
#endif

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
QV_UNUSED static const IID IID_IUnknown = {
    0x00000000u, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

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

/* Layout checks: every record below crosses the library boundary, so its size and field offsets
 * are fixed. */
#ifdef __cplusplus
#define QV_STATIC_ASSERT(condition, text) static_assert(condition, text)
#else
#define QV_STATIC_ASSERT(condition, text) _Static_assert(condition, text)
#endif
#define QV_ASSERT_SIZE(type, size) QV_STATIC_ASSERT(sizeof(type) == (size), #type " size")
#define QV_ASSERT_OFFSET(type, field, offset)                                                                \
    QV_STATIC_ASSERT(offsetof(type, field) == (offset), #type "." #field " offset")

QV_ASSERT_SIZE(GUID, 16);

/* ---- Module version note ------------------------------------------------------------------- */

/* Places the module's file version in the ELF note section ".note.qv.version" (owner "QV", type 1,
 * two little-endian words: major << 16 | minor, then build << 16 | revision). Use once per module,
 * at file scope, with integer literals or macros that expand to them. On Windows a module carries
 * its version in its version resource instead, and the note is nothing. */
#define QV_STRINGIFY_(x) #x
#define QV_STRINGIFY(x) QV_STRINGIFY_(x)
#ifdef _WIN32
#define QV_VERSION_NOTE(major, minor, build, revision) QV_STATIC_ASSERT(1, "version resource")
#else
#define QV_VERSION_NOTE(major, minor, build, revision)                                                       \
    __asm__(".pushsection .note.qv.version,\"a\",@note\n"                                                    \
            ".balign 4\n"                                                                                    \
            ".long 3\n"                                                                                      \
            ".long 8\n"                                                                                      \
            ".long 1\n"                                                                                      \
            ".asciz \"QV\"\n"                                                                                \
            ".balign 4\n"                                                                                    \
            ".long ((" QV_STRINGIFY(major) ") << 16) | (" QV_STRINGIFY(                                      \
                minor) ")\n"                                                                                 \
                       ".long ((" QV_STRINGIFY(build) ") << 16) | (" QV_STRINGIFY(revision) ")\n"            \
                                                                                            ".popsection\n")
#endif

/* ---- Caller records ------------------------------------------------------------------------ */

/* A 16-bit boolean: nonzero is true. */
typedef uint16_t QV_BOOL16;

/* A patch: its key (a GUID, or the numeric form {32-bit id, 16-bit kind, 10 zero bytes}) and its
 * region. Two specifiers are equal when key and region are equal; Reserved is ignored. */
typedef struct PatchSpecifier
{
    GUID Key;
    uint16_t Region;
    uint16_t Reserved;
} PatchSpecifier;
QV_ASSERT_SIZE(PatchSpecifier, 20);
QV_ASSERT_OFFSET(PatchSpecifier, Key, 0);
QV_ASSERT_OFFSET(PatchSpecifier, Region, 16);

/* A list handed out by the packager; it stays valid until the next Initialize or the object's end. */
typedef struct PatchSpecifierList
{
    uint64_t Count; /* a 32-bit count; the upper half is always zero */
    const PatchSpecifier* Patches;
} PatchSpecifierList;
QV_ASSERT_SIZE(PatchSpecifierList, 16);
QV_ASSERT_OFFSET(PatchSpecifierList, Count, 0);
QV_ASSERT_OFFSET(PatchSpecifierList, Patches, 8);

/* Initialize's parameters (IPackager93 and later). */
typedef struct InitializeParameters
{
    uint32_t TraceLevel;          /* switch mask of the packager's trace; 0 leaves tracing unconfigured */
    const char16_t* TraceLogPath; /* null: "QVPackager.log" */
    uint32_t TraceLogMaxFileCount;
    uint64_t TraceLogMaxSize; /* 0: unlimited */
    const char16_t* CatalogPath;
    uint64_t CustomFilesCount;
    const char16_t* const* CustomFiles;
    GUID DeploymentId;
    uint64_t PatchesToLoadCount;
    const PatchSpecifier* PatchesToLoad;
    const char16_t* VendorPatchesPath;
    const char16_t* SupportFilesPath;
    QV_BOOL16 VerifyListOfSupportFiles;
} InitializeParameters;
QV_ASSERT_SIZE(InitializeParameters, 112);
QV_ASSERT_OFFSET(InitializeParameters, TraceLevel, 0);
QV_ASSERT_OFFSET(InitializeParameters, TraceLogPath, 8);
QV_ASSERT_OFFSET(InitializeParameters, TraceLogMaxFileCount, 16);
QV_ASSERT_OFFSET(InitializeParameters, TraceLogMaxSize, 24);
QV_ASSERT_OFFSET(InitializeParameters, CatalogPath, 32);
QV_ASSERT_OFFSET(InitializeParameters, CustomFilesCount, 40);
QV_ASSERT_OFFSET(InitializeParameters, CustomFiles, 48);
QV_ASSERT_OFFSET(InitializeParameters, DeploymentId, 56);
QV_ASSERT_OFFSET(InitializeParameters, PatchesToLoadCount, 72);
QV_ASSERT_OFFSET(InitializeParameters, PatchesToLoad, 80);
QV_ASSERT_OFFSET(InitializeParameters, VendorPatchesPath, 88);
QV_ASSERT_OFFSET(InitializeParameters, SupportFilesPath, 96);
QV_ASSERT_OFFSET(InitializeParameters, VerifyListOfSupportFiles, 104);

/* IPackager92's Initialize parameters: one log file of unlimited size. */
typedef struct InitializeParameters92
{
    uint32_t TraceLevel;
    const char16_t* TraceLogPath;
    const char16_t* CatalogPath;
    uint64_t CustomFilesCount;
    const char16_t* const* CustomFiles;
    GUID DeploymentId;
    uint64_t PatchesToLoadCount;
    const PatchSpecifier* PatchesToLoad;
    const char16_t* VendorPatchesPath;
    const char16_t* SupportFilesPath;
    QV_BOOL16 VerifyListOfSupportFiles;
} InitializeParameters92;
QV_ASSERT_SIZE(InitializeParameters92, 96);
QV_ASSERT_OFFSET(InitializeParameters92, TraceLevel, 0);
QV_ASSERT_OFFSET(InitializeParameters92, TraceLogPath, 8);
QV_ASSERT_OFFSET(InitializeParameters92, CatalogPath, 16);
QV_ASSERT_OFFSET(InitializeParameters92, CustomFilesCount, 24);
QV_ASSERT_OFFSET(InitializeParameters92, CustomFiles, 32);
QV_ASSERT_OFFSET(InitializeParameters92, DeploymentId, 40);
QV_ASSERT_OFFSET(InitializeParameters92, PatchesToLoadCount, 56);
QV_ASSERT_OFFSET(InitializeParameters92, PatchesToLoad, 64);
QV_ASSERT_OFFSET(InitializeParameters92, VendorPatchesPath, 72);
QV_ASSERT_OFFSET(InitializeParameters92, SupportFilesPath, 80);
QV_ASSERT_OFFSET(InitializeParameters92, VerifyListOfSupportFiles, 88);

/* GetDownloadInformation's answer. Without a file entry: {null, null, 0, 1 (unavailable), 0}. */
typedef struct DownloadInformation
{
    const char16_t* Url;
    const char16_t* FileName;
    uint64_t Size;
    uint32_t DownloadMethod;
    QV_BOOL16 HasVendorCertificateRule;
} DownloadInformation;
QV_ASSERT_SIZE(DownloadInformation, 32);
QV_ASSERT_OFFSET(DownloadInformation, Url, 0);
QV_ASSERT_OFFSET(DownloadInformation, FileName, 8);
QV_ASSERT_OFFSET(DownloadInformation, Size, 16);
QV_ASSERT_OFFSET(DownloadInformation, DownloadMethod, 24);
QV_ASSERT_OFFSET(DownloadInformation, HasVendorCertificateRule, 28);

typedef struct PatchToDeploy
{
    PatchSpecifier Patch;
    int64_t StatusId;
    const char16_t* FileNameOverride; /* or null */
} PatchToDeploy;
QV_ASSERT_SIZE(PatchToDeploy, 40);
QV_ASSERT_OFFSET(PatchToDeploy, Patch, 0);
QV_ASSERT_OFFSET(PatchToDeploy, StatusId, 24);
QV_ASSERT_OFFSET(PatchToDeploy, FileNameOverride, 32);

typedef struct InstancePatchesToDeploy
{
    const char16_t* InstanceName;
    uint64_t PatchesCount;
    const PatchToDeploy* Patches;
} InstancePatchesToDeploy;
QV_ASSERT_SIZE(InstancePatchesToDeploy, 24);
QV_ASSERT_OFFSET(InstancePatchesToDeploy, InstanceName, 0);
QV_ASSERT_OFFSET(InstancePatchesToDeploy, PatchesCount, 8);
QV_ASSERT_OFFSET(InstancePatchesToDeploy, Patches, 16);

/* A target patch with its prerequisites (IPackager4). */
typedef struct GroupPatchToDeploy
{
    PatchToDeploy Target;
    uint64_t PrerequisitesCount;
    const PatchToDeploy* Prerequisites;
} GroupPatchToDeploy;
QV_ASSERT_SIZE(GroupPatchToDeploy, 56);
QV_ASSERT_OFFSET(GroupPatchToDeploy, Target, 0);
QV_ASSERT_OFFSET(GroupPatchToDeploy, PrerequisitesCount, 40);
QV_ASSERT_OFFSET(GroupPatchToDeploy, Prerequisites, 48);

/* One target machine: the manifest of IPackager92 to IPackager3. */
typedef struct PackageManifest
{
    const char16_t* MachineName;
    int32_t MachineId;
    uint64_t PatchesToDeployCount;
    const PatchToDeploy* PatchesToDeploy;
    uint64_t InstancePatchesCount;
    const InstancePatchesToDeploy* InstancePatches;
} PackageManifest;
QV_ASSERT_SIZE(PackageManifest, 48);
QV_ASSERT_OFFSET(PackageManifest, MachineName, 0);
QV_ASSERT_OFFSET(PackageManifest, MachineId, 8);
QV_ASSERT_OFFSET(PackageManifest, PatchesToDeployCount, 16);
QV_ASSERT_OFFSET(PackageManifest, PatchesToDeploy, 24);
QV_ASSERT_OFFSET(PackageManifest, InstancePatchesCount, 32);
QV_ASSERT_OFFSET(PackageManifest, InstancePatches, 40);

/* IPackager4's manifest: the common fields followed by the patch groups. */
typedef struct PackageManifest4
{
    const char16_t* MachineName;
    int32_t MachineId;
    uint64_t PatchesToDeployCount;
    const PatchToDeploy* PatchesToDeploy;
    uint64_t InstancePatchesCount;
    const InstancePatchesToDeploy* InstancePatches;
    uint64_t GroupPatchesToDeployCount;
    const GroupPatchToDeploy* GroupPatchesToDeploy;
} PackageManifest4;
QV_ASSERT_SIZE(PackageManifest4, 64);
QV_ASSERT_OFFSET(PackageManifest4, MachineName, 0);
QV_ASSERT_OFFSET(PackageManifest4, MachineId, 8);
QV_ASSERT_OFFSET(PackageManifest4, PatchesToDeployCount, 16);
QV_ASSERT_OFFSET(PackageManifest4, PatchesToDeploy, 24);
QV_ASSERT_OFFSET(PackageManifest4, InstancePatchesCount, 32);
QV_ASSERT_OFFSET(PackageManifest4, InstancePatches, 40);
QV_ASSERT_OFFSET(PackageManifest4, GroupPatchesToDeployCount, 48);
QV_ASSERT_OFFSET(PackageManifest4, GroupPatchesToDeploy, 56);

/* Bytes passed through opaquely: a length and a pointer. */
typedef struct QV_BYTES
{
    uint64_t Length;
    const uint8_t* Bytes;
} QV_BYTES;
QV_ASSERT_SIZE(QV_BYTES, 16);

typedef struct DistributionServerSpec
{
    const char16_t* Name;
    const char16_t* Uri;
} DistributionServerSpec;
QV_ASSERT_SIZE(DistributionServerSpec, 16);
QV_ASSERT_OFFSET(DistributionServerSpec, Name, 0);
QV_ASSERT_OFFSET(DistributionServerSpec, Uri, 8);

/* Clients whose address lies in [LowerIPAddress, UpperIPAddress] use these servers. An address is
 * 4 bytes (IPv4) or 16 bytes (IPv6) in network order. */
typedef struct DistributionClientBindingSpec
{
    const char16_t* PrimaryDistributionServer;
    const char16_t* BackupDistributionServer;
    QV_BYTES LowerIPAddress;
    QV_BYTES UpperIPAddress;
} DistributionClientBindingSpec;
QV_ASSERT_SIZE(DistributionClientBindingSpec, 48);
QV_ASSERT_OFFSET(DistributionClientBindingSpec, PrimaryDistributionServer, 0);
QV_ASSERT_OFFSET(DistributionClientBindingSpec, BackupDistributionServer, 8);
QV_ASSERT_OFFSET(DistributionClientBindingSpec, LowerIPAddress.Length, 16);
QV_ASSERT_OFFSET(DistributionClientBindingSpec, LowerIPAddress.Bytes, 24);
QV_ASSERT_OFFSET(DistributionClientBindingSpec, UpperIPAddress.Length, 32);
QV_ASSERT_OFFSET(DistributionClientBindingSpec, UpperIPAddress.Bytes, 40);

typedef struct CryptoSettingsSpec
{
    const char16_t* KeyContainerName;
    const char16_t* Provider;
    uint32_t ProviderType;
    uint32_t EncryptionAlgorithm;
    QV_BOOL16 UseMachineKeyset; /* true only when it equals 1 */
} CryptoSettingsSpec;
QV_ASSERT_OFFSET(CryptoSettingsSpec, KeyContainerName, 0);
QV_ASSERT_OFFSET(CryptoSettingsSpec, Provider, 8);
QV_ASSERT_OFFSET(CryptoSettingsSpec, ProviderType, 16);
QV_ASSERT_OFFSET(CryptoSettingsSpec, EncryptionAlgorithm, 20);
QV_ASSERT_OFFSET(CryptoSettingsSpec, UseMachineKeyset, 24);

typedef struct CustomActionSpec
{
    const char16_t* Command;
    uint8_t Trigger; /* 0 to 5 */
    GUID PatchID;    /* all zero: no particular patch */
} CustomActionSpec;
QV_ASSERT_SIZE(CustomActionSpec, 32);
QV_ASSERT_OFFSET(CustomActionSpec, Command, 0);
QV_ASSERT_OFFSET(CustomActionSpec, Trigger, 8);
QV_ASSERT_OFFSET(CustomActionSpec, PatchID, 12);

/* A distribution-server credential, encrypted by the console and passed through unread. */
typedef struct DsCredential
{
    QV_BYTES EncryptedKey;
    QV_BYTES EncryptedPassword;
    QV_BYTES EncryptedUserName;
    const char16_t* DistributionServerName;
    QV_BYTES PasswordIV;
    QV_BYTES UserNameIV;
} DsCredential;
QV_ASSERT_SIZE(DsCredential, 88);
QV_ASSERT_OFFSET(DsCredential, EncryptedKey, 0);
QV_ASSERT_OFFSET(DsCredential, EncryptedPassword, 16);
QV_ASSERT_OFFSET(DsCredential, EncryptedUserName, 32);
QV_ASSERT_OFFSET(DsCredential, DistributionServerName, 48);
QV_ASSERT_OFFSET(DsCredential, PasswordIV, 56);
QV_ASSERT_OFFSET(DsCredential, UserNameIV, 72);

typedef struct ScheduleActionOptions
{
    QV_BOOL16 IsDateTime; /* Ticks is a date-time when true, else a time of day */
    int64_t Ticks;        /* 100-nanosecond ticks */
} ScheduleActionOptions;
QV_ASSERT_OFFSET(ScheduleActionOptions, IsDateTime, 0);
QV_ASSERT_OFFSET(ScheduleActionOptions, Ticks, 8);

typedef struct ScheduleForceActionOptions
{
    QV_BOOL16 AllowUserToCancelOperation;
    QV_BOOL16 AllowUserToDoOperationNow;
    int64_t ExtendTimeoutInterval;
    int64_t InitialCountdown;
    const ScheduleActionOptions* ScheduleForce; /* or null */
    int64_t WarningDialogTime;
} ScheduleForceActionOptions;
QV_ASSERT_OFFSET(ScheduleForceActionOptions, AllowUserToCancelOperation, 0);
QV_ASSERT_OFFSET(ScheduleForceActionOptions, AllowUserToDoOperationNow, 2);
QV_ASSERT_OFFSET(ScheduleForceActionOptions, ExtendTimeoutInterval, 8);
QV_ASSERT_OFFSET(ScheduleForceActionOptions, InitialCountdown, 16);
QV_ASSERT_OFFSET(ScheduleForceActionOptions, ScheduleForce, 24);
QV_ASSERT_OFFSET(ScheduleForceActionOptions, WarningDialogTime, 32);

typedef struct SafeRebootParams
{
    const ScheduleForceActionOptions* ForceAction; /* or null */
    const char16_t* InitiatedBy;
    const char16_t* DialogTitleText;
    uint8_t PowerState;
    uint8_t Requestor;
    const ScheduleActionOptions* ScheduleAction; /* or null */
} SafeRebootParams;
QV_ASSERT_SIZE(SafeRebootParams, 40);
QV_ASSERT_OFFSET(SafeRebootParams, ForceAction, 0);
QV_ASSERT_OFFSET(SafeRebootParams, InitiatedBy, 8);
QV_ASSERT_OFFSET(SafeRebootParams, DialogTitleText, 16);
QV_ASSERT_OFFSET(SafeRebootParams, PowerState, 24);
QV_ASSERT_OFFSET(SafeRebootParams, Requestor, 25);
QV_ASSERT_OFFSET(SafeRebootParams, ScheduleAction, 32);

/* Distribution servers as IPackager92, IPackager93 and IPackager94 describe them. */
typedef struct DistributionServerConfig
{
    const char16_t* DefaultDistributionServer; /* or null */
    uint32_t ErrorRetry;
    int32_t StaggerStartMinutes;
    QV_BOOL16 UseVendorSiteAsBackup;
    uint64_t DistributionServersCount;
    const DistributionServerSpec* DistributionServers;
    uint64_t DistributionServerClientBindingsCount;
    const DistributionClientBindingSpec* DistributionServerClientBindings;
} DistributionServerConfig;
QV_ASSERT_SIZE(DistributionServerConfig, 56);
QV_ASSERT_OFFSET(DistributionServerConfig, DefaultDistributionServer, 0);
QV_ASSERT_OFFSET(DistributionServerConfig, ErrorRetry, 8);
QV_ASSERT_OFFSET(DistributionServerConfig, StaggerStartMinutes, 12);
QV_ASSERT_OFFSET(DistributionServerConfig, UseVendorSiteAsBackup, 16);
QV_ASSERT_OFFSET(DistributionServerConfig, DistributionServersCount, 24);
QV_ASSERT_OFFSET(DistributionServerConfig, DistributionServers, 32);
QV_ASSERT_OFFSET(DistributionServerConfig, DistributionServerClientBindingsCount, 40);
QV_ASSERT_OFFSET(DistributionServerConfig, DistributionServerClientBindings, 48);

/* Distribution servers from IPackager2 on: adds the crypto settings. */
typedef struct DistributionServerConfig2
{
    const char16_t* DefaultDistributionServer; /* or null */
    uint32_t ErrorRetry;
    int32_t StaggerStartMinutes;
    QV_BOOL16 UseVendorSiteAsBackup;
    const CryptoSettingsSpec* CryptoSettings; /* or null */
    uint64_t DistributionServersCount;
    const DistributionServerSpec* DistributionServers;
    uint64_t DistributionServerClientBindingsCount;
    const DistributionClientBindingSpec* DistributionServerClientBindings;
} DistributionServerConfig2;
QV_ASSERT_SIZE(DistributionServerConfig2, 64);
QV_ASSERT_OFFSET(DistributionServerConfig2, DefaultDistributionServer, 0);
QV_ASSERT_OFFSET(DistributionServerConfig2, ErrorRetry, 8);
QV_ASSERT_OFFSET(DistributionServerConfig2, StaggerStartMinutes, 12);
QV_ASSERT_OFFSET(DistributionServerConfig2, UseVendorSiteAsBackup, 16);
QV_ASSERT_OFFSET(DistributionServerConfig2, CryptoSettings, 24);
QV_ASSERT_OFFSET(DistributionServerConfig2, DistributionServersCount, 32);
QV_ASSERT_OFFSET(DistributionServerConfig2, DistributionServers, 40);
QV_ASSERT_OFFSET(DistributionServerConfig2, DistributionServerClientBindingsCount, 48);
QV_ASSERT_OFFSET(DistributionServerConfig2, DistributionServerClientBindings, 56);

/* Deployment options of IPackager92. TraceLevel and TracePath are traced only. */
typedef struct DeploymentOptions92
{
    uint32_t TraceLevel;
    const char16_t* TracePath;
    uint64_t DsCredentialsCount;
    const DsCredential* DsCredentials;
    const QV_GLOBAL_TYPE(DistributionServerConfig) * DistributionServerConfig; /* or null */
    uint64_t CustomActionsCount;
    const CustomActionSpec* CustomActions;
    const char16_t* AdditionalMsiOptions;
    const char16_t* OfflineStatusHandlerPath;
    const char16_t* OnlineStatusHandlerPath;
    const char16_t* OnlineTrackingServiceUri;
    const char16_t* RemoteDialogTitleText;
    const char16_t* RemoteDialogCaptionText;
    const SafeRebootParams* PreDeploymentSafeRebootParams;
    const SafeRebootParams* PostDeploymentSafeRebootParams;
    uint32_t Switches;
} DeploymentOptions92;
QV_ASSERT_SIZE(DeploymentOptions92, 128);
QV_ASSERT_OFFSET(DeploymentOptions92, TraceLevel, 0);
QV_ASSERT_OFFSET(DeploymentOptions92, TracePath, 8);
QV_ASSERT_OFFSET(DeploymentOptions92, DsCredentialsCount, 16);
QV_ASSERT_OFFSET(DeploymentOptions92, DsCredentials, 24);
QV_ASSERT_OFFSET(DeploymentOptions92, DistributionServerConfig, 32);
QV_ASSERT_OFFSET(DeploymentOptions92, CustomActionsCount, 40);
QV_ASSERT_OFFSET(DeploymentOptions92, CustomActions, 48);
QV_ASSERT_OFFSET(DeploymentOptions92, AdditionalMsiOptions, 56);
QV_ASSERT_OFFSET(DeploymentOptions92, OfflineStatusHandlerPath, 64);
QV_ASSERT_OFFSET(DeploymentOptions92, OnlineStatusHandlerPath, 72);
QV_ASSERT_OFFSET(DeploymentOptions92, OnlineTrackingServiceUri, 80);
QV_ASSERT_OFFSET(DeploymentOptions92, RemoteDialogTitleText, 88);
QV_ASSERT_OFFSET(DeploymentOptions92, RemoteDialogCaptionText, 96);
QV_ASSERT_OFFSET(DeploymentOptions92, PreDeploymentSafeRebootParams, 104);
QV_ASSERT_OFFSET(DeploymentOptions92, PostDeploymentSafeRebootParams, 112);
QV_ASSERT_OFFSET(DeploymentOptions92, Switches, 120);

/* The fields shared by the options of IPackager93, IPackager94 and IPackager2, which differ only in
 * the distribution-server record they point to. */
#define QV_DEPLOYMENT_OPTIONS_93_FIELDS(ServerConfigType)                                                    \
    uint64_t DsCredentialsCount;                                                                             \
    const DsCredential* DsCredentials;                                                                       \
    const QV_GLOBAL_TYPE(ServerConfigType) * DistributionServerConfig; /* or null */                         \
    uint64_t CustomActionsCount;                                                                             \
    const CustomActionSpec* CustomActions;                                                                   \
    const char16_t* AdditionalMsiOptions;                                                                    \
    const char16_t* OfflineStatusHandlerPath;                                                                \
    const char16_t* OnlineStatusHandlerPath;                                                                 \
    const char16_t* OnlineTrackingServiceUri;                                                                \
    const char16_t* RemoteDialogTitleText;                                                                   \
    const char16_t* RemoteDialogCaptionText;                                                                 \
    const char16_t* TaskFolderPath;

#define QV_ASSERT_DEPLOYMENT_OPTIONS_93_FIELDS(type)                                                         \
    QV_ASSERT_OFFSET(type, DsCredentialsCount, 0);                                                           \
    QV_ASSERT_OFFSET(type, DsCredentials, 8);                                                                \
    QV_ASSERT_OFFSET(type, DistributionServerConfig, 16);                                                    \
    QV_ASSERT_OFFSET(type, CustomActionsCount, 24);                                                          \
    QV_ASSERT_OFFSET(type, CustomActions, 32);                                                               \
    QV_ASSERT_OFFSET(type, AdditionalMsiOptions, 40);                                                        \
    QV_ASSERT_OFFSET(type, OfflineStatusHandlerPath, 48);                                                    \
    QV_ASSERT_OFFSET(type, OnlineStatusHandlerPath, 56);                                                     \
    QV_ASSERT_OFFSET(type, OnlineTrackingServiceUri, 64);                                                    \
    QV_ASSERT_OFFSET(type, RemoteDialogTitleText, 72);                                                       \
    QV_ASSERT_OFFSET(type, RemoteDialogCaptionText, 80);                                                     \
    QV_ASSERT_OFFSET(type, TaskFolderPath, 88)

/* Deployment options of IPackager93 and IPackager94. */
typedef struct DeploymentOptions93
{
    QV_DEPLOYMENT_OPTIONS_93_FIELDS(DistributionServerConfig)
    const SafeRebootParams* PreDeploymentSafeRebootParams;
    const SafeRebootParams* PostDeploymentSafeRebootParams;
    uint32_t Switches;
} DeploymentOptions93;
QV_ASSERT_SIZE(DeploymentOptions93, 120);
QV_ASSERT_DEPLOYMENT_OPTIONS_93_FIELDS(DeploymentOptions93);
QV_ASSERT_OFFSET(DeploymentOptions93, PreDeploymentSafeRebootParams, 96);
QV_ASSERT_OFFSET(DeploymentOptions93, PostDeploymentSafeRebootParams, 104);
QV_ASSERT_OFFSET(DeploymentOptions93, Switches, 112);

/* Deployment options of IPackager2: the IPackager93 layout with the crypto-capable server record. */
typedef struct DeploymentOptions2
{
    QV_DEPLOYMENT_OPTIONS_93_FIELDS(DistributionServerConfig2)
    const SafeRebootParams* PreDeploymentSafeRebootParams;
    const SafeRebootParams* PostDeploymentSafeRebootParams;
    uint32_t Switches;
} DeploymentOptions2;
QV_ASSERT_SIZE(DeploymentOptions2, 120);
QV_ASSERT_DEPLOYMENT_OPTIONS_93_FIELDS(DeploymentOptions2);
QV_ASSERT_OFFSET(DeploymentOptions2, PreDeploymentSafeRebootParams, 96);
QV_ASSERT_OFFSET(DeploymentOptions2, PostDeploymentSafeRebootParams, 104);
QV_ASSERT_OFFSET(DeploymentOptions2, Switches, 112);

/* Deployment options of IPackager3 and IPackager4: adds the deployment tool's folder. */
typedef struct DeploymentOptions3
{
    QV_DEPLOYMENT_OPTIONS_93_FIELDS(DistributionServerConfig2)
    const char16_t* DeploymentToolFolderPath;
    const SafeRebootParams* PreDeploymentSafeRebootParams;
    const SafeRebootParams* PostDeploymentSafeRebootParams;
    uint32_t Switches;
} DeploymentOptions3;
QV_ASSERT_SIZE(DeploymentOptions3, 128);
QV_ASSERT_DEPLOYMENT_OPTIONS_93_FIELDS(DeploymentOptions3);
QV_ASSERT_OFFSET(DeploymentOptions3, DeploymentToolFolderPath, 96);
QV_ASSERT_OFFSET(DeploymentOptions3, PreDeploymentSafeRebootParams, 104);
QV_ASSERT_OFFSET(DeploymentOptions3, PostDeploymentSafeRebootParams, 112);
QV_ASSERT_OFFSET(DeploymentOptions3, Switches, 120);

/* ---- Interfaces ---------------------------------------------------------------------------- */

/* {CA25DBE4-81D5-4467-8D0B-D4F05B31A942} */
QV_UNUSED static const IID IID_IPackager92 = {
    0xCA25DBE4u, 0x81D5, 0x4467, {0x8D, 0x0B, 0xD4, 0xF0, 0x5B, 0x31, 0xA9, 0x42}};
/* {FB0C8849-4FAB-4798-A477-B7134A13BF6E} */
QV_UNUSED static const IID IID_IPackager93 = {
    0xFB0C8849u, 0x4FAB, 0x4798, {0xA4, 0x77, 0xB7, 0x13, 0x4A, 0x13, 0xBF, 0x6E}};
/* {698203E8-DEC0-4FDF-B827-BDE979A3E32E} */
QV_UNUSED static const IID IID_IPackager94 = {
    0x698203E8u, 0xDEC0, 0x4FDF, {0xB8, 0x27, 0xBD, 0xE9, 0x79, 0xA3, 0xE3, 0x2E}};
/* {8BDF3733-9A8E-41E7-B19D-6DB0AE32575B} */
QV_UNUSED static const IID IID_IPackager2 = {
    0x8BDF3733u, 0x9A8E, 0x41E7, {0xB1, 0x9D, 0x6D, 0xB0, 0xAE, 0x32, 0x57, 0x5B}};
/* {533A0001-395D-485D-8CA7-0E823055D903} */
QV_UNUSED static const IID IID_IPackager3 = {
    0x533A0001u, 0x395D, 0x485D, {0x8C, 0xA7, 0x0E, 0x82, 0x30, 0x55, 0xD9, 0x03}};
/* {8324F7CE-DC3C-4052-9E7F-CC7180EEA52A} */
QV_UNUSED static const IID IID_IPackager4 = {
    0x8324F7CEu, 0xDC3C, 0x4052, {0x9E, 0x7F, 0xCC, 0x71, 0x80, 0xEE, 0xA5, 0x2A}};

/* Every method returns an HRESULT; nothing the packager hands out is freed by the caller. */
#ifdef __cplusplus

struct IPackager92 : public IUnknown
{
    virtual HRESULT Initialize(const InitializeParameters92* parameters) = 0;
    virtual HRESULT GetInstallablePatches(PatchSpecifierList* installablePatches) = 0;
    virtual HRESULT GetUnresolvedPatches(PatchSpecifierList* unresolvedPatches) = 0;
    virtual HRESULT GetPatchFileName(const PatchSpecifier* patch, const char16_t** fileName) = 0;
    virtual HRESULT GetDownloadInformation(const PatchSpecifier* patch, DownloadInformation* info) = 0;
    virtual HRESULT IsPatchFileSignatureValid(const PatchSpecifier* patch, const char16_t* filePath,
                                              QV_BOOL16* isValid) = 0;
    virtual HRESULT ExtractDeployInterpreter(const char16_t* catalogPath, const char16_t* extractPath) = 0;
    virtual HRESULT BuildDeploymentPackage(const PackageManifest* manifest, const char16_t* packagePath,
                                           const DeploymentOptions92* deploymentOptions) = 0;
};

struct IPackager93 : public IUnknown
{
    virtual HRESULT Initialize(const InitializeParameters* parameters) = 0;
    virtual HRESULT GetInstallablePatches(PatchSpecifierList* installablePatches) = 0;
    virtual HRESULT GetUnresolvedPatches(PatchSpecifierList* unresolvedPatches) = 0;
    virtual HRESULT GetPatchFileName(const PatchSpecifier* patch, const char16_t** fileName) = 0;
    virtual HRESULT GetDownloadInformation(const PatchSpecifier* patch, DownloadInformation* info) = 0;
    virtual HRESULT IsPatchFileSignatureValid(const PatchSpecifier* patch, const char16_t* filePath,
                                              QV_BOOL16* isValid) = 0;
    virtual HRESULT ExtractDeployInterpreter(const char16_t* catalogPath, const char16_t* extractPath) = 0;
    virtual HRESULT BuildDeploymentPackage(const PackageManifest* manifest, const char16_t* packagePath,
                                           const DeploymentOptions93* deploymentOptions) = 0;
};

/* IPackager94 and later share one slot order; only the build records differ. */
#define QV_IPACKAGER94_METHODS(ManifestType, OptionsType)                                                    \
    virtual HRESULT Initialize(const InitializeParameters* parameters) = 0;                                  \
    virtual HRESULT GetInstallablePatches(PatchSpecifierList* installablePatches) = 0;                       \
    virtual HRESULT GetUninstallablePatches(PatchSpecifierList* uninstallablePatches) = 0;                   \
    virtual HRESULT GetUnresolvedPatches(PatchSpecifierList* unresolvedPatches) = 0;                         \
    virtual HRESULT GetPatchFileName(const PatchSpecifier* patch, const char16_t** fileName) = 0;            \
    virtual HRESULT GetDownloadInformation(const PatchSpecifier* patch, DownloadInformation* info) = 0;      \
    virtual HRESULT IsPatchFileSignatureValid(const PatchSpecifier* patch, const char16_t* filePath,         \
                                              QV_BOOL16* isValid) = 0;                                       \
    virtual HRESULT ExtractDeployInterpreter(const char16_t* catalogPath, const char16_t* extractPath) = 0;  \
    virtual HRESULT BuildDeploymentPackage(const ManifestType* manifest, const char16_t* packagePath,        \
                                           const OptionsType* deploymentOptions) = 0;

struct IPackager94 : public IUnknown
{
    QV_IPACKAGER94_METHODS(PackageManifest, DeploymentOptions93)
};

struct IPackager2 : public IUnknown
{
    QV_IPACKAGER94_METHODS(PackageManifest, DeploymentOptions2)
};

struct IPackager3 : public IUnknown
{
    QV_IPACKAGER94_METHODS(PackageManifest, DeploymentOptions3)
};

struct IPackager4 : public IUnknown
{
    QV_IPACKAGER94_METHODS(PackageManifest4, DeploymentOptions3)
};

#else /* C callers: explicit tables of function pointers in the same slot order. */

#define QV_IUNKNOWN_SLOTS(Self)                                                                              \
    HRESULT (*QueryInterface)(Self * self, REFIID riid, void** ppv);                                         \
    ULONG (*AddRef)(Self * self);                                                                            \
    ULONG (*Release)(Self * self);

#define QV_COMMON_QUERY_SLOTS(Self)                                                                          \
    HRESULT (*GetPatchFileName)(Self * self, const PatchSpecifier* patch, const char16_t** fileName);        \
    HRESULT (*GetDownloadInformation)(Self * self, const PatchSpecifier* patch, DownloadInformation* info);  \
    HRESULT(*IsPatchFileSignatureValid)                                                                      \
    (Self * self, const PatchSpecifier* patch, const char16_t* filePath, QV_BOOL16* isValid);                \
    HRESULT(*ExtractDeployInterpreter)                                                                       \
    (Self * self, const char16_t* catalogPath, const char16_t* extractPath);

typedef struct IPackager92 IPackager92;
typedef struct IPackager92Vtbl
{
    QV_IUNKNOWN_SLOTS(IPackager92)
    HRESULT (*Initialize)(IPackager92* self, const InitializeParameters92* parameters);
    HRESULT (*GetInstallablePatches)(IPackager92* self, PatchSpecifierList* installablePatches);
    HRESULT (*GetUnresolvedPatches)(IPackager92* self, PatchSpecifierList* unresolvedPatches);
    QV_COMMON_QUERY_SLOTS(IPackager92)
    HRESULT(*BuildDeploymentPackage)
    (IPackager92* self, const PackageManifest* manifest, const char16_t* packagePath,
     const DeploymentOptions92* deploymentOptions);
} IPackager92Vtbl;
struct IPackager92
{
    const IPackager92Vtbl* lpVtbl;
};

typedef struct IPackager93 IPackager93;
typedef struct IPackager93Vtbl
{
    QV_IUNKNOWN_SLOTS(IPackager93)
    HRESULT (*Initialize)(IPackager93* self, const InitializeParameters* parameters);
    HRESULT (*GetInstallablePatches)(IPackager93* self, PatchSpecifierList* installablePatches);
    HRESULT (*GetUnresolvedPatches)(IPackager93* self, PatchSpecifierList* unresolvedPatches);
    QV_COMMON_QUERY_SLOTS(IPackager93)
    HRESULT(*BuildDeploymentPackage)
    (IPackager93* self, const PackageManifest* manifest, const char16_t* packagePath,
     const DeploymentOptions93* deploymentOptions);
} IPackager93Vtbl;
struct IPackager93
{
    const IPackager93Vtbl* lpVtbl;
};

#define QV_IPACKAGER94_VTBL(Name, ManifestType, OptionsType)                                                 \
    typedef struct Name Name;                                                                                \
    typedef struct Name##Vtbl                                                                                \
    {                                                                                                        \
        QV_IUNKNOWN_SLOTS(Name)                                                                              \
        HRESULT (*Initialize)(Name * self, const InitializeParameters* parameters);                          \
        HRESULT (*GetInstallablePatches)(Name * self, PatchSpecifierList* installablePatches);               \
        HRESULT (*GetUninstallablePatches)(Name * self, PatchSpecifierList* uninstallablePatches);           \
        HRESULT (*GetUnresolvedPatches)(Name * self, PatchSpecifierList* unresolvedPatches);                 \
        QV_COMMON_QUERY_SLOTS(Name)                                                                          \
        HRESULT(*BuildDeploymentPackage)                                                                     \
        (Name * self, const ManifestType* manifest, const char16_t* packagePath,                             \
         const OptionsType* deploymentOptions);                                                              \
    } Name##Vtbl;                                                                                            \
    struct Name                                                                                              \
    {                                                                                                        \
        const Name##Vtbl* lpVtbl;                                                                            \
    };

QV_IPACKAGER94_VTBL(IPackager94, PackageManifest, DeploymentOptions93)
QV_IPACKAGER94_VTBL(IPackager2, PackageManifest, DeploymentOptions2)
QV_IPACKAGER94_VTBL(IPackager3, PackageManifest, DeploymentOptions3)
QV_IPACKAGER94_VTBL(IPackager4, PackageManifest4, DeploymentOptions3)

#endif

/* ---- Extension: error information ---------------------------------------------------------- */

/* Not one of the packager's interface versions but an addition beside them: every packager interface
 * pointer answers QueryInterface for IID_IPackagerErrorInfo with this interface on the same object
 * (one reference added), and QueryInterface on it gives back IUnknown and every IPackager* interface.
 * Callers that never ask for it see the packager exactly as without it. */

/* {C15A1762-6E3B-416F-B6B6-9A2C09D4DE28} */
QV_UNUSED static const IID IID_IPackagerErrorInfo = {
    0xC15A1762u, 0x6E3B, 0x416F, {0xB6, 0xB6, 0x9A, 0x2C, 0x09, 0xD4, 0xDE, 0x28}};

/* The Win32 "insufficient buffer" code (error 122) as an HRESULT. */
#define QV_E_INSUFFICIENT_BUFFER QV_HRESULT(0x8007007Au)

/* GetLastErrorMessage(buffer, capacity, length): the message of the last call on this object, made
 * from the calling thread, that failed (returned a failure HRESULT): the same text as the error
 * record the packager's trace holds for that failure (for example "QVPackager::CPackager::Initialize
 * invalid operation: Catalog file '/data/catalog.zip' not found."), recorded whether or not tracing
 * is on. A later successful call does not clear it; QueryInterface, AddRef, Release and this method
 * record nothing. An object keeps the messages of the 64 threads that failed on it most recently; a
 * thread whose message gave way to others answers as one that never failed.
 *   S_OK      the message, NUL-terminated, is in buffer; *length is its length in char16_t without
 *             the NUL.
 *   S_FALSE   no call on this object from this thread has failed: the text "no error", as for S_OK.
 *   QV_E_INSUFFICIENT_BUFFER  capacity (in char16_t) cannot hold the text and its NUL: *length is
 *             the capacity needed, NUL included; buffer holds an empty string when capacity > 0.
 *   E_POINTER buffer or length is null. */
#ifdef __cplusplus

struct IPackagerErrorInfo : public IUnknown
{
    virtual HRESULT GetLastErrorMessage(char16_t* buffer, uint32_t capacity, uint32_t* length) = 0;
};

#else

typedef struct IPackagerErrorInfo IPackagerErrorInfo;
typedef struct IPackagerErrorInfoVtbl
{
    QV_IUNKNOWN_SLOTS(IPackagerErrorInfo)
    HRESULT(*GetLastErrorMessage)
    (IPackagerErrorInfo* self, char16_t* buffer, uint32_t capacity, uint32_t* length);
} IPackagerErrorInfoVtbl;
struct IPackagerErrorInfo
{
    const IPackagerErrorInfoVtbl* lpVtbl;
};

#endif

/* ---- Factory ------------------------------------------------------------------------------- */

/* Creates a packager and hands out the interface riid names (IID_IUnknown gives IPackager93) with
 * one reference. E_INVALIDARG for a null ppv or riid, E_NOINTERFACE (ppv set to null) for an IID
 * the packager does not implement. */
QV_EXTERN_C QV_EXPORT HRESULT CreatePackager(REFIID riid, void** ppv);

typedef HRESULT (*PFN_CreatePackager)(REFIID riid, void** ppv);

#endif /* QVPACKAGER_H */
