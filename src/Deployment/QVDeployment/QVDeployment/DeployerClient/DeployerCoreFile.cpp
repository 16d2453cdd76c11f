/*
 * Writes the core bytes into a locked staging file beside the target and then moves that file over
 * the target, so the target is replaced by a rename rather than rewritten in place.
 */
#include "QVDeployment/DeployerClient/DeployerCoreFile.h"

#include "QVCore/IO/CFileStream.h"
#include "QVCore/IO/CLockedTemporaryFile.h"

namespace QVDeployment
{

void WriteDeployerCoreFile(const std::u16string& path, const std::vector<std::uint8_t>& bytes)
{
    // Staging files of a writer that was killed are cleared by the next one.
    QVCore::IO::CLockedTemporaryFile::RemoveAbandoned(path);
    QVCore::IO::CLockedTemporaryFile staging(path);
    {
        // OPEN_EXISTING opens the staging file that CLockedTemporaryFile already created.
        QVCore::IO::CFileStream file(staging.GetPath().c_str(),
                                     QVWin32::GENERIC_READ | QVWin32::GENERIC_WRITE,
                                     QVCore::IO::CLockedTemporaryFile::kWriterShareMode, nullptr,
                                     QVWin32::OPEN_EXISTING, QVWin32::FILE_ATTRIBUTE_NORMAL);
        file.Write(bytes.data(), bytes.size());
        // The stream's own scope ends before MoveOverTarget runs.
        file.Close();
    }
    staging.MoveOverTarget();
}

} // namespace QVDeployment
