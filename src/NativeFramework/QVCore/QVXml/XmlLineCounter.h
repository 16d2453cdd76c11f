#pragma once

// Line numbers as XML counts them: a line feed, a carriage return followed by a line feed, and a
// lone carriage return each end one line. Bytes may come in pieces: a CR that ends one piece and
// an LF that starts the next are one break. Internal to QVXml.

#include <cstddef>
#include <cstdint>
#include <span>

namespace QVXml::LibXml
{

class CLineCounter
{
public:
    explicit CLineCounter(std::uint32_t line = 1) noexcept : line_(line) {}

    // Counts the breaks in bytes[from, to), which follow the bytes counted before. Bytes of the
    // span outside that range are never counted but may be loaded, so that a range near the end
    // of a large buffer is still taken in whole blocks where the processor has vector loads.
    void Count(std::span<const std::uint8_t> bytes, std::size_t from, std::size_t to) noexcept;
    // The same over all of bytes, one byte at a time: the reference for the vectorised path.
    void CountPlain(std::span<const std::uint8_t> bytes) noexcept;

    std::uint32_t Line() const noexcept { return line_; }
    // Goes on from line, with no CR before.
    void Restart(std::uint32_t line) noexcept
    {
        line_ = line;
        afterCr_ = false;
    }

private:
    std::uint32_t line_;
    bool afterCr_ = false; // the last byte counted was a CR
};

} // namespace QVXml::LibXml
