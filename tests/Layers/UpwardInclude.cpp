// Compiled with the platform layer's include roots only: the first include is the platform's own
// and must be found, the second belongs to the IO layer above it and must not be.
#include "QVWin32/FileApi.h"
#ifdef QV_PROBE_UPWARD
#include "QVCore/IO/CFileStream.h"
#endif
