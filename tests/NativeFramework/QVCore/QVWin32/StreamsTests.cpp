/*
 * Checks the IStream adapters that Streams::Create builds over the library's own streams. Reads,
 * writes, seeks and Stat pass through to the wrapped CStream, and the unsupported IStream methods
 * answer E_NOTIMPL. Stream exceptions pass through uncaught, and the adapter is freed when its
 * count reaches zero. Adapt wraps one stream, and the tests release the adapters themselves.
 */
#include "QVCore/CArgumentException.h"
#include "QVCore/CExceptions.h"
#include "QVCore/IO/CMemoryStream.h"
#include "QVWin32/Streams.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace QVCore::IO;
using namespace QVWin32;

namespace
{

// Moves a single stream into the list Streams::Create takes and returns the adapters it filled in.
// Create takes the streams by move, so the caller is left with only the raw IStream pointers.
std::vector<IStream*> Adapt(std::unique_ptr<CStream> stream)
{
    std::vector<std::unique_ptr<CStream>> streams;
    streams.push_back(std::move(stream));
    std::vector<IStream*> out;
    Streams::Create(std::move(streams), out);
    return out;
}

TEST(Streams, AdapterReadsWritesSeeksAndStats)
{
    auto adapters = Adapt(std::make_unique<CReadWriteMemoryStream>());
    ASSERT_EQ(1u, adapters.size());
    IStream* stream = adapters[0];
    ULONG written = 0;
    EXPECT_EQ(S_OK, stream->Write("hello", 5, &written));
    EXPECT_EQ(5u, written);
    std::uint64_t position = 99;
    // Seek writes the new position through its last argument. Starting it at 99 shows the write
    // really happened: it reads 1 after seeking to offset 1 from the start.
    EXPECT_EQ(S_OK, stream->Seek(1, SeekBegin, &position));
    EXPECT_EQ(1u, position);
    char buffer[8] = {};
    ULONG read = 0;
    // From position 1 of "hello" only four bytes remain, so an eight-byte read returns 4 with
    // S_OK. The zero-filled buffer then ends "ello" with a NUL.
    EXPECT_EQ(S_OK, stream->Read(buffer, sizeof buffer, &read));
    EXPECT_EQ(4u, read);
    EXPECT_EQ("ello", std::string(buffer));
    // At the end of the stream, a read is S_OK with zero bytes rather than an error.
    EXPECT_EQ(S_OK, stream->Read(buffer, sizeof buffer, &read));
    EXPECT_EQ(0u, read);
    EXPECT_EQ(STG_E_INVALIDPOINTER, stream->Read(nullptr, 1, &read));
    EXPECT_EQ(STG_E_INVALIDPOINTER, stream->Read(buffer, 1, nullptr));
    EXPECT_EQ(STG_E_INVALIDPOINTER, stream->Write(nullptr, 1, &written));
    EXPECT_EQ(STG_E_INVALIDPOINTER, stream->Stat(nullptr, 0));
    STATSTG stat;
    // Filling the structure with 0xAB first shows that Stat writes the name pointer and the size
    // itself instead of leaving old contents behind.
    std::memset(&stat, 0xAB, sizeof stat);
    EXPECT_EQ(S_OK, stream->Stat(&stat, 0));
    EXPECT_EQ(STGTY_STREAM, stat.type);
    EXPECT_EQ(STGM_READWRITE, stat.grfMode);
    EXPECT_EQ(nullptr, stat.pwcsName);
    EXPECT_EQ(0u, stat.cbSize);
    EXPECT_EQ(E_NOTIMPL, stream->SetSize(0));
    EXPECT_EQ(E_NOTIMPL, stream->CopyTo(nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(E_NOTIMPL, stream->Commit(0));
    EXPECT_EQ(E_NOTIMPL, stream->Revert());
    EXPECT_EQ(E_NOTIMPL, stream->LockRegion(0, 1, 0));
    EXPECT_EQ(E_NOTIMPL, stream->UnlockRegion(0, 1, 0));
    EXPECT_EQ(E_NOTIMPL, stream->Clone(nullptr));
    // Stream failures are not turned into HRESULTs.
    EXPECT_THROW(stream->Seek(-1, SeekBegin, nullptr), QVCore::CArgumentException);
    // Create handed out one reference, so this Release frees the adapter and reports 0.
    EXPECT_EQ(0u, stream->Release());
}

TEST(Streams, StatReportsTheAccessMode)
{
    const char data[] = "abc";
    // Wraps three bytes of a read-only reference stream. Its mode shows in Stat as STGM_READ, and
    // a write raises the stream's own exception rather than returning an HRESULT.
    auto adapters = Adapt(std::make_unique<CReadOnlyRefMemoryStream>(data, 3));
    STATSTG stat{};
    EXPECT_EQ(S_OK, adapters[0]->Stat(&stat, 0));
    EXPECT_EQ(STGM_READ, stat.grfMode);
    EXPECT_THROW(adapters[0]->Write("x", 1, nullptr), QVCore::CNotSupportedException);
    adapters[0]->Release();
}

TEST(Streams, InterfacesAndReferenceCount)
{
    auto adapters = Adapt(std::make_unique<CReadWriteMemoryStream>());
    IStream* stream = adapters[0];
    for (const IID* iid : {&IID_IUnknown, &IID_ISequentialStream, &IID_IStream})
    {
        void* other = nullptr;
        EXPECT_EQ(S_OK, stream->QueryInterface(*iid, &other));
        EXPECT_EQ(static_cast<void*>(stream), other);
    }
    // Create handed out one reference and each of the three successful QueryInterface calls added
    // one, so this AddRef reports 1 + 3 + 1 = 5.
    EXPECT_EQ(5u, stream->AddRef());
    const IID unknown = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    void* none = &none;
    // An unknown interface returns E_NOINTERFACE and clears the out pointer. The pointer was first
    // set to its own address so that the clearing shows.
    EXPECT_EQ(E_NOINTERFACE, stream->QueryInterface(unknown, &none));
    EXPECT_EQ(nullptr, none);
    // Five Releases bring the count from 5 down to 0, and the last one frees the adapter.
    for (ULONG expected = 5; expected > 0; --expected)
    {
        EXPECT_EQ(expected - 1, stream->Release());
    }
}

TEST(Streams, EmptyEntryIsRefused)
{
    std::vector<std::unique_ptr<CStream>> streams;
    streams.push_back(std::make_unique<CReadWriteMemoryStream>());
    streams.push_back(nullptr);
    std::vector<IStream*> out;
    try
    {
        // An empty entry refuses the whole list: even the valid stream before it gets no adapter,
        // so out stays empty.
        Streams::Create(std::move(streams), out);
        FAIL() << "empty stream adapted";
    }
    catch (const QVCore::CArgumentException& e)
    {
        EXPECT_EQ(u"stream", e.GetParamName());
        EXPECT_EQ(u"'Cannot be empty': parameter name: 'stream'", e.GetMessage());
    }
    EXPECT_TRUE(out.empty());
}

} // namespace
