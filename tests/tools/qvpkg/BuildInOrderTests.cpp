// The threads of a batch build: outcomes handed on in item order, items built one at a time until
// one is built, a stop that lets the begun items end, and failures kept with their item.
#include "BuildInOrder.h"
#include "CPackagerSession.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{

using qvpkg::CBuildOutcome;
using qvpkg::CBuildWork;

// Builds that take a while, finish out of order and note how many run at once.
struct CFakeBuilds
{
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
    std::atomic<std::size_t> begun{0};
    std::vector<std::size_t> ended;
    std::vector<std::size_t> inOrder;
    std::vector<CBuildOutcome> outcomes;

    CBuildWork Work(std::size_t count, unsigned jobs)
    {
        CBuildWork work;
        work.count = count;
        work.jobs = jobs;
        work.makePackager = []
        {
            return qvpkg::CreatePackager();
        };
        work.build = [this, count](IPackager4&, std::size_t item)
        {
            ++begun;
            const int now = ++running;
            for (int most = mostAtOnce; now > most && !mostAtOnce.compare_exchange_weak(most, now);)
            {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>((count - item) % 5)));
            --running;
            if (item == 0)
            {
                throw std::runtime_error("item 0 throws");
            }
            CBuildOutcome outcome;
            outcome.size = item;
            if (item == 1 || item == 7)
            {
                outcome.error = qvpkg::CErrorReport{};
                outcome.error->message = "item " + std::to_string(item) + " refused";
            }
            return outcome;
        };
        work.stopped = []
        {
            return false;
        };
        work.ended = [this](const CBuildOutcome& outcome)
        {
            ended.push_back(outcome.size);
        };
        work.inOrder = [this](std::size_t item, const CBuildOutcome& outcome)
        {
            inOrder.push_back(item);
            outcomes.push_back(outcome);
        };
        return work;
    }
};

TEST(BuildInOrderTests, HandsOutcomesOnInItemOrderWhateverOrderTheyEndIn)
{
    for (const unsigned jobs : {1u, 2u, 4u, 64u})
    {
        CFakeBuilds builds;
        const auto first = qvpkg::CreatePackager();
        const auto unmade = qvpkg::BuildInOrder(*first.Get(), builds.Work(40, jobs));
        EXPECT_TRUE(unmade.empty());
        ASSERT_EQ(builds.inOrder.size(), 40u) << jobs;
        EXPECT_EQ(builds.ended.size(), 40u) << jobs;
        EXPECT_LE(builds.mostAtOnce, static_cast<int>(jobs));
        for (std::size_t i = 0; i < 40; ++i)
        {
            EXPECT_EQ(builds.inOrder[i], i) << jobs;
            // What the build threw is its own item's failure; refusals stay with their item.
            EXPECT_EQ(builds.outcomes[i].error.has_value(), i == 0 || i == 1 || i == 7) << i;
            if (i == 0)
            {
                EXPECT_EQ(builds.outcomes[i].error->message, "item 0 throws");
            }
            else
            {
                EXPECT_EQ(builds.outcomes[i].size, i);
            }
        }
    }
}

// Until one item is built (items 0 and 1 fail), no second build runs beside it.
TEST(BuildInOrderTests, BuildsOneAtATimeUntilOneIsBuilt)
{
    CFakeBuilds builds;
    auto work = builds.Work(3, 4);
    const auto first = qvpkg::CreatePackager();
    qvpkg::BuildInOrder(*first.Get(), work);
    EXPECT_EQ(builds.mostAtOnce, 1);
    EXPECT_EQ(builds.inOrder, (std::vector<std::size_t>{0, 1, 2}));
}

// A stop begins no other item; those begun end and are handed on, with no gap.
TEST(BuildInOrderTests, AStopBeginsNoOtherItemAndEndsTheBegunOnes)
{
    for (const unsigned jobs : {1u, 3u})
    {
        CFakeBuilds builds;
        auto work = builds.Work(200, jobs);
        std::atomic<bool> stop{false};
        const auto build = work.build;
        work.build = [&](IPackager4& packager, std::size_t item)
        {
            if (item == 20)
            {
                stop = true;
            }
            return build(packager, item);
        };
        work.stopped = [&]
        {
            return stop.load();
        };
        const auto first = qvpkg::CreatePackager();
        qvpkg::BuildInOrder(*first.Get(), work);
        EXPECT_GE(builds.inOrder.size(), 21u) << jobs;
        EXPECT_LE(builds.inOrder.size(), 20u + jobs) << jobs;
        EXPECT_EQ(builds.inOrder.size(), builds.begun) << jobs;
        for (std::size_t i = 0; i < builds.inOrder.size(); ++i)
        {
            EXPECT_EQ(builds.inOrder[i], i) << jobs;
        }
    }
}

// A thread that cannot make its packager builds nothing; the others build every item.
TEST(BuildInOrderTests, AThreadWithoutAPackagerLeavesItsShareToTheOthers)
{
    CFakeBuilds builds;
    auto work = builds.Work(30, 3);
    work.makePackager = []() -> QVPackager::TPackagerPtr<IPackager4>
    {
        throw std::runtime_error("the catalog is gone");
    };
    const auto first = qvpkg::CreatePackager();
    const auto unmade = qvpkg::BuildInOrder(*first.Get(), work);
    ASSERT_EQ(unmade.size(), 2u);
    EXPECT_EQ(unmade[0].message, "the catalog is gone");
    EXPECT_EQ(builds.inOrder.size(), 30u);
}

} // namespace
