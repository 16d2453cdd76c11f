/*
 * Checks the total order and equality of patch specifiers, the sort-and-deduplicate helpers for
 * specifiers and for specifier infos, and the name checks of the machine manifest. Keys are built
 * byte by byte as 16-byte arrays: Spec copies a key, a region and two padding bytes into a
 * PatchSpecifier, IdKey lays out the id form of a key, and ByteAt sets a single byte. The ordering
 * tests compare every pair from a list written in strictly increasing order, so each comparison
 * and each equality result must match the comparison of the two indices.
 */
#include "QVCore/CArgumentException.h"
#include "QVDeployment/Options/CMachineManifest.h"
#include "QVDeployment/Options/PatchSpecifierInfo.h"
#include "QVDeployment/Options/PatchSpecifierOrder.h"
#include "support/Raised.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

using namespace QVDeployment;
using QVTest::Raised;

namespace
{

using Key = std::array<std::uint8_t, 16>;

// The padding is written at byte offset 18, after the 16 key bytes and the two region bytes, so
// tests can fill it with nonzero bytes and show that comparison ignores it.
PatchSpecifier Spec(const Key& key, std::uint16_t region, std::uint16_t padding = 0)
{
    // Value-initialised, so every byte not written below starts at zero.
    PatchSpecifier specifier{};
    std::memcpy(&specifier.Key, key.data(), key.size());
    specifier.Region = region;
    std::memcpy(reinterpret_cast<std::uint8_t*>(&specifier) + 18, &padding, sizeof(padding));
    return specifier;
}

// The id form of a key: 32-bit id, 16-bit kind, ten zero bytes.
Key IdKey(std::uint32_t id, std::uint16_t kind)
{
    Key key{};
    std::memcpy(key.data(), &id, sizeof(id));
    std::memcpy(key.data() + 4, &kind, sizeof(kind));
    return key;
}

// A key whose bytes are all zero except the one at index.
Key ByteAt(std::size_t index, std::uint8_t value)
{
    Key key{};
    key[index] = value;
    return key;
}

// The rows pin several rules: the region breaks ties within a key; bytes 0 to 7 compare first as a
// little-endian integer, then bytes 8 to 15; and keys in the id form with kind 1 sort after every
// other key, ordered by id and then by region.
TEST(PatchSpecifier, OrderingTable)
{
    Key allFf;
    allFf.fill(0xFF);
    // Its first eight bytes match the service pack key IdKey(1, 1), so only the nonzero byte 8
    // keeps it among the plain keys.
    Key servicePackLookalike = IdKey(1, 1);
    servicePackLookalike[8] = 1; // not the id form any more

    // Each row orders strictly before the next.
    const PatchSpecifier ordered[] = {
        Spec(Key{}, 0),
        Spec(Key{}, 1),
        Spec(Key{}, 0xFFFF),       // region is unsigned
        Spec(ByteAt(15, 1), 0),    // second half decides once the first is equal
        Spec(ByteAt(0, 2), 0),     // little-endian: byte 0 is least significant ...
        Spec(IdKey(0xFFFF, 0), 0), // id form of a patch orders as a plain key
        Spec(servicePackLookalike, 0),
        Spec(ByteAt(7, 1), 0), // ... byte 7 most, whatever the GUID text says
        Spec(allFf, 0xFFFF),
        Spec(IdKey(1, 1), 0), // service packs after everything else
        Spec(IdKey(1, 1), 7),
        Spec(IdKey(2, 1), 0),
        Spec(IdKey(0xFFFFFFFF, 1), 0),
    };
    for (std::size_t i = 0; i < std::size(ordered); ++i)
    {
        for (std::size_t j = 0; j < std::size(ordered); ++j)
        {
            // i <=> j yields std::strong_ordering, so ComparePatchSpecifiers must return the same
            // ordering for every pair, and equality must hold only on the diagonal.
            EXPECT_EQ(i <=> j, ComparePatchSpecifiers(ordered[i], ordered[j])) << i << " vs " << j;
            EXPECT_EQ(i == j, PatchSpecifierEquals(ordered[i], ordered[j])) << i << " vs " << j;
        }
    }
}

// The two padding bytes take part in neither equality nor comparison.
TEST(PatchSpecifier, EqualityIgnoresThePadding)
{
    EXPECT_TRUE(PatchSpecifierEquals(Spec(ByteAt(3, 9), 4, 0), Spec(ByteAt(3, 9), 4, 0xBEEF)));
    EXPECT_EQ(std::strong_ordering::equal,
              ComparePatchSpecifiers(Spec(ByteAt(3, 9), 4, 0), Spec(ByteAt(3, 9), 4, 1)));
}

// Exact duplicates are dropped, but the same key with regions 1 and 2 stays as two entries, so six
// inputs give four outputs.
TEST(PatchSpecifier, SortAndDeduplicateKeepsOneOfEachAndDistinctRegions)
{
    std::vector<PatchSpecifier> list = {Spec(IdKey(5, 1), 0),  Spec(ByteAt(0, 9), 2), Spec(ByteAt(0, 9), 1),
                                        Spec(ByteAt(0, 9), 2), Spec(IdKey(5, 1), 0),  Spec(Key{}, 0)};
    // Sorts in place; the id-form key IdKey(5, 1) ends up last although it came first.
    SortAndDeduplicate(list);
    const std::vector<PatchSpecifier> expected = {Spec(Key{}, 0), Spec(ByteAt(0, 9), 1),
                                                  Spec(ByteAt(0, 9), 2), Spec(IdKey(5, 1), 0)};
    ASSERT_EQ(expected.size(), list.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_TRUE(PatchSpecifierEquals(expected[i], list[i])) << i;
    }
}

// The initialiser order is specifier, instance name, file name override, status id.
PatchSpecifierInfo Info(const PatchSpecifier& specifier, std::optional<std::u16string> instance,
                        std::int64_t status = 0,
                        std::optional<std::u16string> fileNameOverride = std::nullopt)
{
    return {specifier, std::move(instance), std::move(fileNameOverride), status};
}

// Infos compare by specifier first, then by instance name: no name sorts before an empty name, and
// names compare code unit by code unit, so uppercase precedes lowercase, a prefix precedes its
// extensions, and U+00E9 precedes U+FF21.
TEST(PatchSpecifierInfo, OrderingByInstanceNameAfterSpecifier)
{
    const PatchSpecifier a = Spec(ByteAt(0, 1), 0);
    const PatchSpecifier b = Spec(ByteAt(0, 2), 0);
    // Each row orders strictly before the next.
    const PatchSpecifierInfo ordered[] = {
        Info(a, std::nullopt), Info(a, u""),          Info(a, u"SQL"), Info(a, u"SQLA"),
        Info(a, u"SQLa"),      Info(a, u"Sq"),        Info(a, u"sql"), Info(a, u"z\u00e9"),
        Info(a, u"\uff21"),    Info(b, std::nullopt),
    };
    for (std::size_t i = 0; i < std::size(ordered); ++i)
    {
        for (std::size_t j = 0; j < std::size(ordered); ++j)
        {
            // Uses the info type's own <=> and ==, which must agree with the row order.
            EXPECT_EQ(i <=> j, ordered[i] <=> ordered[j]) << i << " vs " << j;
            EXPECT_EQ(i == j, ordered[i] == ordered[j]) << i << " vs " << j;
        }
    }
}

// Equality looks only at the specifier and the instance name: status and override are ignored,
// while letter case and an absent versus an empty name still make two infos differ.
TEST(PatchSpecifierInfo, EqualityIgnoresOverrideAndStatus)
{
    const PatchSpecifier a = Spec(ByteAt(0, 1), 0);
    EXPECT_EQ(Info(a, u"X", 1, u"one.msu"), Info(a, u"X", 2, std::nullopt));
    EXPECT_NE(Info(a, u"X"), Info(a, u"x"));
    EXPECT_NE(Info(a, std::nullopt), Info(a, u""));
}

// For each specifier and instance name, only the entry that came first in the input survives,
// together with its status and override; so status 30 wins over 60 and 20 wins over 50, which
// requires a stable deduplication.
TEST(PatchSpecifierInfo, NormalisationKeepsTheFirstOccurrencePerInstance)
{
    const PatchSpecifier a = Spec(ByteAt(0, 1), 0);
    const PatchSpecifier b = Spec(ByteAt(0, 2), 0);
    std::vector<PatchSpecifierInfo> infos = {
        Info(b, std::nullopt, 10), Info(a, u"I2", 20), Info(a, std::nullopt, 30, u"first.msu"),
        Info(a, u"I1", 40),        Info(a, u"I2", 50), Info(a, std::nullopt, 60, u"second.msu"),
        Info(b, std::nullopt, 70), Info(a, u"I1", 80),
    };
    // Eight inputs collapse to four: a with no instance, a with I1, a with I2, then b.
    SortAndDeduplicate(infos);
    struct SExpected
    {
        PatchSpecifier specifier;
        std::optional<std::u16string> instance;
        std::int64_t status;
    };
    const SExpected expected[] = {
        {a, std::nullopt, 30}, {a, u"I1", 40}, {a, u"I2", 20}, {b, std::nullopt, 10}};
    ASSERT_EQ(std::size(expected), infos.size());
    for (std::size_t i = 0; i < infos.size(); ++i)
    {
        EXPECT_TRUE(PatchSpecifierEquals(expected[i].specifier, infos[i].specifier)) << i;
        EXPECT_EQ(expected[i].instance, infos[i].instanceName) << i;
        EXPECT_EQ(expected[i].status, infos[i].statusId) << i;
    }
    // The surviving no-instance entry of a is confirmed as the first one by its override as well
    // as by its status.
    EXPECT_EQ(u"first.msu", infos[0].fileNameOverride);
}

// Both constructors reject an empty name with an argument exception that names the parameter.
TEST(CMachineManifest, EmptyNamesAreRefused)
{
    auto machine = Raised<QVCore::CArgumentException>([] { CMachineManifest(u"", {}, {}, {}); });
    ASSERT_TRUE(machine);
    EXPECT_EQ(u"machineName", machine->GetParamName());
    EXPECT_EQ(u"Cannot be empty", machine->GetRawMessage());

    auto instance = Raised<QVCore::CArgumentException>([] { CProductInstancePatches(u"", {}); });
    ASSERT_TRUE(instance);
    EXPECT_EQ(u"instanceName", instance->GetParamName());
}

// The manifest stores its lists as given: the product instance keeps both copies of a, so
// construction does not deduplicate.
TEST(CMachineManifest, KeepsWhatItIsGiven)
{
    const PatchSpecifier a = Spec(ByteAt(0, 1), 3);
    const CMachineManifest manifest(u"HOST01", {a}, {CProductInstancePatches(u"SQL01", {a, a})},
                                    {PatchGroup{a, {a}}});
    EXPECT_EQ(u"HOST01", manifest.GetMachineName());
    ASSERT_EQ(1u, manifest.GetPatches().size());
    ASSERT_EQ(1u, manifest.GetProductInstancePatches().size());
    EXPECT_EQ(u"SQL01", manifest.GetProductInstancePatches()[0].GetInstanceName());
    EXPECT_EQ(2u, manifest.GetProductInstancePatches()[0].GetPatches().size());
    ASSERT_EQ(1u, manifest.GetPatchGroups().size());
    EXPECT_TRUE(PatchSpecifierEquals(a, manifest.GetPatchGroups()[0].target));
}

} // namespace
