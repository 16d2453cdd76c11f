// The reference deployer core's reading of a patch file: the portable-executable and cabinet
// layouts, the certificate table, the PKCS #7 signature and the digest ranges. Every input must end
// in a verdict with a reason, never in a crash or an unbounded read.

#include "AuthenticodeSignature.h"
#include "FuzzSupport.h"
#include "QVCore/IO/CMemoryStream.h"
#include "SignedFileLayout.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    const QVDeployerCore::LayoutResult layout = QVDeployerCore::ParseSignedFile(bytes, size);
    if (layout.failure.empty())
    {
        // Every range the digest reads lies inside the file.
        for (const auto& range : layout.layout.digestRanges)
        {
            if (range.offset > size || range.length > size - range.offset)
            {
                std::abort();
            }
        }
    }
    QVFuzz::Try(
        [&]
        {
            QVCore::IO::CReadOnlyRefMemoryStream stream(data, size);
            const QVDeployerCore::AuthenticodeSignature signature =
                QVDeployerCore::ReadAuthenticodeSignature(stream);
            if (!signature.intact && signature.failure.empty())
            {
                std::abort();
            }
        });
    return 0;
}
