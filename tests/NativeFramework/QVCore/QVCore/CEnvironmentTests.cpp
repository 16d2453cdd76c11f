#include "QVCore/CArgumentException.h"
#include "QVCore/CEnvironment.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

using QVCore::CEnvironment;

namespace
{

TEST(CEnvironment, ExpandsReferencesAndKeepsOtherText)
{
    setenv("QV_TEST_DIR", "/opt/qv", 1);
    setenv("QV_TEST_E", "\xC3\xA9", 1);
    struct SCase
    {
        const char16_t* text;
        const char16_t* expected;
    };
    const SCase cases[] = {
        {u"", u""},
        {u"plain", u"plain"},
        {u"%QV_TEST_DIR%/bin", u"/opt/qv/bin"},
        {u"%QV_TEST_DIR%%QV_TEST_E%", u"/opt/qv\u00e9"},
        {u"100%", u"100%"},
        {u"%%QV_TEST_DIR%", u"%/opt/qv"},
        {u"a % b", u"a % b"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(std::u16string(c.expected), CEnvironment::ExpandEnvironmentVariables(c.text));
    }
    unsetenv("QV_TEST_DIR");
    unsetenv("QV_TEST_E");
}

TEST(CEnvironment, UnsetVariableIsNamedInTheError)
{
    unsetenv("QV_TEST_UNSET");
    setenv("QV_TEST_A", "B=x", 1);
    for (const char16_t* name : {u"QV_TEST_UNSET", u"QV_TEST_A=B"})
    {
        try
        {
            CEnvironment::ExpandEnvironmentVariables((u"x %" + std::u16string(name) + u"% y").c_str());
            ADD_FAILURE() << "unset variable expanded";
        }
        catch (const QVCore::CArgumentException& e)
        {
            EXPECT_EQ(u"toExpand", e.GetParamName());
            EXPECT_EQ(u"A string to expand has a reference to non-existent environment variable '" +
                          std::u16string(name) + u"'",
                      e.GetRawMessage());
        }
    }
    unsetenv("QV_TEST_A");
    EXPECT_THROW(CEnvironment::ExpandEnvironmentVariables(nullptr), QVCore::CArgumentNullException);
}

TEST(CEnvironment, CurrentDirectoryIsTheProcessOne)
{
    char buffer[4096];
    ASSERT_NE(nullptr, getcwd(buffer, sizeof(buffer)));
    const std::string expected(buffer);
    EXPECT_EQ(std::u16string(expected.begin(), expected.end()), CEnvironment::GetCurrentDirectoryW());
}

} // namespace
