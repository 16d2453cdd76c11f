#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace QVCore::IO
{
class CStream;
}
namespace QVCore::Security::Cryptography
{
class ICryptoTransform;
}

namespace QVSerialization
{

// One header entry. Lengths are stored in 16 bits, so a value must stay below 64 KiB.
class CBinaryHeaderValue
{
public:
    CBinaryHeaderValue(std::int16_t id, std::vector<std::uint8_t> value);

    std::int16_t GetId() const { return id_; }
    const std::vector<std::uint8_t>& GetValue() const { return value_; }

private:
    std::int16_t id_;
    std::vector<std::uint8_t> value_;
};

// The self-describing header in front of an obfuscated part:
//   "QVBHDR01", then entries {id: u16, length: u16, value}, then a terminator entry with id 0.
// All integers are little-endian. The terminator carries no value, whatever its length says.
class CBinaryHeader
{
public:
    static constexpr std::int16_t VersionId = -1;
    static constexpr std::int16_t KeyId = 102;
    static constexpr std::int16_t IvId = 103;
    static constexpr std::size_t MagicSize = 8;
    static const std::uint8_t Magic[MagicSize];

    // Parses the magic and the entries, leaving the stream at the first payload byte. When an id
    // repeats, the first occurrence wins.
    static CBinaryHeader Read(QVCore::IO::CStream& stream);

    // Parses the header and returns the DES-CBC decryptor built from the key and IV entries.
    static std::unique_ptr<QVCore::Security::Cryptography::ICryptoTransform> Get(QVCore::IO::CStream& stream);

    // Adds an entry unless its id is already present.
    void Insert(CBinaryHeaderValue value);
    const CBinaryHeaderValue* Find(std::int16_t id) const;
    const std::map<std::int16_t, CBinaryHeaderValue>& Entries() const { return entries_; }

    // Writes the magic, every entry in ascending id order and the terminator.
    void Write(QVCore::IO::CStream& stream) const;

private:
    std::map<std::int16_t, CBinaryHeaderValue> entries_;
};

} // namespace QVSerialization
