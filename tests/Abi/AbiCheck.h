/* What the C callers' tests share: a check that reports and counts a failure and lets the test go
 * on, and the loading of the library's factory. */
#ifndef QV_ABI_CHECK_H
#define QV_ABI_CHECK_H

#include "AbiLibrary.h"
#include "QVPackager.h"

#include <stdio.h>

static int failures = 0;

#define CHECK(condition)                                                                                     \
    do                                                                                                       \
    {                                                                                                        \
        if (!(condition))                                                                                    \
        {                                                                                                    \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);                    \
            ++failures;                                                                                      \
        }                                                                                                    \
    } while (0)

/* The factory of the library at path, loaded for the test; null (reported) when it cannot be had. */
static PFN_CreatePackager LoadFactory(const char* path, AbiLibrary** library)
{
    *library = AbiOpenLibrary(path);
    if (*library == NULL)
    {
        return NULL;
    }
    PFN_CreatePackager create = (PFN_CreatePackager)AbiFindFunction(*library, "CreatePackager");
    CHECK(create != NULL);
    return create;
}

#endif
