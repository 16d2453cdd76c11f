/* The check macro of the C callers' tests: a failed check is reported and counted, and the test
 * goes on. */
#ifndef QV_ABI_CHECK_H
#define QV_ABI_CHECK_H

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

#endif
