/*
 * Tests the POSIX side of the Win32 helpers. COSVersion reads the kernel release and the locale,
 * and CComInitGuard balances per-thread apartment initialisation. The user SID is built from the
 * effective user id and looked up through the password database and the host name. ParseRelease
 * and LanguageIdFromLocale are checked against fixed tables first, then against the running system
 * and environment.
 */
#include "QVCore/CEnvironment.h"
#include "QVWin32/CComInitGuard.h"
#include "QVWin32/COSVersion.h"
#include "QVWin32/CWin32Exception.h"
#include "QVWin32/ComApartment.h"
#include "support/Raised.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <thread>

using QVWin32::COSVersion;

namespace
{

// Widens each char to one char16_t, which keeps ASCII text such as the numbers and names compared
// here intact.
std::u16string U16(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

TEST(COSVersion, ReleaseNumbers)
{
    struct SCase
    {
        const char* release;
        std::uint32_t major, minor, build;
    };
    // Up to three dot-separated numbers are read, each ending at its first non-digit. Missing
    // parts are 0, a fourth part is ignored, and a non-numeric start gives 0.0.0, as "x.1" does.
    for (const SCase& c :
         {SCase{"6.1.0-18-amd64", 6, 1, 0}, SCase{"5.15.167.4-microsoft-standard-WSL2", 5, 15, 167},
          SCase{"4.19", 4, 19, 0}, SCase{"6", 6, 0, 0}, SCase{"", 0, 0, 0}, SCase{"x.1", 0, 0, 0}})
    {
        // The outputs start at 99, so every case, the empty release included, shows that all three
        // are written.
        std::uint32_t major = 99, minor = 99, build = 99;
        COSVersion::ParseRelease(c.release, major, minor, build);
        EXPECT_EQ(c.major, major) << c.release;
        EXPECT_EQ(c.minor, minor) << c.release;
        EXPECT_EQ(c.build, build) << c.release;
    }

    utsname system{};
    ASSERT_EQ(0, uname(&system));
    std::uint32_t major = 0, minor = 0, build = 0;
    COSVersion::ParseRelease(system.release, major, minor, build);
    // The running version must agree with parsing uname's release directly. IsAtLeast must hold
    // for that version and fail one major version higher.
    const COSVersion running;
    EXPECT_EQ(major, running.GetMajorVersion());
    EXPECT_EQ(minor, running.GetMinorVersion());
    EXPECT_EQ(2u, running.GetPlatformId());
    EXPECT_TRUE(running.IsAtLeast(major, minor));
    EXPECT_FALSE(running.IsAtLeast(major + 1, 0));
}

TEST(COSVersion, LanguageFromLocale)
{
    struct SCase
    {
        const char* locale;
        std::uint16_t id;
    };
    // Unknown locales, C, POSIX and the empty string all give 0x0409. de_LU gives the same id as
    // de_DE, and a bare language such as pt is accepted.
    for (const SCase& c :
         {SCase{"de_DE.UTF-8", 0x0407}, SCase{"de_AT.UTF-8@euro", 0x0C07}, SCase{"fr_CA", 0x0C0C},
          SCase{"ja_JP.eucJP", 0x0411}, SCase{"de_LU.UTF-8", 0x0407}, SCase{"pt", 0x0416},
          SCase{"C.UTF-8", 0x0409}, SCase{"POSIX", 0x0409}, SCase{"xx_YY", 0x0409}, SCase{"", 0x0409}})
    {
        EXPECT_EQ(c.id, COSVersion::LanguageIdFromLocale(c.locale)) << c.locale;
    }
    // LC_ALL wins over LANG; an empty LC_ALL does not count.
    QVTest::CScopedEnvironment lang("LANG", "fr_FR.UTF-8");
    {
        QVTest::CScopedEnvironment all("LC_ALL", "ko_KR.UTF-8");
        EXPECT_EQ(0x0412, COSVersion().GetSystemDefaultLanguageId());
    }
    // The inner LC_ALL has been restored by now; with LC_ALL set to empty, the language comes from
    // LANG's fr_FR.
    QVTest::CScopedEnvironment all("LC_ALL", "");
    EXPECT_EQ(0x040C, COSVersion().GetSystemDefaultLanguageId());
}

TEST(CComInitGuard, UninitialisesOnlyWhatItInitialised)
{
    // Each case runs on a fresh thread, whose apartment state starts empty.
    std::thread(
        []
        {
            {
                QVWin32::CComInitGuard outer;
                // Both guards report that they will uninitialise, so every successful
                // initialisation on the thread, the nested one included, is matched by its own
                // guard.
                EXPECT_TRUE(outer.WillUninitialize());
                QVWin32::CComInitGuard inner;
                EXPECT_TRUE(inner.WillUninitialize());
            }
            // Both guards undid their own initialisation, so the thread can enter the other model.
            EXPECT_EQ(0u, QVWin32::CoInitializeEx(nullptr, QVWin32::COINIT_APARTMENTTHREADED));
            {
                QVWin32::CComInitGuard guard;
                // Once the thread has entered the single-threaded model itself, a guard has no
                // initialisation of its own to undo.
                EXPECT_FALSE(guard.WillUninitialize());
            }
            // Still in the single-threaded model the thread chose.
            EXPECT_EQ(QVWin32::S_FALSE_, QVWin32::CoInitializeEx(nullptr, QVWin32::COINIT_APARTMENTTHREADED));
            // The two CoUninitialize calls balance the two successful CoInitializeEx calls, the
            // one returning 0 and the one returning S_FALSE_.
            QVWin32::CoUninitialize();
            QVWin32::CoUninitialize();
        })
        .join();
}

TEST(CEnvironment, UserSidAndAccount)
{
    const QVWin32::CSid sid = QVCore::CEnvironment::GetUserSid();
    EXPECT_EQ(u"S-1-22-1-" + U16(std::to_string(geteuid())), sid.ToString());
    const std::uint8_t expectedHead[] = {1, 2, 0, 0, 0, 0, 0, 22, 1, 0, 0, 0};
    // Only the first twelve bytes of the binary form are compared, against a fixed head.
    EXPECT_TRUE(std::equal(std::begin(expectedHead), std::end(expectedHead), sid.GetBytes().begin()));

    std::u16string name, domain;
    // The account name comes from the password entry of the effective user and the domain from the
    // host name.
    sid.LookupAccount(name, domain);
    char host[HOST_NAME_MAX + 1] = {};
    // One byte is held back so that the name stays NUL-terminated even if gethostname fills the
    // buffer.
    ASSERT_EQ(0, gethostname(host, sizeof host - 1));
    EXPECT_EQ(U16(getpwuid(geteuid())->pw_name), name);
    EXPECT_EQ(U16(host), domain);

    // A user id without an account entry.
    const QVWin32::CSid nobody = QVWin32::CSid::FromUnixUser(0x7FFFFFF0u);
    // Raised runs the call and hands back the exception of that type it threw, if any, so that its
    // code can be checked.
    auto raised = QVTest::Raised<QVWin32::CWin32Exception>([&] { nobody.LookupAccount(name, domain); });
    ASSERT_TRUE(raised);
    EXPECT_EQ(1332u, raised->GetCode());
}

} // namespace
