/*
 * Gives the C tests one way, on any system, to load the packager library, find an exported
 * function in it, unload it, and set a process environment variable. Windows builds use
 * LoadLibraryW, GetProcAddress and _putenv_s; other systems use dlopen, dlsym and setenv.
 * AbiLibrary is only the system's module handle cast to an opaque type, so it passes unchanged
 * from AbiOpenLibrary to the other calls.
 */
#include "AbiLibrary.h"

#include <stdio.h>
#include <stdlib.h>

#ifdef _WIN32
#include <windows.h>

AbiLibrary* AbiOpenLibrary(const char* path)
{
    /* The path comes from the command line, in the ANSI code page. */
    wchar_t wide[4096];
    /* A path that does not fit in 4096 wide characters, terminator included, fails to convert and
       gives a null module, which is reported below like a load failure. */
    HMODULE module = MultiByteToWideChar(CP_ACP, 0, path, -1, wide, 4096) != 0 ? LoadLibraryW(wide) : NULL;
    if (module == NULL)
    {
        fprintf(stderr, "LoadLibraryW %s: error %lu\n", path, (unsigned long)GetLastError());
    }
    return (AbiLibrary*)module;
}

void (*AbiFindFunction(AbiLibrary* library, const char* name))(void)
{
    return (void (*)(void))GetProcAddress((HMODULE)library, name);
}

void AbiCloseLibrary(AbiLibrary* library)
{
    FreeLibrary((HMODULE)library);
}

int AbiSetVariable(const char* name, const char* value)
{
    return _putenv_s(name, value) == 0;
}

#else
#include <dlfcn.h>

AbiLibrary* AbiOpenLibrary(const char* path)
{
    /* RTLD_NOW binds every symbol at load time, so a library with an unresolved symbol fails here
       rather than at its first call. */
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == NULL)
    {
        fprintf(stderr, "dlopen: %s\n", dlerror());
    }
    return (AbiLibrary*)handle;
}

void (*AbiFindFunction(AbiLibrary* library, const char* name))(void)
{
    /* POSIX guarantees that a function's address survives the trip through void*. */
    void* address = dlsym(library, name);
    void (*function)(void) = NULL;
    if (address != NULL)
    {
        *(void**)&function = address;
    }
    return function;
}

void AbiCloseLibrary(AbiLibrary* library)
{
    dlclose(library);
}

int AbiSetVariable(const char* name, const char* value)
{
    return setenv(name, value, 1) == 0;
}
#endif
