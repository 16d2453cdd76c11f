/* The system services the C callers' tests use, one implementation per system (AbiLibrary.c): the
 * library loaded as a caller loads it, and the process environment. Kept apart from the public
 * header, whose COM types would meet the system's own in windows.h. */
#ifndef QV_ABI_LIBRARY_H
#define QV_ABI_LIBRARY_H

typedef struct AbiLibrary AbiLibrary;

/* The library at path (LoadLibraryW on Windows, dlopen elsewhere); null, with the system's reason
 * printed, when it cannot be loaded. */
AbiLibrary* AbiOpenLibrary(const char* path);
/* The address of an exported function; null when the library has none of that name. */
void (*AbiFindFunction(AbiLibrary* library, const char* name))(void);
void AbiCloseLibrary(AbiLibrary* library);

/* Sets an environment variable of the process; nonzero on success. */
int AbiSetVariable(const char* name, const char* value);

#endif
