#pragma once

// The calls between the packager and a deployer core library, shared by the client that loads a
// core and by every core built here. A core is a shared object exporting CreateDeployer; its
// objects are C++ abstract classes whose vtable slots follow the order below (the Itanium ABI makes
// that a plain table of function pointers, as the original COM layout is).

#include "QVPackager.h"
#include "QVWin32/ComStreams.h"

#include <cstddef>
#include <cstdint>

namespace QVDeployment
{

// {C4E0F929-1D76-4368-A7F1-A61329B953C8}
constexpr IID IID_IDeployerCore = {
    0xC4E0F929u, 0x1D76, 0x4368, {0xA7, 0xF1, 0xA6, 0x13, 0x29, 0xB9, 0x53, 0xC8}};
// {BC5AC1E9-CBD0-4DBF-BDDF-3BA5DC5A6986}
constexpr IID IID_IDeployerCore2 = {
    0xBC5AC1E9u, 0xCBD0, 0x4DBF, {0xBD, 0xDF, 0x3B, 0xA5, 0xDC, 0x5A, 0x69, 0x86}};

constexpr std::size_t kMarshaledNameLength = 256;

// One product instance of the marshaled manifest; its patches are a run of the shared array.
struct MarshaledInstance
{
    char16_t name[kMarshaledNameLength];
    std::uint64_t patchCount;
    const PatchSpecifier* patches;
};
static_assert(sizeof(MarshaledInstance) == 528, "MarshaledInstance size");
static_assert(offsetof(MarshaledInstance, patchCount) == 512, "MarshaledInstance.patchCount offset");
static_assert(offsetof(MarshaledInstance, patches) == 520, "MarshaledInstance.patches offset");

// One patch group: the target inline, its prerequisites a run of the shared array.
struct MarshaledGroup
{
    GUID targetKey;
    std::uint16_t targetRegion;
    std::uint8_t reserved[6];
    std::uint64_t prerequisiteCount;
    const PatchSpecifier* prerequisites;
};
static_assert(sizeof(MarshaledGroup) == 40, "MarshaledGroup size");
static_assert(offsetof(MarshaledGroup, targetRegion) == 16, "MarshaledGroup.targetRegion offset");
static_assert(offsetof(MarshaledGroup, prerequisiteCount) == 24, "MarshaledGroup.prerequisiteCount offset");
static_assert(offsetof(MarshaledGroup, prerequisites) == 32, "MarshaledGroup.prerequisites offset");

// The start of a marshaled machine manifest; every pointer addresses memory of the same block.
struct MarshaledMachine
{
    char16_t name[kMarshaledNameLength];
    std::uint64_t patchCount;
    const PatchSpecifier* patches;
    std::uint64_t instanceCount;
    const MarshaledInstance* instances;
    std::uint64_t groupCount;
    const MarshaledGroup* groups;
};
static_assert(sizeof(MarshaledMachine) == 560, "MarshaledMachine size");
static_assert(offsetof(MarshaledMachine, patchCount) == 512, "MarshaledMachine.patchCount offset");
static_assert(offsetof(MarshaledMachine, patches) == 520, "MarshaledMachine.patches offset");
static_assert(offsetof(MarshaledMachine, instanceCount) == 528, "MarshaledMachine.instanceCount offset");
static_assert(offsetof(MarshaledMachine, instances) == 536, "MarshaledMachine.instances offset");
static_assert(offsetof(MarshaledMachine, groupCount) == 544, "MarshaledMachine.groupCount offset");
static_assert(offsetof(MarshaledMachine, groups) == 552, "MarshaledMachine.groups offset");

// The caller's streams (COM IStream objects) as the initialise slot receives them. Passed by
// pointer where the original convention passed this 16-byte record by value.
struct DeployerStreamList
{
    std::uint64_t count;
    QVWin32::IStream* const* streams;
};
static_assert(sizeof(DeployerStreamList) == 16, "DeployerStreamList size");

// Slots 4 to 9 are never called by the packager; a core fills them with anything that returns.
#define QV_DEPLOYER_UNUSED_SLOTS                                                                             \
    virtual HRESULT Unused4() = 0;                                                                           \
    virtual HRESULT Unused5() = 0;                                                                           \
    virtual HRESULT Unused6() = 0;                                                                           \
    virtual HRESULT Unused7() = 0;                                                                           \
    virtual HRESULT Unused8() = 0;                                                                           \
    virtual HRESULT Unused9() = 0;

// The base interface every core offers.
struct IDeployerCore : IUnknown
{
    QV_DEPLOYER_UNUSED_SLOTS
    // Slot 10. The returned array stays owned by the core until its last Release.
    virtual HRESULT Initialize(const char16_t* catalogPath, const DeployerStreamList* streams,
                               const MarshaledMachine* manifest, const GUID* requestId,
                               const PatchSpecifier** returnedSpecifiers, std::uint64_t* returnedCount) = 0;
    // Slot 11. The path of the verification log, empty for none; reserved is always 0.
    virtual HRESULT SetLogPath(const char16_t* logPath, std::uint32_t reserved) = 0;
    // Slot 12. isAcceptable receives non-zero when the file's signature is acceptable for the patch.
    virtual HRESULT IsPatchSignatureValid(const PatchSpecifier* patch, const char16_t* patchFilePath,
                                          std::uint8_t* isAcceptable) = 0;
};

// The newer interface: the same slots, with a log-path call that takes the path alone.
struct IDeployerCore2 : IUnknown
{
    QV_DEPLOYER_UNUSED_SLOTS
    virtual HRESULT Initialize(const char16_t* catalogPath, const DeployerStreamList* streams,
                               const MarshaledMachine* manifest, const GUID* requestId,
                               const PatchSpecifier** returnedSpecifiers, std::uint64_t* returnedCount) = 0;
    virtual HRESULT SetLogPath(const char16_t* logPath) = 0;
    virtual HRESULT IsPatchSignatureValid(const PatchSpecifier* patch, const char16_t* patchFilePath,
                                          std::uint8_t* isAcceptable) = 0;
};

#undef QV_DEPLOYER_UNUSED_SLOTS

// For cores: fills the slots the packager never calls.
template <class TInterface>
struct TUnusedDeployerSlots : TInterface
{
    HRESULT Unused4() override { return E_NOTIMPL; }
    HRESULT Unused5() override { return E_NOTIMPL; }
    HRESULT Unused6() override { return E_NOTIMPL; }
    HRESULT Unused7() override { return E_NOTIMPL; }
    HRESULT Unused8() override { return E_NOTIMPL; }
    HRESULT Unused9() override { return E_NOTIMPL; }
};

// The one export of a core library, looked up by this name.
constexpr const char* kCreateDeployerExport = "CreateDeployer";
using CreateDeployerFunction = HRESULT (*)(const IID* iid, void** object);

} // namespace QVDeployment
