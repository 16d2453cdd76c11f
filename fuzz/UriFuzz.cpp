// URL splitting, joining, normalisation and escaping over arbitrary UTF-16 text, with the first
// code unit choosing the decode flags and whether the length is given or read up to the NUL.

#include "QVCore/CUri.h"
#include "QVCore/CUriBuilder.h"

#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
    {
        return 0;
    }
    const std::uint8_t control = data[0];
    const std::u16string text = QVFuzz::WideText(data + 1, size - 1);
    const std::uint32_t flags = control & 0x7;
    const std::int64_t length = (control & 0x8) ? static_cast<std::int64_t>(text.size()) : -1;
    QVFuzz::Try(
        [&]
        {
            const QVCore::CUriBuilder builder(text.c_str(), length, flags);
            const std::u16string joined = builder.ToString();
            // What was joined must split again.
            const QVCore::CUriBuilder again(joined.c_str());
            (void)again.ToString();
        });
    QVFuzz::Try([&] { (void)QVCore::CUri(text.c_str()).ToString(); });
    QVFuzz::Try([&] { (void)QVCore::CUri::Normalize(text.c_str()); });
    QVFuzz::Try([&] { (void)QVCore::CUri::Escape(text.c_str()); });
    return 0;
}
