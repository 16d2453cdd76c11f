#pragma once

#include "QVPackager.h"

#include <string>

namespace QVPackager
{

// "verification.log" in the trace log's folder; empty (no verification log) without a trace log.
std::u16string VerificationLogPath(const std::u16string& traceLogPath);

// The body of IsPatchFileSignatureValid for an initialised packager: loads the catalog's deployer
// core for this one question, gives it the verification log and the one patch, and returns its
// verdict on the file. A file it does not accept is traced as a warning, not raised. Failures of
// the core or its loading raise the deployer client's exceptions.
bool CheckPatchFileSignature(const std::u16string& traceLogPath, const std::u16string& catalogPath,
                             const PatchSpecifier& patch, const std::u16string& filePath);

} // namespace QVPackager
