#pragma once

// The state of a CPEModule, shared by the file that holds what every system does the same way and
// the file of the system's loader (which defines Free).

#include "QVWin32/CPEModule.h"
#include "QVWin32/CSealedImage.h"

#include <optional>

namespace QVWin32
{

class CPEModule::impl
{
public:
    // The loader's handle (a dlopen handle, an HMODULE); null for a module without handle.
    void* handle = nullptr;
    bool borrowed = false;
    // The bytes an owned library was loaded from, when it came from an image.
    std::optional<CSealedImage> image;

    // Gives an owned handle back to the loader; afterwards the module has no handle.
    void Free() noexcept;
};

} // namespace QVWin32
