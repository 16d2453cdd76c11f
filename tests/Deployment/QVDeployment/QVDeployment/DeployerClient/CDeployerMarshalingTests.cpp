/*
 * Tests CDeployerMarshaling, which packs a CMachineManifest into one block of fixed-layout records
 * for a deployer core. The block holds a machine record with a name field, counts and pointers,
 * then instance records, group records and one shared array of 20-byte specifiers that every list
 * points into. The helpers read the block by raw byte offset with memcpy, as a core would, rather
 * than through the struct types.
 */
#include "QVCore/CArgumentException.h"
#include "QVDeployment/DeployerClient/CDeployerMarshaling.h"
#include "support/Raised.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace QVDeployment;
using QVTest::Raised;

namespace
{

PatchSpecifier Spec(std::uint32_t id, std::uint16_t region)
{
    PatchSpecifier specifier{};
    specifier.Key.Data1 = id;
    specifier.Region = region;
    return specifier;
}

// Ids run up from firstId and regions from 1; for example, Specs(7, 3) gives ids 7, 8, 9 with
// regions 1, 2, 3.
std::vector<PatchSpecifier> Specs(std::uint32_t firstId, std::size_t count)
{
    std::vector<PatchSpecifier> list;
    for (std::size_t i = 0; i < count; ++i)
    {
        list.push_back(Spec(firstId + static_cast<std::uint32_t>(i), static_cast<std::uint16_t>(i + 1)));
    }
    return list;
}

// The raw bytes of a record, read the way a deployer core reads them.
template <class T>
std::uint64_t U64At(const T* record, std::size_t offset)
{
    std::uint64_t value;
    // memcpy reads the 8 bytes at the offset whatever their alignment, without going through a
    // typed pointer.
    std::memcpy(&value, reinterpret_cast<const std::uint8_t*>(record) + offset, sizeof(value));
    return value;
}

template <class T>
const std::uint8_t* PointerAt(const T* record, std::size_t offset)
{
    // Pointer fields are 8 bytes wide in this layout: they are read as an integer and turned back
    // into an address.
    return reinterpret_cast<const std::uint8_t*>(U64At(record, offset));
}

std::u16string NameAt(const void* record)
{
    const auto* units = static_cast<const char16_t*>(record);
    // Stops at the first zero unit, so the result is the name as a core reading the field would
    // see it.
    return std::u16string(units, std::char_traits<char16_t>::length(units));
}

bool FieldZeroAfter(const void* record, std::size_t nameLength)
{
    const auto* units = static_cast<const char16_t*>(record);
    // Every unit from nameLength up to kMarshaledNameLength must be zero, so nothing follows the
    // name in its field.
    for (std::size_t i = nameLength; i < kMarshaledNameLength; ++i)
    {
        if (units[i] != 0)
        {
            return false;
        }
    }
    return true;
}

// The specifier ids of a run of 20-byte records.
std::vector<std::uint32_t> IdsAt(const std::uint8_t* run, std::uint64_t count)
{
    std::vector<std::uint32_t> ids;
    for (std::uint64_t i = 0; i < count; ++i)
    {
        std::uint32_t id;
        // Record i starts at byte i × 20, and its first 4 bytes are the id (Key.Data1).
        std::memcpy(&id, run + i * 20, sizeof(id));
        ids.push_back(id);
    }
    return ids;
}

} // namespace

