#pragma once

#include <string>

namespace QVDeployment::DeployerCoreOverride
{

// Whether the "Root" store holds the QA certificate, whose SHA-1 thumbprint the setting
// QV_QA_ROOT_THUMBPRINT gives (40 hexadecimal digits; a built-in default otherwise). Evaluated once
// for each store and thumbprint setting; any failure counts as absent.
bool IsQaMachine();

// The deployer core path that QA machines configure in the local-machine registry ("DeployerCorePath"
// under "SOFTWARE\Harwick\QA\QVDeployment"); empty without the key or the value. A value that is not
// a string, or a key that cannot be opened, raises CWin32Exception. Read only on a QA machine.
std::u16string ReadConfiguredPath();

} // namespace QVDeployment::DeployerCoreOverride
