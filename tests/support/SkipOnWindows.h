#pragma once

#include <gtest/gtest.h>

// Skips the test on Windows, with the reason printed, where it depends on what only a POSIX system
// does (rewriting a file that another handle holds open, the file-backed registry, shell tools).
#ifdef _WIN32
#define QV_SKIP_ON_WINDOWS(reason) GTEST_SKIP() << (reason)
#else
#define QV_SKIP_ON_WINDOWS(reason) static_cast<void>(0)
#endif
