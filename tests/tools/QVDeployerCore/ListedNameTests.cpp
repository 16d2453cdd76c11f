#include "QVCore/CString.h"
#include "VendorRule.h"

#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace QVDeployerCore;

namespace
{

using CNamePtr = std::unique_ptr<X509_NAME, decltype(&X509_NAME_free)>;

// A certificate name with these attributes, in this order.
CNamePtr MakeName(const std::vector<std::pair<const char*, const char*>>& attributes)
{
    CNamePtr name(X509_NAME_new(), &X509_NAME_free);
    for (const auto& [type, value] : attributes)
    {
        EXPECT_EQ(X509_NAME_add_entry_by_txt(name.get(), type, MBSTRING_UTF8,
                                             reinterpret_cast<const unsigned char*>(value), -1, -1, 0),
                  1);
    }
    return name;
}

} // namespace

TEST(ListedName, DistinguishedNamesMatchWholeInAnySpellingAndOrder)
{
    const CNamePtr vendor = MakeName({{"CN", "QV Test Vendor a"}, {"O", "QV Test"}});
    const CNamePtr genuine = MakeName({{"O", "Vendor VendorA"}, {"CN", "VendorA"}});
    const CNamePtr impostor = MakeName({{"O", "Impostor"}, {"CN", "VendorA"}});
    const CNamePtr units = MakeName({{"CN", "a"}, {"OU", "x"}, {"OU", "y"}, {"O", "b"}});
    const CNamePtr mail = MakeName({{"CN", "a"}, {"emailAddress", "a@example.com"}, {"ST", "Bavaria"}});
    const CNamePtr separators = MakeName({{"CN", "a, b/c \"d\""}, {"O", "e"}});

    const struct
    {
        const char16_t* listed;
        const X509_NAME* name;
        bool matches;
    } cases[] = {
        // The spellings people write, in either order of the parts.
        {u"CN=QV Test Vendor a, O=QV Test", vendor.get(), true},
        {u"CN=QV Test Vendor a,O=QV Test", vendor.get(), true},
        {u"/CN=QV Test Vendor a/O=QV Test", vendor.get(), true},
        {u"O=QV Test, CN=QV Test Vendor a", vendor.get(), true},
        {u"/O=QV Test/CN=QV Test Vendor a", vendor.get(), true},
        // Types in any letter case and by any name; values ignoring case and blanks.
        {u"cn=qv test VENDOR A ,  o =  QV   Test ", vendor.get(), true},
        {u"commonName=QV Test Vendor a, organizationName=QV Test", vendor.get(), true},
        {u"2.5.4.3=QV Test Vendor a, OID.2.5.4.10=QV Test", vendor.get(), true},
        {u"CN=\"QV Test Vendor a\", O=QV Test", vendor.get(), true},
        {u"CN=QVTest Vendor a, O=QV Test", vendor.get(), false},
        // The whole name, nothing more or less.
        {u"CN=QV Test Vendor a", vendor.get(), false},
        {u"CN=QV Test Vendor a, O=QV Test, OU=Extra", vendor.get(), false},
        {u"CN=QV Test Vendor a, O=QV Test, O=QV Test", vendor.get(), false},
        {u"CN=QV Test Vendor b, O=QV Test", vendor.get(), false},
        {u"CN=QV Test Vendor a, OU=QV Test", vendor.get(), false},
        // Text that is not a name never matches.
        {u"CN=QV Test Vendor a, O=QV Test,", vendor.get(), false},
        {u"CN=QV Test Vendor a; O=QV Test", vendor.get(), false},
        {u"CN=QV Test Vendor a, =QV Test", vendor.get(), false},
        {u"CN=\"QV Test Vendor a, O=QV Test", vendor.get(), false},
        {u"C N=QV Test Vendor a, O=QV Test", vendor.get(), false},
        // The impostor: same common name, another organization.
        {u"CN=VendorA, O=Vendor VendorA", genuine.get(), true},
        {u"CN=VendorA, O=Vendor VendorA", impostor.get(), false},
        {u"O=Vendor VendorA,CN=VendorA", impostor.get(), false},
        // Repeated types count.
        {u"CN=a, OU=x, OU=y, O=b", units.get(), true},
        {u"OU=y, O=b, OU=x, CN=a", units.get(), true},
        {u"CN=a, OU=x, O=b", units.get(), false},
        {u"CN=a, OU=x, OU=x, O=b", units.get(), false},
        // Short names other tools print.
        {u"CN=a, E=A@Example.com, S=Bavaria", mail.get(), true},
        // Escaped and quoted separators.
        {u"CN=a\\, b/c \"d\", O=e", separators.get(), true},
        {u"/CN=a, b\\/c \"d\"/O=e", separators.get(), true},
        {u"CN=\"a, b/c \"\"d\"\"\", O=e", separators.get(), true},
        // The weaker bare form: the common name alone, as written.
        {u"QV Test Vendor a", vendor.get(), true},
        {u"qv test vendor a", vendor.get(), false},
        {u"VendorA", impostor.get(), true},
        {u"", vendor.get(), false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(ListedNameMatches(c.listed, *c.name), c.matches) << QVCore::CString::ToMultiByte(c.listed);
    }
}
