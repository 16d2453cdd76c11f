/*
 * Checks the memory streams: a read-only stream over borrowed bytes, a growing read-write stream,
 * and how both behave once closed. Reads stop at the end, Seek returns the new position and
 * refuses targets outside the data, and writing past the end extends the buffer.
 */
#include "QVCore/CArgumentException.h"
#include "QVCore/CExceptions.h"
#include "QVCore/IO/CMemoryStream.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

using namespace QVCore;
using namespace QVCore::IO;

namespace
{

TEST(CMemoryStream, ReadAtEndAndSeekBounds)
{
    const std::array<std::uint8_t, 6> data{1, 2, 3, 4, 5, 6};
    CReadOnlyRefMemoryStream stream(data.data(), data.size());
    EXPECT_EQ(5u, stream.GetCapabilities());
    std::array<std::uint8_t, 8> buffer{};
    // Asking for 8 of 6 bytes gives the 6 there are; the next read, now at the end, gives 0.
    EXPECT_EQ(6u, stream.Read(buffer.data(), buffer.size()));
    EXPECT_EQ(0u, stream.Read(buffer.data(), buffer.size()));
    EXPECT_EQ(6u, stream.GetPosition());
    EXPECT_EQ(6u, stream.Seek(0, SeekEnd));
    // Seek returns the new position: the end is 6, and 6 - 4 gives 2.
    EXPECT_EQ(2u, stream.Seek(-4, SeekCurrent));
    try
    {
        stream.Seek(1, SeekEnd);
        FAIL();
    }
    catch (const CArgumentException& e)
    {
        EXPECT_EQ(u"'Attempt to seek after the end of the stream': parameter name: 'offset'", e.GetMessage());
    }
    EXPECT_THROW(stream.Seek(-1, SeekBegin), CArgumentException);
    // An offset of INT64_MIN from the end is refused rather than wrapping around.
    EXPECT_THROW(stream.Seek(INT64_MIN, SeekEnd), CArgumentException);
    EXPECT_THROW(stream.Write(data.data(), 1), CNotSupportedException);
    EXPECT_THROW(stream.Read(nullptr, 1), CArgumentNullException);
}

TEST(CMemoryStream, WriteBeyondEndGrows)
{
    CReadWriteMemoryStream stream;
    const std::uint8_t six[6] = {1, 2, 3, 4, 5, 6};
    const std::uint8_t ten[10] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    stream.Write(six, sizeof six);
    stream.Seek(4, SeekBegin);
    stream.Write(ten, sizeof ten);
    // Writing 10 bytes at position 4 of a 6-byte stream overwrites bytes 4 and 5 and adds 8 more,
    // so length and position are 4 + 10 = 14.
    EXPECT_EQ(14u, stream.GetLength());
    EXPECT_EQ(14u, stream.GetPosition());
    EXPECT_EQ(4, stream.GetBuffer()[3]);
    EXPECT_EQ(9, stream.GetBuffer()[4]);
}

TEST(CMemoryStream, ClosedStreamRefusesEveryOperation)
{
    const std::uint8_t data[2] = {1, 2};
    CReadOnlyRefMemoryStream readOnly(data, 2);
    CReadWriteMemoryStream readWrite;
    readOnly.Close();
    readWrite.Close();
    // Once closed, capabilities read 0 while the read-only stream still reports its length and the
    // read-write one its empty name; the read-write length, like the operations below, throws.
    EXPECT_EQ(0u, readOnly.GetCapabilities());
    EXPECT_EQ(2u, readOnly.GetLength());
    EXPECT_EQ(u"", readWrite.GetName());
    std::uint8_t buffer[2];
    for (CMemoryStream* stream :
         {static_cast<CMemoryStream*>(&readOnly), static_cast<CMemoryStream*>(&readWrite)})
    {
        const std::function<void()> operations[] = {
            [&] { stream->Read(buffer, 1); },
            [&] { stream->Seek(0, SeekBegin); },
            [&] { stream->GetPosition(); },
            [&] { stream->Flush(); },
        };
        for (const auto& operation : operations)
        {
            try
            {
                operation();
                ADD_FAILURE() << "closed stream accepted an operation";
            }
            catch (const CInvalidOperationException& e)
            {
                EXPECT_EQ(u"The handle is invalid", e.GetMessage());
            }
        }
    }
    EXPECT_THROW(readWrite.GetLength(), CInvalidOperationException);
    EXPECT_THROW(readWrite.Write(data, 1), CInvalidOperationException);
}

} // namespace
