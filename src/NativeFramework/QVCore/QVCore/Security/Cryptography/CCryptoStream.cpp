/*
 * Wraps an owned inner stream so that every byte read from it, or written to it, passes through an
 * owned transform one block size at a time. inputBuffer holds the pending partial block and also
 * serves as the open flag: Initialize sizes it to the block size and Close wipes it empty. Reads
 * first drain the leftover output, then transform whole blocks in bulk or one at a time. An inner
 * stream that runs dry triggers the final block. Writes top up the pending block, send whole
 * blocks to the inner stream and keep the remainder for Close, whose Finish writes the final
 * block.
 */
#include "QVCore/Security/Cryptography/CCryptoStream.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CExceptions.h"
#include "QVCore/CMessageCatalogue.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

namespace QVCore::Security::Cryptography
{

namespace
{
// Gives the name of a mode for the out-of-range exception.
const char16_t* ModeText(std::uint32_t mode)
{
    switch (mode)
    {
    case CryptoStreamModeRead:
        return u"Read";
    case CryptoStreamModeWrite:
        return u"Write";
    default:
        return u"Unknown";
    }
}

// Plaintext or key-dependent bytes do not outlive the stream in freed memory.
void Wipe(std::vector<std::uint8_t>& bytes)
{
    OPENSSL_cleanse(bytes.data(), bytes.size());
    bytes.clear();
    bytes.shrink_to_fit();
}
} // namespace

class CCryptoStream::impl
{
public:
    void Initialize(std::unique_ptr<IO::CStream> innerStream, std::unique_ptr<ICryptoTransform> cipher,
                    std::uint32_t streamMode);

    // Empty only after Close has wiped it, because Initialize guarantees a nonzero block size.
    bool IsClosed() const { return inputBuffer.empty(); }
    void ThrowIfClosed(const char16_t* site) const
    {
        if (IsClosed())
        {
            throw CInvalidOperationException(LoadMessage(IDS_HANDLE_INVALID), QV_SITE(site));
        }
    }
    // Length, position, seeking and timeouts mean nothing for a transform.
    [[noreturn]] void ThrowNotSupported(const char16_t* site) const
    {
        // The closed check comes first, so a closed stream reports that it is closed rather than
        // that the call is not supported.
        ThrowIfClosed(site);
        throw CNotSupportedException(std::nullopt, QV_SITE(site));
    }
    // While the stream is open, inputBuffer's size stays fixed at the transform's block size.
    std::size_t BlockSize() const { return inputBuffer.size(); }

    // Copies what fits of the leftover output to out and shifts the rest to the front.
    std::size_t TakeOutput(std::uint8_t* out, std::size_t space);
    // Copies what fits of transformed to out; the rest becomes the leftover output.
    std::size_t Deliver(std::uint8_t* out, std::size_t space);
    std::size_t ReadBulk(std::uint8_t* out, std::size_t wanted);
    void WriteTransformed();
    void Finish();

