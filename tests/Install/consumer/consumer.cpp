// A caller built against the installed tree only: it creates a packager, asks for its installable
// patches (none before Initialize) and exits 0 when the library answers as documented.
#include <QVPackager.hpp>

#include <cstdio>

int main()
{
    try
    {
        auto packager = QVPackager::CreatePackagerAs<IPackager4>(&CreatePackager);
        PatchSpecifierList list{99, nullptr};
        QVPackager::ThrowIfFailed(packager->GetInstallablePatches(&list), "GetInstallablePatches");
        auto unknown = packager.As<IUnknown>();
        const char16_t* name = nullptr;
        const HRESULT hr = packager->GetPatchFileName(nullptr, &name);
        std::printf("installable %zu, GetPatchFileName(null) %s\n", QVPackager::Patches(list).size(),
                    QVPackager::FormatHResult(hr).c_str());
        return list.Count == 0 && hr == E_INVALIDARG && unknown ? 0 : 1;
    }
    catch (const QVPackager::CHResultError& error)
    {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
