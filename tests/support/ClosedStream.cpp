/*
 * Calls each operation in turn and checks that it throws the invalid-handle exception, tagging
 * every failure with the operation's index.
 */
#include "support/ClosedStream.h"

#include "QVCore/CExceptions.h"

#include <gtest/gtest.h>

namespace QVTest
{

void ExpectEachRaisesHandleInvalid(const std::vector<std::function<void()>>& operations)
{
    for (std::size_t i = 0; i < operations.size(); ++i)
    {
        try
        {
            // An exception of any other type leaves the loop, so the remaining operations go
            // unchecked.
            operations[i]();
            ADD_FAILURE() << "operation " << i << " of a closed stream answered";
        }
        catch (const QVCore::CInvalidOperationException& e)
        {
            EXPECT_EQ(u"The handle is invalid", e.GetMessage()) << "operation " << i;
        }
    }
}

} // namespace QVTest
