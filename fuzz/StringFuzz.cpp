// Formatting with fuzzed format texts against a fixed set of arguments of every kind (and against
// none), and the UTF-8 / UTF-16 conversions over arbitrary bytes and code units.

#include "QVCore/CString.h"

#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::u16string text = QVFuzz::WideText(data, size);
    const char16_t* format = text.c_str();
    static const int marker = 0;
    QVFuzz::Try([&] { QVCore::CString::Format(format); });
    QVFuzz::Try(
        [&] {
            QVCore::CString::Format(format, u"wide", "narrow", -42, 42u, std::int64_t{-1} << 40, 2.5,
                                    &marker);
        });
    QVFuzz::Try(
        [&]
        {
            QVCore::CString::Format(format, 0x7fffffffffffffffull, -1e300, nullptr,
                                    static_cast<const char*>(nullptr));
        });
    QVFuzz::Try([&] { QVCore::CString::Format(format, static_cast<std::int16_t>(-3), u'x', 'y', text); });
    // Widths and precisions taken from the arguments at their extremes.
    QVFuzz::Try([&] { QVCore::CString::Format(format, INT32_MIN, 2000000000, -1, 7u, u"w"); });

    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    QVFuzz::Try([&] { QVCore::CString::ToWideChar(bytes); });
    QVFuzz::Try([&] { QVCore::CString::ToWideChar(std::string(bytes).c_str()); });
    QVFuzz::Try([&] { QVCore::CString::ToMultiByte(std::u16string_view(text)); });
    QVFuzz::Try([&] { QVCore::CString::ToMultiByte(format); });
    (void)QVCore::CString::FromUtf8Lenient(bytes);

    // A text that converts must come back unchanged (one that starts with NUL converts to nothing).
    std::u16string wide;
    bool converted = true;
    try
    {
        wide = QVCore::CString::ToWideChar(bytes);
    }
    catch (const QVCore::CException&)
    {
        converted = false;
    }
    if (converted && !bytes.empty() && bytes[0] != '\0' &&
        QVCore::CString::ToMultiByte(std::u16string_view(wide)) != bytes)
    {
        __builtin_trap();
    }
    return 0;
}
