#pragma once

#include <string>

namespace QVPackager
{

// The body of ExtractDeployInterpreter: writes the catalog's three deployer core libraries (x86,
// x64, Arm64) into extractPath under their own file names, replacing files of those names. When any
// of the three is missing or empty, nothing is written: a missing part raises the catalog reader's
// error, an empty one CInvalidOperationException "Unable to find the deploy interpreter information
// in the supplied catalog.". A file that cannot be written raises CWin32Exception; files written
// before it stay.
void ExtractDeployInterpreter(const std::u16string& catalogPath, const std::u16string& extractPath);

} // namespace QVPackager
