/*
 * Runs a producer thread that reads the source in 64 KiB pieces into a queue of at most four,
 * while Read on the caller's thread drains that queue. Both sides share pieces_, ended_, stopping_
 * and failure_ under lock_, and each wakes the other through changed_. The producer ends the
 * stream on an empty piece or on a source exception. The exception is stored and rethrown by Read
 * once every earlier byte has been handed over. Close sets stopping_, joins the thread, and only
 * then drops the source.
 */
#include "QVDeployment/Catalog/CReadAheadStream.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CExceptions.h"
#include "QVCore/CMessageCatalogue.h"

#include <algorithm>
#include <cstring>

namespace QVDeployment
{

namespace
{
constexpr std::size_t kPieceSize = 64 * 1024;
// With four pieces of 64 KiB, at most 256 KiB is queued ahead, plus the piece being filled.
constexpr std::size_t kPiecesAhead = 4;

[[noreturn]] void ThrowNotSupported(const char16_t* function)
{
    throw QVCore::CNotSupportedException(std::nullopt, QV_SITE(function));
}
} // namespace

CReadAheadStream::CReadAheadStream(std::unique_ptr<QVCore::IO::CStream> source) : source_(std::move(source))
{
    if (!source_)
    {
        throw QVCore::CArgumentNullException(u"source", std::nullopt,
                                             QV_SITE(u"QVDeployment::CReadAheadStream::CReadAheadStream"));
    }
    // Start runs last in each constructor, so the thread sees fully initialised members.
    Start();
}

CReadAheadStream::CReadAheadStream(Opener open) : open_(std::move(open))
{
    if (!open_)
    {
        throw QVCore::CArgumentNullException(u"open", std::nullopt,
                                             QV_SITE(u"QVDeployment::CReadAheadStream::CReadAheadStream"));
    }
    Start();
}

void CReadAheadStream::Start()
{
    producer_ = std::thread([this] { Produce(); });
}

CReadAheadStream::~CReadAheadStream()
{
    Close();
}

void CReadAheadStream::Produce()
{
    // With an opener, the source is created on this thread. A failure is stored and ends the
    // stream, so the first Read rethrows it.
    if (open_)
    {
        std::exception_ptr failure;
        try
        {
            source_ = open_();
            if (!source_)
            {
                throw QVCore::CArgumentNullException(u"source", std::nullopt,
                                                     QV_SITE(u"QVDeployment::CReadAheadStream::Produce"));
            }
        }
        catch (...)
        {
            failure = std::current_exception();
        }
        // The opener is released on this thread once used, so whatever it captured is let go
        // before any piece is read.
        open_ = nullptr;
        if (failure)
        {
            std::lock_guard guard(lock_);
            failure_ = failure;
            ended_ = true;
            changed_.notify_all();
            return;
        }
    }
    for (;;)
    {
        // Fill one piece; what the source delivered before a failure is still handed on.
        std::vector<std::uint8_t> piece(kPieceSize);
        std::size_t filled = 0;
        std::exception_ptr failure;
        try
        {
            // Loops because Read may return fewer bytes than asked. A zero return is taken as the
            // end of the source.
            while (filled < piece.size())
            {
                const std::size_t read = source_->Read(piece.data() + filled, piece.size() - filled);
                if (read == 0)
                {
                    break;
                }
                filled += read;
            }
        }
        catch (...)
        {
            failure = std::current_exception();
        }
        // Bytes read before a failure are kept. For example, 10 000 bytes followed by an exception
        // give a 10 000-byte piece, and then the rethrow.
        piece.resize(filled);
        std::unique_lock guard(lock_);
        // Backpressure: waits while four pieces are queued, unless Close is stopping the thread.
        changed_.wait(guard, [this] { return stopping_ || pieces_.size() < kPiecesAhead; });
        if (stopping_)
        {
            // Stopping discards the piece that was just filled.
            return;
        }
        if (!piece.empty())
        {
            pieces_.push_back(std::move(piece));
        }
        // An empty piece (the source is at its end) or a failure ends the stream. A short
        // non-empty piece does not; the zero read on the next loop does.
        if (failure || filled == 0)
        {
            failure_ = failure;
            ended_ = true;
        }
        changed_.notify_all();
        if (ended_)
        {
            return;
        }
    }
}

std::size_t CReadAheadStream::Read(void* buffer, std::size_t count)
{
    if (closed_)
    {
        throw QVCore::CInvalidOperationException(QVCore::LoadMessage(QVCore::IDS_HANDLE_INVALID),
                                                 QV_SITE(u"QVDeployment::CReadAheadStream::Read"));
    }
    if (buffer == nullptr && count != 0)
    {
        throw QVCore::CArgumentNullException(u"buffer", std::nullopt,
                                             QV_SITE(u"QVDeployment::CReadAheadStream::Read"));
    }
    std::unique_lock guard(lock_);
    // Blocks until there is data or the stream has ended. Queued pieces are drained before
    // failure_ is raised, so a failure surfaces only after every byte read before it.
    changed_.wait(guard, [this] { return !pieces_.empty() || ended_; });
    if (pieces_.empty())
    {
        if (failure_)
        {
            std::rethrow_exception(failure_);
        }
        return 0;
    }
    std::vector<std::uint8_t>& front = pieces_.front();
    // Returns at most the rest of the front piece and never spans pieces. For example, a count of
    // 100 000 with 65 536 bytes left in front returns 65 536.
    const std::size_t taken = std::min(count, front.size() - offsetInFront_);
    std::memcpy(buffer, front.data() + offsetInFront_, taken);
    offsetInFront_ += taken;
    if (offsetInFront_ == front.size())
    {
        pieces_.pop_front();
        offsetInFront_ = 0;
        // Freeing a slot wakes a producer that is waiting on a full queue.
        changed_.notify_all();
    }
    position_ += taken;
    return taken;
}

void CReadAheadStream::Close()
{
    {
        std::lock_guard guard(lock_);
        // stopping_ wakes the producer from its full-queue wait, and closed_ makes later Reads
        // throw.
        stopping_ = true;
        closed_ = true;
        changed_.notify_all();
    }
    if (producer_.joinable())
    {
        // Join before the reset, because the producer uses source_ until it returns. When Close
        // runs a second time (explicitly, then from the destructor), the thread is no longer
        // joinable and the join is skipped.
        producer_.join();
    }
    source_.reset();
}

std::uint64_t CReadAheadStream::GetLength() const
{
    ThrowNotSupported(u"QVDeployment::CReadAheadStream::GetLength");
}

std::uint64_t CReadAheadStream::Seek(std::int64_t, std::uint32_t)
{
    ThrowNotSupported(u"QVDeployment::CReadAheadStream::Seek");
}

void CReadAheadStream::Write(const void*, std::size_t)
{
    ThrowNotSupported(u"QVDeployment::CReadAheadStream::Write");
}

} // namespace QVDeployment
