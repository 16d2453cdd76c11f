/*
 * Runs a numbered set of package builds across threads while reporting results in item order.
 * CInOrder hands out item numbers from an atomic counter, records each outcome under one mutex and
 * releases the finished prefix to inOrder. BuildInOrder first builds serially on the calling
 * thread until one item succeeds, then starts helper threads that share the same counter.
 */
#include "BuildInOrder.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace qvpkg
{

namespace
{
class CInOrder
{
public:
    explicit CInOrder(const CBuildWork& work) : work_(work), outcomes_(work.count) {}

    // Builds `item`; true when it was built.
    bool Build(IPackager4& packager, std::size_t item)
    {
        CBuildOutcome outcome;
        try
        {
            outcome = work_.build(packager, item);
        }
        catch (...)
        {
            outcome.error = CErrorReport::From(std::current_exception());
        }
        const bool built = !outcome.error;
        const std::lock_guard guard(lock_);
        work_.ended(outcome);
        outcomes_[item] = std::move(outcome);
        // Flushes the run of finished items from reported_ onward. Example: items 0, 1, 2; if 1
        // ends first it waits in its slot, and when 0 ends inOrder sees 0 then 1 and reported_
        // becomes 2. Each slot is emptied once reported.
        for (; reported_ < outcomes_.size() && outcomes_[reported_]; ++reported_)
        {
            work_.inOrder(reported_, *outcomes_[reported_]);
            outcomes_[reported_].reset();
        }
        return built;
    }
    // The next item to begin; nullopt when all have begun or a stop was asked.
    std::optional<std::size_t> Next()
    {
        if (work_.stopped())
        {
            return std::nullopt;
        }
        // The counter may pass count when several threads ask at the end; those numbers are simply
        // refused.
        const std::size_t item = next_++;
        return item < work_.count ? std::optional(item) : std::nullopt;
    }
    std::size_t Left() const
    {
        const std::size_t next = next_;
        return next < work_.count ? work_.count - next : 0;
    }
    void BuildWhileLeft(IPackager4& packager)
    {
        while (const auto item = Next())
        {
            Build(packager, *item);
        }
    }
    void NoPackager(CErrorReport error)
    {
        const std::lock_guard guard(lock_);
        unmade_.push_back(std::move(error));
    }
    std::vector<CErrorReport> Unmade() { return std::move(unmade_); }

private:
    const CBuildWork& work_;
    std::mutex lock_;
    std::vector<std::optional<CBuildOutcome>> outcomes_;
    std::size_t reported_ = 0;
    std::atomic<std::size_t> next_{0};
    std::vector<CErrorReport> unmade_;
};
} // namespace

std::vector<CErrorReport> BuildInOrder(IPackager4& first, const CBuildWork& work)
{
    CInOrder order(work);
    while (const auto item = order.Next())
    {
        // Failed items do not end this loop: it goes on one item at a time until one builds or
        // none are left.
        if (order.Build(first, *item))
        {
            break;
        }
    }
    // No thread, and no packager, for an item that is not there.
    const std::size_t threads =
        work.stopped() ? 0 : std::min<std::size_t>(std::max(work.jobs, 1u), order.Left());
    {
        // Helpers start at 1 because the calling thread is itself one of the threads. jthread
        // joins at the end of this block, so Unmade is read only after every thread has finished.
        std::vector<std::jthread> helpers;
        for (std::size_t i = 1; i < threads; ++i)
        {
            helpers.emplace_back(
                [&order, &work]
                {
                    try
                    {
                        auto packager = work.makePackager();
                        order.BuildWhileLeft(*packager.Get());
                    }
                    catch (...)
                    {
                        order.NoPackager(CErrorReport::From(std::current_exception()));
                    }
                });
        }
        order.BuildWhileLeft(first);
    }
    return order.Unmade();
}

} // namespace qvpkg
