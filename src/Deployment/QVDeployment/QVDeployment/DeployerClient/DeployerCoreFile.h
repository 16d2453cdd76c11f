#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace QVDeployment
{

// Writes a deployer core library (or any file) by writing a new file beside path and renaming it
// over path. A library this process loaded earlier may still be mapped from the old file (one with
// unique symbols is never unmapped); rewriting that file in place would change code under the
// running process, while a rename leaves the mapped file as it was. Failures raise the file
// stream's CWin32Exception; no staging file is left behind, and one left by a killed process is
// removed by the next write of the same path.
void WriteDeployerCoreFile(const std::u16string& path, const std::vector<std::uint8_t>& bytes);

} // namespace QVDeployment
