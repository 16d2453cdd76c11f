// Loads the packager library by path, creates a packager through CreatePackager, queries every
// interface, asks for the installable patches and releases everything, printing each step.
// Exits non-zero when a step does not answer as expected.

#include "QVPackager.h"

#include <dlfcn.h>

#include <cinttypes>
#include <cstdio>

namespace
{

struct SInterface
{
    const char* name;
    const IID* iid;
};

// The loop tests entry.iid by address against these globals, so each entry must point at the
// global IID itself, not at a copy of it.
const SInterface kInterfaces[] = {
    {"IPackager92", &IID_IPackager92}, {"IPackager93", &IID_IPackager93}, {"IPackager94", &IID_IPackager94},
    {"IPackager2", &IID_IPackager2},   {"IPackager3", &IID_IPackager3},   {"IPackager4", &IID_IPackager4},
};

// Closes the library when main returns.
struct SLibrary
{
    void* handle;
    // The destructor runs on every return after the load, including the failure returns, and it
    // skips a handle that failed to open.
    ~SLibrary()
    {
        if (handle != nullptr)
        {
            dlclose(handle);
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s path/to/libQVPackager.so\n", argv[0]);
        return 2;
    }
    // RTLD_NOW resolves every symbol at load, so a missing dependency shows up here rather than at
    // the first call.
    SLibrary library{dlopen(argv[1], RTLD_NOW | RTLD_LOCAL)};
    if (library.handle == nullptr)
    {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
        return 1;
    }
    auto create = reinterpret_cast<PFN_CreatePackager>(dlsym(library.handle, "CreatePackager"));
    if (create == nullptr)
    {
        std::fprintf(stderr, "%s does not export CreatePackager\n", argv[1]);
        return 1;
    }
    std::printf("loaded %s\n", argv[1]);

    IUnknown* unknown = nullptr;
    // Asks for IUnknown first; every other interface is then obtained from this one pointer.
    HRESULT hr = create(IID_IUnknown, reinterpret_cast<void**>(&unknown));
    std::printf("CreatePackager(IID_IUnknown) = 0x%08" PRIX32 "\n", static_cast<std::uint32_t>(hr));
    if (FAILED(hr) || unknown == nullptr)
    {
        return 1;
    }

    int failures = 0;
    for (const auto& entry : kInterfaces)
    {
        void* pointer = nullptr;
        // A failed query is counted but does not stop the loop, so every interface is still tried
        // and printed.
        hr = unknown->QueryInterface(*entry.iid, &pointer);
        std::printf("QueryInterface(%s) = 0x%08" PRIX32 "\n", entry.name, static_cast<std::uint32_t>(hr));
        if (FAILED(hr) || pointer == nullptr)
        {
            ++failures;
            continue;
        }
        if (entry.iid == &IID_IPackager4)
        {
            // Zero-initialised, so Count prints 0 even when the call fails without filling it.
            PatchSpecifierList installable{};
            hr = static_cast<IPackager4*>(pointer)->GetInstallablePatches(&installable);
            std::printf("IPackager4::GetInstallablePatches = 0x%08" PRIX32 ", %" PRIu64 " patch(es)\n",
                        static_cast<std::uint32_t>(hr), installable.Count);
            failures += FAILED(hr) ? 1 : 0;
        }
        // Releases each interface gained from QueryInterface. The count printed is whatever
        // Release returns.
        std::printf("Release(%s) = %" PRIu32 "\n", entry.name, static_cast<IUnknown*>(pointer)->Release());
    }
    // This last release should bring the count to zero. Any other value means a reference is still
    // held somewhere, and it counts as a failure.
    const ULONG remaining = unknown->Release();
    std::printf("Release(IUnknown) = %" PRIu32 "\n", remaining);
    if (remaining != 0)
    {
        ++failures;
    }
    std::printf(failures == 0 ? "smoke test passed\n" : "smoke test failed\n");
    return failures == 0 ? 0 : 1;
}
