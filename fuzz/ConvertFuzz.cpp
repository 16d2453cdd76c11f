// Text conversions: Base64, hexadecimal, integers, GUIDs, versions and round-trip dates from
// arbitrary UTF-16 text. Each must either succeed or raise one of the system's exceptions.

#include "QVCore/CConvert.h"
#include "QVCore/CDateTime.h"
#include "QVCore/CException.h"
#include "QVCore/CGuid.h"
#include "QVCore/CVersion.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{
template <class TFunction>
void Try(TFunction&& function)
{
    try
    {
        function();
    }
    catch (const QVCore::CException&)
    {
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::u16string text(size / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    }
    const char16_t* value = text.c_str();
    Try([&] { QVCore::CConvert::FromBase64String(value); });
    Try([&] { QVCore::CConvert::FromHexString(value); });
    Try([&] { QVCore::CConvert::ToInt32(value); });
    Try([&] { QVCore::CConvert::ToUInt64(value); });
    Try([&] { QVCore::CGuid::Parse(value); });
    Try([&] { QVCore::CDateTime::ParseExact(value, u"O"); });
    QVCore::CVersion version;
    (void)QVCore::CVersion::TryParse(value, version);
    return 0;
}
