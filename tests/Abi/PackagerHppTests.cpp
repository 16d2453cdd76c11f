/*
 * Tests the QVPackager helpers: UTF-8/UTF-16 conversion with U+FFFD replacement, GUID text parsing
 * and formatting, the reference-counting pointer and its As query, and ThrowIfFailed.
 * ThrowIfFailed turns a failing HRESULT into a CHResultError. Its what() names the call and the
 * code, and its Detail() carries the object's last error message. The real packager comes from
 * CreatePackager. CFakeErrorInfo sets the query and message results by hand, so each way of
 * failing to fetch that message can be forced.
 */
#include "QVPackager.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace
{

using namespace QVPackager;

TEST(PackagerHpp, Utf8AndUtf16RoundTripAndReplaceIllFormedInput)
{
    // One character of each UTF-8 length: 1, 2 and 3 bytes, plus a supplementary character that
    // takes 4 bytes in UTF-8 and a surrogate pair in UTF-16, so the round trip covers pairing as
    // well.
    const std::u16string text = u"a\u00e9\u20ac\U0001F600z";
    EXPECT_EQ(ToUtf8(text), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z");
    EXPECT_EQ(ToUtf16(ToUtf8(text)), text);

    struct Case
    {
        std::string utf8;
        std::u16string expected;
    };
    // Each rejected byte becomes its own U+FFFD. The overlong pair gives two, the encoded
    // surrogate three and the out-of-range lead four, while the lone truncated lead gives one.
    const Case cases[] = {
        {"\xC3", u"\uFFFD"},                               // truncated sequence
        {"\x80x", u"\uFFFDx"},                             // stray continuation byte
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                     // overlong form of "/"
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},           // encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // beyond U+10FFFF
    };
    for (const auto& c : cases)
    {
        // Printing the size rather than the bytes labels a failing case without writing invalid
        // UTF-8 into the test output.
        EXPECT_EQ(ToUtf16(c.utf8), c.expected) << c.utf8.size() << " bytes";
    }
    // A lone high surrogate becomes EF BF BD, the UTF-8 form of U+FFFD, and the following x still
    // comes through.
    EXPECT_EQ(ToUtf8(std::u16string(1, u'\xD800') + u"x"), "\xEF\xBF\xBDx");
}

TEST(PackagerHpp, GuidTextRoundTripsAndRejectsMalformedText)
{
    // Braces and lower-case hex are accepted on input, while output is upper case without braces.
    auto guid = ParseGuid("{698203e8-dec0-4fdf-b827-bde979a3e32e}");
    ASSERT_TRUE(guid);
    EXPECT_EQ(FormatGuid(*guid), "698203E8-DEC0-4FDF-B827-BDE979A3E32E");
    // The parsed bytes must equal the compiled interface id, so parsing fills the GUID fields in
    // the same in-memory layout.
    EXPECT_EQ(0, std::memcmp(&*guid, &IID_IPackager94, sizeof(GUID)));

    // Rejected in turn: empty text, one digit short, one digit too many, a wrong separator, a
    // non-hex digit and an unbalanced brace.
    for (const char* bad : {"", "698203E8-DEC0-4FDF-B827-BDE979A3E32",
                            "698203E8-DEC0-4FDF-B827-BDE979A3E32EE", "698203E8+DEC0-4FDF-B827-BDE979A3E32E",
                            "698203G8-DEC0-4FDF-B827-BDE979A3E32E", "{698203E8-DEC0-4FDF-B827-BDE979A3E32E"})
    {
        EXPECT_FALSE(ParseGuid(bad)) << bad;
    }
    PatchSpecifier patch{*guid, 1033, 0};
    // The text is the GUID, a comma and the region; the third field does not appear.
    EXPECT_EQ(FormatPatch(patch), "698203E8-DEC0-4FDF-B827-BDE979A3E32E,1033");
}

TEST(PackagerHpp, PointerHoldsExactlyOneReferenceAndQueriesOtherInterfaces)
{
    auto packager = CreatePackagerAs<IPackager4>(&CreatePackager);
    ASSERT_TRUE(packager);
    {
        auto copy = packager;
        auto older = packager.As<IPackager92>();
        // AddRef returns the new count: packager, copy and older hold three, and this call makes
        // four, which the Release below takes back.
        EXPECT_EQ(packager->AddRef(), 4u); // the original, the copy, the queried pointer and this one
        packager->Release();
    }
    // Leaving the scope released copy and older, so only packager holds a reference: 1 + this
    // AddRef = 2.
    EXPECT_EQ(packager->AddRef(), 2u);
    packager->Release();

    try
    {
        // When the factory fails, CreatePackagerAs throws rather than handing back an empty
        // pointer.
        CreatePackagerAs<IPackager4>(
            [](REFIID, void** ppv) -> HRESULT
            {
                *ppv = nullptr;
                return E_NOINTERFACE;
            });
        FAIL() << "no exception";
    }
    catch (const CHResultError& error)
    {
        EXPECT_EQ(error.Code(), E_NOINTERFACE);
        // The message is built from the label, the hex code and the system text for that code in
        // parentheses.
        EXPECT_STREQ(error.what(), "CreatePackager: 0x80004002 (No such interface supported)");
    }
    // A code with no known text is formatted as the bare hex with no parentheses.
    EXPECT_EQ(FormatHResult(static_cast<HRESULT>(0x80001234u)), "0x80001234");
}

// A stand-in for a packager object that answers for the error information as told.
class CFakeErrorInfo : public IPackagerErrorInfo
{
public:
    // These results are returned as set, so each test case decides whether the query or the
    // message fetch fails.
    HRESULT queryResult = S_OK;
    HRESULT messageResult = S_OK;
    std::u16string message;

    HRESULT QueryInterface(REFIID, void** ppv) override
    {
        *ppv = SUCCEEDED(queryResult) ? this : nullptr;
        return queryResult;
    }
    // The counts are fixed and nothing is freed, because the object lives on the test's stack.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    // This follows the size protocol. With "a reason" (8 units) and capacity 8, length becomes 9
    // and the buffer is reported as too small, so the caller must retry with room for the
    // terminator.
    HRESULT GetLastErrorMessage(char16_t* buffer, std::uint32_t capacity, std::uint32_t* length) override
    {
        *length = static_cast<std::uint32_t>(message.size());
        if (capacity <= message.size())
        {
            *length += 1;
            return QV_E_INSUFFICIENT_BUFFER;
        }
        message.copy(buffer, message.size());
        buffer[message.size()] = u'\0';
        return messageResult;
    }
};

TEST(PackagerHpp, ThrowIfFailedWithTheObjectCarriesItsMessageAsDetail)
{
    auto packager = CreatePackagerAs<IPackager4>(&CreatePackager);
    ASSERT_TRUE(packager);
    // S_FALSE counts as success, so no exception is thrown even with an object to ask.
    EXPECT_NO_THROW(ThrowIfFailed(S_FALSE, "nothing", packager));

    // A message longer than the first buffer the helper tries, with text beyond ASCII.
    const std::u16string catalog = u"/nonexistent/" + std::u16string(300, u'k') + u"\u00e9.zip";
    PatchSpecifier patch{{1, 0, 0, {}}, 1033, 0};
    InitializeParameters parameters{};
    parameters.CatalogPath = catalog.c_str();
    parameters.PatchesToLoadCount = 1;
    parameters.PatchesToLoad = &patch;
    struct Case
    {
        const char* what;
        std::function<HRESULT()> call;
        std::string detail;
    };
    const Case cases[] = {
        {"GetUnresolvedPatches", [&] { return packager->GetUnresolvedPatches(nullptr); },
         "'unresolvedPatches' is null."},
        {"Initialize", [&] { return packager->Initialize(&parameters); },
         "QVPackager::CPackager::Initialize invalid operation: Catalog file '" + ToUtf8(catalog) +
             "' not found."},
    };
    for (const auto& c : cases)
    {
        const HRESULT hr = c.call();
        // Both overloads, taking the smart pointer and the raw pointer, must build the same error.
        for (const bool raw : {false, true})
        {
            try
            {
                raw ? ThrowIfFailed(hr, c.what, packager.Get()) : ThrowIfFailed(hr, c.what, packager);
                ADD_FAILURE() << c.what << ": no exception";
            }
            catch (const CHResultError& error)
            {
                EXPECT_EQ(error.Code(), hr) << c.what;
                // The object's message is kept out of what() and is reachable only through
                // Detail().
                EXPECT_EQ(std::string(error.what()), std::string(c.what) + ": " + FormatHResult(hr));
                EXPECT_EQ(error.Detail(), c.detail) << c.what;
                // A copied error must keep its detail as well.
                const CHResultError copy = error;
                EXPECT_EQ(copy.Detail(), c.detail) << c.what;
            }
        }
    }

    // Whatever stops the helper from getting the message leaves the detail empty.
    CFakeErrorInfo fake;
    fake.message = u"a reason";
    struct Refusal
    {
        const char* what;
        HRESULT query;
        HRESULT message;
    };
    // The three refusals are: the query fails, the message call reports S_FALSE, and the message
    // call fails.
    for (const Refusal& refusal : {Refusal{"no such interface", E_NOINTERFACE, S_OK},
                                   Refusal{"no error", S_OK, S_FALSE}, Refusal{"failing", S_OK, E_FAIL}})
    {
        fake.queryResult = refusal.query;
        fake.messageResult = refusal.message;
        try
        {
            ThrowIfFailed(E_FAIL, "call", &fake);
            ADD_FAILURE() << refusal.what << ": no exception";
        }
        catch (const CHResultError& error)
        {
            EXPECT_EQ(error.Detail(), "") << refusal.what;
            EXPECT_STREQ(error.what(), "call: 0x80004005 (Unspecified error)");
        }
    }
    fake.queryResult = S_OK;
    fake.messageResult = S_OK;
    // With both calls succeeding, the message comes back converted to UTF-8.
    EXPECT_EQ(LastErrorMessage(&fake), "a reason");
    // A null object yields an empty message rather than a call through it.
    EXPECT_EQ(LastErrorMessage(static_cast<IPackager4*>(nullptr)), "");
}

} // namespace