    std::uint32_t mode = CryptoStreamModeRead;
    std::unique_ptr<IO::CStream> stream;
    std::unique_ptr<ICryptoTransform> transform;
    // Set once the final block has run: at the end of input in read mode, or by Finish.
    bool finalDone = false;
    std::vector<std::uint8_t> inputBuffer;
    // Bytes of the pending partial block held in inputBuffer, from 0 up to the block size.
    std::size_t inputCount = 0;
    // Read mode only: transformed bytes the caller had no room for yet. A writer passes every
    // transformed byte straight on.
    std::vector<std::uint8_t> outputBuffer;
    // Valid bytes at the front of outputBuffer.
    std::size_t outputCount = 0;
    // Reused from call to call: the bulk read and the transform's result.
    std::vector<std::uint8_t> bulkInput;
    std::vector<std::uint8_t> transformed;
};

void CCryptoStream::impl::Initialize(std::unique_ptr<IO::CStream> innerStream,
                                     std::unique_ptr<ICryptoTransform> cipher, std::uint32_t streamMode)
{
    constexpr const char16_t* site = u"QVCore::Security::Cryptography::CCryptoStream::impl::Initialize";
    if (!innerStream)
    {
        throw CArgumentNullException(u"stream", std::nullopt, QV_SITE(site));
    }
    if (!cipher)
    {
        throw CArgumentNullException(u"transform", std::nullopt, QV_SITE(site));
    }
    switch (streamMode)
    {
    case CryptoStreamModeRead:
        if ((innerStream->GetCapabilities() & IO::StreamCanRead) == 0)
        {
            throw CArgumentException(u"stream", u"Stream must be readable", QV_SITE(site));
        }
        break;
    case CryptoStreamModeWrite:
        if ((innerStream->GetCapabilities() & IO::StreamCanWrite) == 0)
        {
            throw CArgumentException(u"stream", u"Stream must be writeable", QV_SITE(site));
        }
        break;
    default:
        throw CArgumentOutOfRangeException(u"mode", ModeText(streamMode), std::nullopt, QV_SITE(site));
    }
    // A zero block size would leave inputBuffer empty, which IsClosed reads as closed, and would
    // make the divisions in Read and Write undefined.
    if (cipher->GetInputBlockSize() == 0)
    {
        throw CArgumentException(u"transform", std::nullopt, QV_SITE(site));
    }
    mode = streamMode;
    stream = std::move(innerStream);
    transform = std::move(cipher);
    // From this point the stream counts as open.
    inputBuffer.resize(transform->GetInputBlockSize());
}

std::size_t CCryptoStream::impl::TakeOutput(std::uint8_t* out, std::size_t space)
{
    // With 5 bytes left over and space for 3, copies 3 and moves the other 2 to the front.
    const std::size_t n = std::min(space, outputCount);
    if (n != 0)
    {
        std::memcpy(out, outputBuffer.data(), n);
        std::memmove(outputBuffer.data(), outputBuffer.data() + n, outputCount - n);
        outputCount -= n;
    }
    return n;
}

std::size_t CCryptoStream::impl::Deliver(std::uint8_t* out, std::size_t space)
{
    const std::size_t n = std::min(space, transformed.size());
    if (n != 0)
    {
        std::memcpy(out, transformed.data(), n);
    }
    // Reached only when space runs out. Read calls this only after TakeOutput has emptied the
    // leftover, so assign never drops pending bytes.
    if (n < transformed.size())
    {
        outputBuffer.assign(transformed.begin() + static_cast<std::ptrdiff_t>(n), transformed.end());
        outputCount = outputBuffer.size();
    }
    return n;
}

// Hands as many whole blocks as the caller still wants to the transform in one call.
std::size_t CCryptoStream::impl::ReadBulk(std::uint8_t* out, std::size_t wanted)
{
    const std::size_t block = BlockSize();
    // With an 8-byte block, inputCount 3 and wanted 20 give room for 3 + 16 bytes, with the
    // pending bytes placed first.
    bulkInput.resize(inputCount + wanted / block * block);
    std::memcpy(bulkInput.data(), inputBuffer.data(), inputCount);
    // A single inner read, which may return fewer bytes than asked.
    const std::size_t total =
        inputCount + stream->Read(bulkInput.data() + inputCount, bulkInput.size() - inputCount);
    // Up to one block fits back into inputBuffer. Nothing is delivered here, and the block loop in
    // Read carries on from there.
    if (total <= block)
    {
        std::memcpy(inputBuffer.data(), bulkInput.data(), total);
        inputCount = total;
        return 0;
    }
    // With a total of 19, whole is 16 and 3 bytes stay pending.
    const std::size_t whole = total / block * block;
    inputCount = total - whole;
    std::memcpy(inputBuffer.data(), bulkInput.data() + whole, inputCount);
    transform->TransformBlock(transformed, bulkInput.data(), whole);
    // A decrypting transform can return a block less than it was given, so this may deliver fewer
    // bytes than whole.
    return Deliver(out, wanted);
}

void CCryptoStream::impl::WriteTransformed()
{
    // Skips the write when the transform produced nothing, as happens with a decryptor's first
    // block.
    if (!transformed.empty())
    {
        stream->Write(transformed.data(), transformed.size());
    }
}

void CCryptoStream::impl::Finish()
{
    // Read may already have set this at the end of input, so the final block runs at most once.
    if (finalDone)
    {
        return;
    }
    finalDone = true;
    // A reader has nothing to write, so only a writer transforms the pending bytes.
    if (mode != CryptoStreamModeWrite)
    {
        return;
    }
    // The pending bytes go to the final step whatever their count, 0 included; an encrypting
    // transform pads them there.
    transform->TransformFinalBlock(transformed, inputBuffer.data(), inputCount);
    inputCount = 0;
    WriteTransformed();
}

CCryptoStream::CCryptoStream(std::unique_ptr<IO::CStream> stream, std::unique_ptr<ICryptoTransform> transform,
                             std::uint32_t mode)
    : impl_(std::make_unique<impl>())
{
    impl_->Initialize(std::move(stream), std::move(transform), mode);
}

CCryptoStream::~CCryptoStream()
{
    try
    {
        Close();
    }
    catch (...)
    {
        // Nothing can be reported from a destructor; Close has wiped the buffers regardless.
    }
}

void CCryptoStream::Close()
{
    // A second Close, or the destructor after Close, does nothing.
    if (impl_->IsClosed())
    {
        return;
    }
    // A guard that wipes the buffers even when Finish throws while writing the final block.
    struct CWipeOnExit
    {
        impl& state;
        ~CWipeOnExit()
        {
            Wipe(state.inputBuffer);
            Wipe(state.outputBuffer);
            Wipe(state.bulkInput);
            Wipe(state.transformed);
            state.inputCount = 0;
            state.outputCount = 0;
        }
    } wipe{*impl_};
    impl_->Finish();
}

void CCryptoStream::Flush()
{
    // Only checks that the stream is open. A partial block cannot be written before the final
    // step, and the inner stream is not flushed.
    impl_->ThrowIfClosed(u"QVCore::Security::Cryptography::CCryptoStream::Flush");
}

std::uint32_t CCryptoStream::GetCapabilities() const
{
    // A closed stream reports no capabilities instead of throwing.
    if (impl_->IsClosed())
    {
        return 0;
    }
    return impl_->mode == CryptoStreamModeRead ? IO::StreamCanRead : IO::StreamCanWrite;
}

std::uint64_t CCryptoStream::GetLength() const
{
    impl_->ThrowNotSupported(u"QVCore::Security::Cryptography::CCryptoStream::GetLength");
}

std::u16string CCryptoStream::GetName() const
{
    impl_->ThrowIfClosed(u"QVCore::Security::Cryptography::CCryptoStream::GetName");
    // An open stream has no name of its own.
    return {};
}

std::uint64_t CCryptoStream::GetPosition() const
{
    impl_->ThrowNotSupported(u"QVCore::Security::Cryptography::CCryptoStream::GetPosition");
}

std::uint64_t CCryptoStream::Seek(std::int64_t, std::uint32_t)
{
    impl_->ThrowNotSupported(u"QVCore::Security::Cryptography::CCryptoStream::Seek");
}

std::int32_t CCryptoStream::GetReadTimeout() const
{
    impl_->ThrowNotSupported(u"QVCore::Security::Cryptography::CCryptoStream::GetReadTimeout");
}

std::int32_t CCryptoStream::GetWriteTimeout() const
{
    impl_->ThrowNotSupported(u"QVCore::Security::Cryptography::CCryptoStream::GetWriteTimeout");
}

void CCryptoStream::SetReadTimeout(std::int32_t)
{
    impl_->ThrowNotSupported(u"QVCore::Security::Cryptography::CCryptoStream::SetReadTimeout");
}

void CCryptoStream::SetWriteTimeout(std::int32_t)
{
    impl_->ThrowNotSupported(u"QVCore::Security::Cryptography::CCryptoStream::SetWriteTimeout");
}

// Returns fewer than count bytes only once the inner stream has ended; a return of 0 means the
// whole message has been delivered.
std::size_t CCryptoStream::Read(void* buffer, std::size_t count)
{
    constexpr const char16_t* site = u"QVCore::Security::Cryptography::CCryptoStream::Read";
    impl& state = *impl_;
    state.ThrowIfClosed(site);
    if (state.mode != CryptoStreamModeRead)
    {
        throw CInvalidOperationException(u"Cannot read from the stream", QV_SITE(site));
    }
    if (buffer == nullptr)
    {
        throw CArgumentNullException(u"buffer", std::nullopt, QV_SITE(site));
    }
    auto* out = static_cast<std::uint8_t*>(buffer);
    // Leftover output from an earlier call goes out first.
    std::size_t delivered = state.TakeOutput(out, count);
    // After the final block only leftover output remains, so once it is drained every Read returns
    // 0.
    if (state.finalDone)
    {
        return delivered;
    }
    const std::size_t block = state.BlockSize();
    // The bulk path is taken only when more than one block is still wanted.
    if (count - delivered > block)
    {
        delivered += state.ReadBulk(out + delivered, count - delivered);
    }
    while (delivered < count)
    {
        // Fills the pending block; a read of 0 means the inner stream has ended.
        while (state.inputCount < block)
        {
            const std::size_t read =
                state.stream->Read(state.inputBuffer.data() + state.inputCount, block - state.inputCount);
            if (read == 0)
            {
                break;
            }
            state.inputCount += read;
        }
        if (state.inputCount < block)
        {
            // The inner stream has ended: what is pending is the message's last piece.
            state.finalDone = true;
            state.transform->TransformFinalBlock(state.transformed, state.inputBuffer.data(),
                                                 state.inputCount);
            state.inputCount = 0;
            return delivered + state.Deliver(out + delivered, count - delivered);
        }
        // A decryptor can return nothing for its first block. In that case delivered does not move
        // and the loop reads another block.
        state.transform->TransformBlock(state.transformed, state.inputBuffer.data(), block);
        state.inputCount = 0;
        // Bytes that do not fit go to outputBuffer. That makes delivered equal count, which ends
        // the loop.
        delivered += state.Deliver(out + delivered, count - delivered);
    }
    return delivered;
}

void CCryptoStream::Write(const void* buffer, std::size_t count)
{
    constexpr const char16_t* site = u"QVCore::Security::Cryptography::CCryptoStream::Write";
    impl& state = *impl_;
    state.ThrowIfClosed(site);
    if (state.mode != CryptoStreamModeWrite)
    {
        throw CInvalidOperationException(u"Cannot write to the stream", QV_SITE(site));
    }
    if (buffer == nullptr)
    {
        throw CArgumentNullException(u"buffer", std::nullopt, QV_SITE(site));
    }
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    const std::size_t block = state.BlockSize();
    // With an 8-byte block, 5 pending bytes and a count of 20: tops up 3 and writes that block,
    // then writes 16 in bulk, leaving 1 pending.
    if (state.inputCount != 0)
    {
        const std::size_t topUp = std::min(block - state.inputCount, count);
        std::memcpy(state.inputBuffer.data() + state.inputCount, in, topUp);
        state.inputCount += topUp;
        in += topUp;
        count -= topUp;
        if (state.inputCount < block)
        {
            // Still short of a full block, so nothing is transformed yet.
            return;
        }
        state.transform->TransformBlock(state.transformed, state.inputBuffer.data(), block);
        state.inputCount = 0;
        state.WriteTransformed();
    }
    // All whole blocks go to the transform in one call, straight from the caller's buffer.
    if (count >= block)
    {
        const std::size_t whole = count / block * block;
        state.transform->TransformBlock(state.transformed, in, whole);
        state.WriteTransformed();
        in += whole;
        count -= whole;
    }
    // The remainder is smaller than one block and waits for the next Write or for Close.
    if (count != 0)
    {
        std::memcpy(state.inputBuffer.data(), in, count);
        state.inputCount = count;
    }
}

} // namespace QVCore::Security::Cryptography
