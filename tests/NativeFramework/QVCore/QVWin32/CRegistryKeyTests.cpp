/*
 * Tests CRegistryKey against a registry kept in folders: QV_REGISTRY_ROOT names a directory whose
 * subfolders are keys and whose files are values, the file name giving the value name and an
 * extension giving its type, with an empty name for the default value. RegistryFixture builds
 * SOFTWARE\Vendor\QVPackager under a temporary root and restores the variable when a test ends.
 * The tests cover case-insensitive lookup, string and expandable values, failures for other types
 * and bad text, null names, transactions, copies, closed keys and a missing root.
 */
#include "QVCore/CArgumentException.h"
#include "QVCore/CExceptions.h"
#include "QVWin32/CRegistryKey.h"
#include "QVWin32/CWin32Exception.h"
#include "support/Raised.h"
#include "support/ScopedEnvironment.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using QVWin32::CRegistryKey;
using QVWin32::CWin32Exception;

namespace
{

// A registry folder holding SOFTWARE\Vendor\QVPackager with a few values.
class RegistryFixture : public ::testing::Test
{
protected:
    // dir_ is declared before root_, so it is constructed first and its path is ready when root_
    // sets QV_REGISTRY_ROOT.
    RegistryFixture() : root_("QV_REGISTRY_ROOT", dir_.Path().string())
    {
        const auto key = dir_.Path() / "SOFTWARE" / "Vendor" / "QVPackager";
        std::filesystem::create_directories(key);
        // The stored text is 16 bytes, ending in a NUL that the reader drops, as StringValues
        // expects "/opt/qv/core.so".
        Write(key / "DeployerCorePath.sz", std::string("/opt/qv/core.so\0", 16));
        Write(key / "LogDir.expand_sz", "%QV_TEST_REG_HOME%/logs");
        Write(key / "Unset.expand_sz", "%QV_TEST_REG_UNSET%");
        Write(key / "Blob.bin", "\x01\x02");
        Write(key / "Count.dword", "7");
        // The lone byte 0xE9 is not valid UTF-8, so reading this value fails.
        Write(key / "Latin1.sz", "caf\xE9");
        Write(key / "Empty.sz", "");
        // A file named only by its extension is the key's default value.
        Write(key / ".sz", "default");
    }

    static void Write(const std::filesystem::path& path, const std::string& content)
    {
        std::ofstream(path, std::ios::binary) << content;
    }

    CRegistryKey Key() const
    {
        // Mixed case and backslashes still resolve the folders; the optional is dereferenced on
        // the assumption that the fixture key exists.
        return *CRegistryKey::LocalMachine().OpenSubKey(u"software\\VENDOR\\QvPackager");
    }

