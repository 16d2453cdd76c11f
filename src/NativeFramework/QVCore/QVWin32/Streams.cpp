/*
 * Presents QVCore streams as COM IStream objects. Create checks every entry, then moves each
 * stream into a CIStreamImpl and hands the caller one reference to it. Read, Write, Seek and Stat
 * forward to the stream, and the other IStream methods return E_NOTIMPL. Each adapter deletes
 * itself when Release brings its count to zero.
 */
#include "QVWin32/Streams.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CGuid.h"
#include "QVCore/CMessageCatalogue.h"

namespace QVWin32::Streams
{

namespace
{
class CIStreamImpl final : public IStream
{
public:
    explicit CIStreamImpl(std::shared_ptr<QVCore::IO::CStream> stream) : stream_(std::move(stream)) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        // E_POINTER comes back before anything is written through ppv.
        if (ppv == nullptr)
        {
            return E_POINTER;
        }
        // One object answers for all three interfaces, and each successful query adds a reference
        // that the caller must Release.
        if (QVCore::IsEqualGuid(riid, IID_IUnknown) || QVCore::IsEqualGuid(riid, IID_ISequentialStream) ||
            QVCore::IsEqualGuid(riid, IID_IStream))
        {
            *ppv = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }

    // The count starts at 0, so a new adapter has no owner until Create's AddRef.
    ULONG AddRef() override { return ++references_; }

    ULONG Release() override
    {
        // The count is copied into remaining before the delete, because the member no longer
        // exists afterwards.
        const ULONG remaining = --references_;
        if (remaining == 0)
        {
            delete this;
        }
        return remaining;
    }

    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override
    {
        if (pv == nullptr || pcbRead == nullptr)
        {
            return STG_E_INVALIDPOINTER;
        }
        *pcbRead = static_cast<ULONG>(stream_->Read(pv, cb));
        // A short count is still S_OK: *pcbRead tells the caller how much arrived.
        return S_OK;
    }

    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override
    {
        if (pv == nullptr)
        {
            return STG_E_INVALIDPOINTER;
        }
        // CStream::Write reports no count, so the whole cb is reported as written once it returns.
        stream_->Write(pv, cb);
        if (pcbWritten != nullptr)
        {
            *pcbWritten = cb;
        }
        return S_OK;
    }

    HRESULT Seek(std::int64_t dlibMove, std::uint32_t dwOrigin, std::uint64_t* plibNewPosition) override
    {
        // dwOrigin reaches CStream::Seek as it stands, without any translation.
        const std::uint64_t position = stream_->Seek(dlibMove, dwOrigin);
        if (plibNewPosition != nullptr)
        {
            *plibNewPosition = position;
        }
        return S_OK;
    }

    HRESULT Stat(STATSTG* pstatstg, std::uint32_t) override
    {
        if (pstatstg == nullptr)
        {
            return STG_E_INVALIDPOINTER;
        }
        *pstatstg = STATSTG{};
        // The structure was just zeroed, so the name, size and times stay empty and the stat flag
        // needs no handling. No name is ever allocated for the caller to free.
        pstatstg->type = STGTY_STREAM;
        const std::uint32_t capabilities = stream_->GetCapabilities();
        const bool canRead = (capabilities & QVCore::IO::StreamCanRead) != 0;
        const bool canWrite = (capabilities & QVCore::IO::StreamCanWrite) != 0;
        // Read-only gives STGM_READ and write-only gives STGM_WRITE. A stream with neither
        // capability also reports STGM_READ.
        pstatstg->grfMode = canRead && canWrite ? STGM_READWRITE : canWrite ? STGM_WRITE : STGM_READ;
        return S_OK;
    }

    HRESULT SetSize(std::uint64_t) override { return E_NOTIMPL; }
    HRESULT CopyTo(IStream*, std::uint64_t, std::uint64_t*, std::uint64_t*) override { return E_NOTIMPL; }
    HRESULT Commit(std::uint32_t) override { return E_NOTIMPL; }
    HRESULT Revert() override { return E_NOTIMPL; }
    HRESULT LockRegion(std::uint64_t, std::uint64_t, std::uint32_t) override { return E_NOTIMPL; }
    HRESULT UnlockRegion(std::uint64_t, std::uint64_t, std::uint32_t) override { return E_NOTIMPL; }
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }

private:
    // Released through Release only.
    ~CIStreamImpl() = default;

    // Built from the caller's unique_ptr, so the adapter is the stream's only owner.
    std::shared_ptr<QVCore::IO::CStream> stream_;
    ULONG references_ = 0;
};
} // namespace

void Create(std::vector<std::unique_ptr<QVCore::IO::CStream>> streams, std::vector<IStream*>& output)
{
    // Every entry is checked before any adapter exists. A null entry therefore throws with output
    // unchanged and no stream moved.
    for (auto& stream : streams)
    {
        if (stream == nullptr)
        {
            throw QVCore::CArgumentException(u"stream", QVCore::LoadMessage(QVCore::IDS_CANNOT_BE_EMPTY),
                                             QV_SITE(u"QVWin32::Streams::Create"));
        }
    }
    // Room first, so that no adapter can be left without an owner by a failing append.
    output.reserve(output.size() + streams.size());
    for (auto& stream : streams)
    {
        // COM objects own themselves: the reference count decides their end.
        IStream* adapter = new CIStreamImpl(std::shared_ptr<QVCore::IO::CStream>(std::move(stream)));
        // This brings the count to 1. That reference passes to output, and the caller's Release
        // frees the adapter and the stream with it.
        adapter->AddRef();
        output.push_back(adapter);
    }
}

} // namespace QVWin32::Streams
