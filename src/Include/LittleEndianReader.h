#pragma once

// Little-endian fields of binary records (zip records, obfuscated-part headers, SIDs, ELF and PE
// headers), read from bytes the reader never looks past. Standard library only, so that every
// layer down to the platform code can use it.
//
// The contract: a read names its offset from the start of the bytes and gives std::nullopt when
// the field does not lie wholly inside them, whatever the offset (no arithmetic wraps); nothing
// throws. Each decoder maps nullopt to its own error. CLittleEndianCursor reads fields one after
// another and stays failed once a field did not fit, so a record's fields can be read in a row
// and checked once.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace QVPackager
{

class CLittleEndianReader
{
public:
    constexpr CLittleEndianReader() noexcept = default;
    constexpr explicit CLittleEndianReader(std::span<const std::uint8_t> bytes) noexcept : bytes_(bytes) {}

    constexpr std::size_t Size() const noexcept { return bytes_.size(); }

    // Whether count bytes at offset lie inside the bytes.
    constexpr bool Has(std::size_t offset, std::size_t count) const noexcept
    {
        return offset <= bytes_.size() && count <= bytes_.size() - offset;
    }

    template <std::unsigned_integral T>
    constexpr std::optional<T> Read(std::size_t offset) const noexcept
    {
        if (!Has(offset, sizeof(T)))
        {
            return std::nullopt;
        }
        T value = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
        {
            value = static_cast<T>(value | static_cast<T>(static_cast<T>(bytes_[offset + i]) << (8 * i)));
        }
        return value;
    }

    constexpr std::optional<std::uint8_t> U8(std::size_t offset) const noexcept
    {
        return Read<std::uint8_t>(offset);
    }
    constexpr std::optional<std::uint16_t> U16(std::size_t offset) const noexcept
    {
        return Read<std::uint16_t>(offset);
    }
    constexpr std::optional<std::uint32_t> U32(std::size_t offset) const noexcept
    {
        return Read<std::uint32_t>(offset);
    }
    constexpr std::optional<std::uint64_t> U64(std::size_t offset) const noexcept
    {
        return Read<std::uint64_t>(offset);
    }

    // The count bytes at offset.
    constexpr std::optional<std::span<const std::uint8_t>> Bytes(std::size_t offset,
                                                                 std::size_t count) const noexcept
    {
        if (!Has(offset, count))
        {
            return std::nullopt;
        }
        return bytes_.subspan(offset, count);
    }

    // A reader over the count bytes at offset, whose offsets start there.
    constexpr std::optional<CLittleEndianReader> Sub(std::size_t offset, std::size_t count) const noexcept
    {
        const auto bytes = Bytes(offset, count);
        return bytes ? std::optional<CLittleEndianReader>(CLittleEndianReader(*bytes)) : std::nullopt;
    }

    // Whether the bytes at offset are those of expected (a magic number); false when they do not fit.
    constexpr bool Equals(std::size_t offset, std::string_view expected) const noexcept
    {
        if (!Has(offset, expected.size()))
        {
            return false;
        }
        for (std::size_t i = 0; i < expected.size(); ++i)
        {
            if (bytes_[offset + i] != static_cast<std::uint8_t>(expected[i]))
            {
                return false;
            }
        }
        return true;
    }

private:
    std::span<const std::uint8_t> bytes_;
};

// Reads fields in order from the start of the bytes.
class CLittleEndianCursor
{
public:
    constexpr explicit CLittleEndianCursor(std::span<const std::uint8_t> bytes) noexcept : reader_(bytes) {}

    // Reads the next field into value. A field that does not fit leaves value as it was, fails the
    // cursor and every read after it.
    template <std::unsigned_integral T>
    constexpr bool Read(T& value) noexcept
    {
        const auto read = ok_ ? reader_.Read<T>(position_) : std::nullopt;
        if (!Advance(read, sizeof(T)))
        {
            return false;
        }
        value = *read;
        return true;
    }

    // The next count bytes.
    constexpr std::optional<std::span<const std::uint8_t>> Bytes(std::size_t count) noexcept
    {
        const auto bytes = ok_ ? reader_.Bytes(position_, count) : std::nullopt;
        return Advance(bytes, count) ? bytes : std::nullopt;
    }

    constexpr bool Skip(std::size_t count) noexcept { return Bytes(count).has_value(); }

    // Whether every read so far fitted.
    constexpr bool Ok() const noexcept { return ok_; }
    constexpr std::size_t Position() const noexcept { return position_; }

private:
    template <class T>
    constexpr bool Advance(const std::optional<T>& read, std::size_t count) noexcept
    {
        ok_ = read.has_value();
        position_ += ok_ ? count : 0;
        return ok_;
    }

    CLittleEndianReader reader_;
    std::size_t position_ = 0;
    bool ok_ = true;
};

} // namespace QVPackager
