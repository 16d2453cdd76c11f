// Text conversions: Base64, hexadecimal, integers, GUIDs, versions and round-trip dates from
// arbitrary UTF-16 text. Each must either succeed or raise one of the system's exceptions.

#include "QVCore/CConvert.h"
#include "QVCore/CDateTime.h"
#include "QVCore/CGuid.h"
#include "QVCore/CVersion.h"

#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::u16string text = QVFuzz::WideText(data, size);
    const char16_t* value = text.c_str();
    QVFuzz::Try([&] { QVCore::CConvert::FromBase64String(value); });
    QVFuzz::Try([&] { QVCore::CConvert::FromHexString(value); });
    QVFuzz::Try([&] { QVCore::CConvert::ToInt32(value); });
    QVFuzz::Try([&] { QVCore::CConvert::ToUInt64(value); });
    QVFuzz::Try([&] { QVCore::CGuid::Parse(value); });
    QVFuzz::Try([&] { QVCore::CDateTime::ParseExact(value, u"O"); });
    QVCore::CVersion version;
    (void)QVCore::CVersion::TryParse(value, version);
    return 0;
}
