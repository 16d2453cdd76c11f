/*
 * Runs the push parser on a worker thread, a few pieces of input ahead of the reader. Run fills
 * one batch at a time through Fill and queues it in ready_. Next hands the reader the front batch
 * and returns the one it held to spare_ for reuse. lock_ guards ready_, spare_ and stopping_, and
 * changed_ wakes either side. Once a batch carries an end the worker stops, so no batch follows
 * it.
 */
#include "QVXml/XmlParseAhead.h"

namespace QVXml::LibXml
{

namespace
{
// Batches held at once: enough to ride out an uneven piece, few enough to keep memory bounded
// (each holds the nodes of one piece of input).
constexpr std::size_t kBatchesAhead = 4;
} // namespace

CParseAhead::CParseAhead(CPushParser& parser, CStreamInput& input, std::vector<char>& buffer)
    : parser_(parser), input_(input), buffer_(buffer)
{
    // The thread is started last, once every reference it uses is bound.
    thread_ = std::thread([this] { Run(); });
}

CParseAhead::~CParseAhead()
{
    {
        std::lock_guard guard(lock_);
        // Set under the lock so the worker's wait sees it. A worker inside Fill first finishes
        // that piece, and join waits for it.
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

const CParseAhead::SBatch& CParseAhead::Next()
{
    std::unique_lock guard(lock_);
    // The batch served last goes back for reuse, so the reference returned by the previous call is
    // no longer valid.
    spare_.push_back(std::move(current_));
    changed_.notify_all();
    changed_.wait(guard, [this] { return !ready_.empty(); });
    current_ = std::move(ready_.front());
    ready_.pop_front();
    changed_.notify_all();
    return current_;
}

void CParseAhead::Run()
{
    // libxml2's generic error handler is per thread, so it is silenced on the thread that parses.
    CQuietGenericErrors quiet;
    for (;;)
    {
        SBatch batch;
        {
            std::lock_guard guard(lock_);
            if (!spare_.empty())
            {
                batch = std::move(spare_.back());
                spare_.pop_back();
            }
        }
        // Filled outside the lock, so the reader can take ready batches in the meantime.
        Fill(batch);
        std::unique_lock guard(lock_);
        changed_.wait(guard, [this] { return stopping_ || ready_.size() < kBatchesAhead; });
        if (stopping_)
        {
            return;
        }
        const bool last = batch.end != EEnd::None;
        ready_.push_back(std::move(batch));
        changed_.notify_all();
        if (last)
        {
            return;
        }
    }
}

void CParseAhead::Fill(SBatch& batch)
{
    batch.end = EEnd::None;
    batch.failure = nullptr;
    batch.cutShort = false;
    try
    {
        do
        {
            // A result of -1 means the stream failed; RethrowIfFailed throws its exception into
            // the catch below.
            const int count = CStreamInput::Read(&input_, buffer_.data(), static_cast<int>(buffer_.size()));
            if (count < 0)
            {
                input_.RethrowIfFailed();
            }
            // A count of zero or less is pushed as the final, empty piece.
            parser_.Push(std::span<const char>(buffer_.data(), static_cast<std::size_t>(std::max(count, 0))),
                         count <= 0);
        } while (parser_.Ready() == 0 && !parser_.Finished() && !parser_.ErrorReached(0));
        parser_.TakeReady(batch);
        if (parser_.ErrorReached(0))
        {
            batch.end = EEnd::Refused;
            batch.cutShort = input_.EndsCutShort(parser_.BytesConsumed());
        }
        else if (parser_.Finished())
        {
            batch.end = EEnd::Finished;
        }
    }
    catch (...)
    {
        // Nodes taken before the failure were handed on already; the reader raises it once it
        // has served them.
        batch.nodes.clear();
        batch.end = EEnd::Failed;
        batch.failure = std::current_exception();
    }
}

} // namespace QVXml::LibXml
