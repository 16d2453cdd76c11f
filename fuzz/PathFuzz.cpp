// Path operations over arbitrary UTF-16 text; a NUL code unit splits the input into the two
// arguments of Combine.

#include "QVCore/IO/CPath.h"

#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::u16string text = QVFuzz::WideText(data, size);
    const std::size_t split = text.find(u'\0');
    const char16_t* first = text.c_str();
    const char16_t* second = split == std::u16string::npos ? u"" : text.c_str() + split + 1;
    using QVCore::IO::CPath;
    QVFuzz::Try([&] { (void)CPath::Combine(first, second); });
    for (const char16_t* path : {first, second})
    {
        QVFuzz::Try([&] { (void)CPath::GetFileName(path); });
        QVFuzz::Try([&] { (void)CPath::GetDirectoryName(path); });
        QVFuzz::Try([&] { (void)CPath::GetFullPath(path); });
        QVFuzz::Try([&] { (void)CPath::NormalizePath(path); });
    }
    return 0;
}
