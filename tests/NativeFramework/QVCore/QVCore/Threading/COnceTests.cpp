#include "QVCore/Threading/COnce.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{

using QVCore::Threading::COnce;

// A run that raised leaves the work undone: each later call runs it again, with the exception
// reaching each caller, until one run completes; after that nothing runs.
TEST(COnce, ARunThatRaisedIsRunAgainByTheNextCall)
{
    COnce once;
    int runs = 0;
    const auto failing = [&]
    {
        ++runs;
        throw std::runtime_error("broken");
    };
    EXPECT_THROW(once.Call(failing), std::runtime_error);
    EXPECT_THROW(once.Call(failing), std::runtime_error);
    once.Call([&] { ++runs; });
    EXPECT_EQ(3, runs);
    once.Call([&] { ++runs; });
    EXPECT_NO_THROW(once.Call(failing));
    EXPECT_EQ(3, runs);
}

// Callers at once: exactly one run completes and every caller returns after it.
TEST(COnce, OneOfManyCallersRunsTheWork)
{
    COnce once;
    std::atomic<int> runs{0};
    std::atomic<int> returned{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < 8; ++i)
    {
        callers.emplace_back(
            [&]
            {
                once.Call([&] { ++runs; });
                ++returned;
            });
    }
    for (auto& caller : callers)
    {
        caller.join();
    }
    EXPECT_EQ(1, runs.load());
    EXPECT_EQ(8, returned.load());
}

} // namespace
