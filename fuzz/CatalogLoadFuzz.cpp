// A whole catalog file, as Initialize loads it: the package opened (re-opened verified when it
// claims a signature), the five tables read for the patches of the small test catalog, each resolved
// patch looked up with its file name, and the machine subset taken. Seeded with an unsigned small
// catalog; the fuzzer mutates the whole archive.

#include "QVDeployment/Catalog/CDeploymentCatalog.h"

#include "FuzzSupport.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace
{

const GUID kPatch1 = {0x0E5A1D01u, 0x2B3C, 0x4D5E, {0x8F, 0x60, 0x71, 0x82, 0x93, 0xA4, 0xB5, 0xC6}};
const GUID kPatch2 = {4242u, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const QVFuzz::CScratchFolder scratch;
    const std::u16string path =
        QVCore::CString::ToWideChar(scratch.Write("catalog.zip", data, size).string());
    const std::vector<PatchSpecifier> requested = {
        {kPatch1, 1033, 0}, {kPatch1, 1031, 0}, {kPatch2, 1033, 0}, {kPatch2, 0, 0}};
    const QVDeployment::CMachineManifest manifest(u"HOST", requested, {}, {});
    QVFuzz::Try(
        [&]
        {
            std::vector<PatchSpecifier> unresolved;
            const QVDeployment::CDeploymentCatalog catalog =
                QVDeployment::CDeploymentCatalog::Load(path, {}, {manifest}, unresolved);
            QVFuzz::Require(unresolved.size() <= requested.size(), "unresolved specifiers were asked for");
            for (const PatchSpecifier& specifier : requested)
            {
                const bool isUnresolved =
                    std::any_of(unresolved.begin(), unresolved.end(),
                                [&](const PatchSpecifier& u) {
                                    return u.Region == specifier.Region && u.Key.Data1 == specifier.Key.Data1;
                                });
                // A resolved specifier is served: its lookup must not fail.
                const bool found = QVFuzz::Try([&] { catalog.GetPatch(specifier); });
                QVFuzz::Try([&] { catalog.GetPatch(specifier).GetFileName(specifier.Region); });
                QVFuzz::Require(isUnresolved || found, "a resolved specifier is served");
            }
            const QVDeployment::CDeploymentCatalog subset = catalog.CreateSubset(manifest);
            QVFuzz::Require(subset.GetPatches().size() <= catalog.GetPatches().size(),
                            "a subset is no larger");
        });
    return 0;
}