TEST(CDeployerMarshaling, MachineNameFitsAt255UnitsAndIsRefusedAt256)
{
    // 255 units plus the terminator fill name[0] to name[255]; 256 units leave no room and are
    // refused, for the machine name and with its own message for an instance name, both against
    // parameter "in".
    const std::u16string fits(255, u'm');
    auto block = CDeployerMarshaling::Marshal(CMachineManifest(fits, Specs(1, 1), {}, {}));
    const MarshaledMachine* machine = block->Get();
    EXPECT_EQ(NameAt(machine), fits);
    EXPECT_EQ(machine->name[255], u'\0');

    auto refused = Raised<QVCore::CArgumentException>(
        [] { CDeployerMarshaling::Marshal(CMachineManifest(std::u16string(256, u'm'), {}, {}, {})); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->GetParamName(), u"in");
    EXPECT_EQ(refused->GetRawMessage(), u"Machine name too long.");

    auto instanceRefused = Raised<QVCore::CArgumentException>(
        []
        {
            CDeployerMarshaling::Marshal(CMachineManifest(
                u"m", {}, {CProductInstancePatches(std::u16string(256, u'i'), Specs(1, 1))}, {}));
        });
    ASSERT_TRUE(instanceRefused);
    EXPECT_EQ(instanceRefused->GetParamName(), u"in");
    EXPECT_EQ(instanceRefused->GetRawMessage(), u"Instance name too long.");
}

TEST(CDeployerMarshaling, MachinePatchesAloneStartTheSharedArray)
{
    // The name field fills bytes 0 to 511. At 512 and 520 sit the machine's patch count and
    // pointer, at 528 and 536 the instance count and pointer, and at 544 and 552 the group count
    // and pointer.
    auto block = CDeployerMarshaling::Marshal(CMachineManifest(u"host", Specs(7, 3), {}, {}));
    const MarshaledMachine* machine = block->Get();

    EXPECT_EQ(NameAt(machine), u"host");
    EXPECT_TRUE(FieldZeroAfter(machine, 4));
    EXPECT_EQ(U64At(machine, 512), 3u);
    EXPECT_EQ(U64At(machine, 528), 0u);
    EXPECT_EQ(U64At(machine, 544), 0u);
    const std::uint8_t* patches = PointerAt(machine, 520);
    EXPECT_EQ(IdsAt(patches, 3), (std::vector<std::uint32_t>{7, 8, 9}));
    std::uint16_t region;
    // The second record starts at byte 20 and its region lies 16 bytes in; Specs gave it region 2.
    std::memcpy(&region, patches + 20 + 16, sizeof(region));
    EXPECT_EQ(region, 2);
}

TEST(CDeployerMarshaling, SharedArrayHoldsInstancesThenGroupsThenMachine)
{
    PatchGroup group{Spec(900, 5), Specs(300, 1)};
    // The shared array holds the instances' lists in manifest order, then the groups' lists, then
    // the machine's own list.
    CMachineManifest manifest(
        u"host", Specs(400, 4),
        {CProductInstancePatches(u"first", Specs(100, 2)), CProductInstancePatches(u"second", Specs(200, 3))},
        {group});
    auto block = CDeployerMarshaling::Marshal(manifest);
    const MarshaledMachine* machine = block->Get();

    ASSERT_EQ(U64At(machine, 528), 2u);
    const std::uint8_t* instances = PointerAt(machine, 536);
    const std::uint8_t* first = instances;
    // Instance records are 528 bytes apart: a 512-byte name field, then an 8-byte count and an
    // 8-byte pointer.
    const std::uint8_t* second = instances + 528;
    EXPECT_EQ(NameAt(first), u"first");
    EXPECT_TRUE(FieldZeroAfter(first, 5));
    EXPECT_EQ(NameAt(second), u"second");
    ASSERT_EQ(U64At(first, 512), 2u);
    ASSERT_EQ(U64At(second, 512), 3u);

    // One array of ten: the instances' five, the group's one, the machine's four.
    const std::uint8_t* shared = PointerAt(first, 520);
    EXPECT_EQ(IdsAt(shared, 10),
              (std::vector<std::uint32_t>{100, 101, 200, 201, 202, 300, 400, 401, 402, 403}));
    // The second instance's list starts after the first's two records, at 2 × 20 = 40 bytes.
    EXPECT_EQ(PointerAt(second, 520), shared + 2 * 20);

    ASSERT_EQ(U64At(machine, 544), 1u);
    // A group record holds its target specifier at byte 0 (id at 0, region at 16), its count at 24
    // and its pointer at 32.
    const std::uint8_t* groupRecord = PointerAt(machine, 552);
    std::uint32_t targetId;
    std::uint16_t targetRegion;
    std::memcpy(&targetId, groupRecord, sizeof(targetId));
    std::memcpy(&targetRegion, groupRecord + 16, sizeof(targetRegion));
    EXPECT_EQ(targetId, 900u);
    EXPECT_EQ(targetRegion, 5);
    EXPECT_EQ(U64At(groupRecord, 24), 1u);
    // The instances' 2 + 3 records come first, so the group's list starts at 5 × 20 = 100 bytes,
    // and the machine's follows that one record, at 6 × 20 = 120.
    EXPECT_EQ(PointerAt(groupRecord, 32), shared + 5 * 20);

    EXPECT_EQ(U64At(machine, 512), 4u);
    EXPECT_EQ(PointerAt(machine, 520), shared + 6 * 20);
}

TEST(CDeployerMarshaling, EmptyListPointsAtTheFillPositionAndOverflowIsRefused)
{
    std::vector<PatchSpecifier> storage(2);
    std::size_t filled = 0;
    // MarshalVector copies into storage starting at filled and advances filled by the number of
    // records copied.
    const PatchSpecifier* first = CDeployerMarshaling::MarshalVector(Specs(1, 1), storage, filled);
    // An empty list returns the current fill position and leaves filled unchanged.
    const PatchSpecifier* empty = CDeployerMarshaling::MarshalVector({}, storage, filled);
    EXPECT_EQ(first, storage.data());
    EXPECT_EQ(empty, storage.data() + 1);
    EXPECT_EQ(filled, 1u);

    // Two records do not fit in the one slot left, so the call is refused and filled stays 1.
    auto refused = Raised<QVCore::CArgumentException>(
        [&] { CDeployerMarshaling::MarshalVector(Specs(1, 2), storage, filled); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->GetParamName(), u"storage");
    EXPECT_EQ(refused->GetRawMessage(), u"Storage not large enough.");
    EXPECT_EQ(filled, 1u);
}