    QVTest::CTempDir dir_;
    QVTest::CScopedEnvironment root_;
};

TEST_F(RegistryFixture, KeysMatchWithoutRegardToCase)
{
    // The view flag given to the root is carried by every subkey opened from it, as the check
    // inside the loop shows.
    const CRegistryKey root = CRegistryKey::LocalMachine(QVWin32::KEY_WOW64_64KEY);
    struct SCase
    {
        const char16_t* name;
        bool exists;
    };
    // A trailing backslash is accepted, a value file is not a key, and a path with .. cannot climb
    // out of the root.
    for (const SCase& c : {SCase{u"SOFTWARE", true}, SCase{u"software\\vendor", true},
                           SCase{u"Software\\Vendor\\QVPACKAGER\\", true}, SCase{u"SOFTWARE\\Other", false},
                           SCase{u"SOFTWARE\\Vendor\\QVPackager\\DeployerCorePath.sz", false},
                           SCase{u"SOFTWARE\\..\\..", false}})
    {
        SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
        EXPECT_EQ(c.exists, root.SubKeyExists(c.name));
        const auto key = root.OpenSubKey(c.name);
        EXPECT_EQ(c.exists, key.has_value());
        if (key)
        {
            EXPECT_EQ(QVWin32::KEY_WOW64_64KEY, key->GetViewFlags());
        }
    }
}

TEST_F(RegistryFixture, StringValues)
{
    // LogDir refers to QV_TEST_REG_HOME, so its expansion gives /home/qv/logs.
    QVTest::CScopedEnvironment home("QV_TEST_REG_HOME", "/home/qv");
    const CRegistryKey key = Key();
    struct SCase
    {
        const char16_t* name;
        const char16_t* expected;
    };
    for (const SCase& c : {SCase{u"DeployerCorePath", u"/opt/qv/core.so"},
                           SCase{u"deployercorepath", u"/opt/qv/core.so"}, SCase{u"LogDir", u"/home/qv/logs"},
                           SCase{u"Empty", u""}, SCase{u"Missing", u""}, SCase{u"", u"default"}})
    {
        // A missing value reads as empty, the same as an empty one, and an empty name reads the
        // default value.
        EXPECT_EQ(std::u16string(c.expected), key.GetValueString(c.name));
    }
    EXPECT_EQ(u"default", key.GetValueString(nullptr));
}

TEST_F(RegistryFixture, ValueFailures)
{
    const CRegistryKey key = Key();
    // Binary and dword values are not strings, so reading them as text raises code 13.
    for (const char16_t* name : {u"Blob", u"Count"})
    {
        auto raised = QVTest::Raised<CWin32Exception>([&] { key.GetValueString(name); });
        ASSERT_TRUE(raised);
        EXPECT_EQ(13u, raised->GetCode());
    }
    auto latin1 = QVTest::Raised<CWin32Exception>([&] { key.GetValueString(u"Latin1"); });
    ASSERT_TRUE(latin1);
    EXPECT_EQ(13u, latin1->GetCode());
    // The message of a failed read is the value's name.
    EXPECT_EQ(u"Latin1", latin1->GetRawMessage());

    // With the variable removed, expansion fails with CArgumentException naming the parameter
    // toExpand.
    QVTest::CScopedEnvironment unset("QV_TEST_REG_UNSET", std::nullopt);
    auto expansion = QVTest::Raised<QVCore::CArgumentException>([&] { key.GetValueString(u"Unset"); });
    ASSERT_TRUE(expansion);
    EXPECT_EQ(u"toExpand", expansion->GetParamName());
}

TEST_F(RegistryFixture, ClosedKeysNullNamesAndTransactions)
{
    CRegistryKey key = Key();
    EXPECT_TRUE(QVTest::Raised<QVCore::CArgumentNullException>([&] { key.OpenSubKey(nullptr); }));
    EXPECT_TRUE(QVTest::Raised<QVCore::CArgumentNullException>([&] { key.SubKeyExists(nullptr); }));

    CRegistryKey transacted = CRegistryKey::LocalMachine();
    // Setting a transaction makes later opens fail with code 1.
    transacted.SetTransaction(&transacted);
    auto raised = QVTest::Raised<CWin32Exception>([&] { transacted.OpenSubKey(u"SOFTWARE"); });
    ASSERT_TRUE(raised);
    EXPECT_EQ(1u, raised->GetCode());

    // A copy shares the key; closing one leaves the other open.
    const CRegistryKey copy = key;
    key.Close();
    EXPECT_EQ(u"/opt/qv/core.so", copy.GetValueString(u"DeployerCorePath"));
    // The unary plus turns each captureless lambda into a plain function pointer, so all three
    // share one type in the list.
    for (auto call : {+[](const CRegistryKey& k) { k.OpenSubKey(u"x"); },
                      +[](const CRegistryKey& k) { k.SubKeyExists(u"x"); },
                      +[](const CRegistryKey& k)
                      {
                          k.GetValueString(u"x");
                      }})
    {
        auto closed = QVTest::Raised<QVCore::CInvalidOperationException>([&] { call(key); });
        ASSERT_TRUE(closed);
        // Each call on the closed key raises CInvalidOperationException with this message.
        EXPECT_EQ(u"The handle is invalid", closed->GetRawMessage());
    }
}

// A root folder that does not exist gives no keys and empty values rather than errors.
TEST(CRegistryKey, MissingRootHasNoKeys)
{
    QVTest::CTempDir dir;
    QVTest::CScopedEnvironment root("QV_REGISTRY_ROOT", (dir.Path() / "absent").string());
    EXPECT_FALSE(CRegistryKey::LocalMachine().SubKeyExists(u"SOFTWARE"));
    EXPECT_EQ(u"", CRegistryKey::LocalMachine().GetValueString(u"Anything"));
}

} // namespace
