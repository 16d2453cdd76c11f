/*
 * Tests that Initialize works through every packager interface and sorts each request into the
 * installable, uninstallable and unresolved lists. They also cover duplicate, empty and bit-30
 * requests, and show that a failed or repeated Initialize leaves no trace of earlier state. Each
 * test starts from the CPackagerFixture packager, calls Initialize through InitializeWith or
 * Parameters, then reads the results back through Lists, IsInitialized and the per-patch queries.
 * Failures are checked both by the HRESULT and by the error lines captured from the packager trace
 * source.
 */
#include "QVCore/CString.h"
#include "support/CMemoryTraceListener.h"
#include "support/Packager/PackagerFixture.h"
#include "support/Packager/SmallCatalog.h"
#include "support/ScopedEnvironment.h"
#include "support/TestPaths.h"
#include "support/TestPki.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

using namespace QVCore::Diagnostics;
using QVTest::Create;
using QVTest::SSmallCatalog;
using QVTest::ToVector;
using QVTest::TRef;
using QVTest::operator==;

namespace
{

using namespace QVTest;

// The catalog reader reports a missing or malformed catalog as an invalid operation.
constexpr HRESULT kInvalidOperation = QV_HRESULT(0x800710DDu);

// Adds nothing to CPackagerFixture, so these tests share its packager, catalog and helpers under
// their own suite name.
class CPackagerInitialize : public CPackagerFixture
{
};

// Initialize through the named interface: the 96-byte record for IPackager92, the 112-byte one
// for the others.
HRESULT InitializeThrough(const IID& iid, IUnknown* object, const InitializeParameters& parameters)
{
    // QueryInterface adds a reference to the interface it returns; the Release below balances it,
    // so the caller's own reference count is unchanged.
    void* raw = nullptr;
    if (object->QueryInterface(iid, &raw) != S_OK)
    {
        // Nothing was handed out, so there is nothing to release on this path.
        return E_NOINTERFACE;
    }
    HRESULT hr = E_FAIL;
    // IIDs are compared byte by byte, so exactly one branch matches each known interface.
    if (memcmp(&iid, &IID_IPackager92, sizeof iid) == 0)
    {
        // Copies the fields the older record shares with InitializeParameters, in its member
        // order. Fields only the newer record has, such as TraceLogMaxFileCount and
        // TraceLogMaxSize, do not reach IPackager92.
        const InitializeParameters92 old{parameters.TraceLevel,
                                         parameters.TraceLogPath,
                                         parameters.CatalogPath,
                                         parameters.CustomFilesCount,
                                         parameters.CustomFiles,
                                         parameters.DeploymentId,
                                         parameters.PatchesToLoadCount,
                                         parameters.PatchesToLoad,
                                         parameters.VendorPatchesPath,
                                         parameters.SupportFilesPath,
                                         parameters.VerifyListOfSupportFiles};
        hr = static_cast<IPackager92*>(raw)->Initialize(&old);
    }
    else if (memcmp(&iid, &IID_IPackager93, sizeof iid) == 0)
    {
        hr = static_cast<IPackager93*>(raw)->Initialize(&parameters);
    }
    else if (memcmp(&iid, &IID_IPackager94, sizeof iid) == 0)
    {
        hr = static_cast<IPackager94*>(raw)->Initialize(&parameters);
    }
    else if (memcmp(&iid, &IID_IPackager2, sizeof iid) == 0)
    {
        hr = static_cast<IPackager2*>(raw)->Initialize(&parameters);
    }
    else if (memcmp(&iid, &IID_IPackager3, sizeof iid) == 0)
    {
        hr = static_cast<IPackager3*>(raw)->Initialize(&parameters);
    }
    else
    {
        // Every IID not matched above, IID_IPackager4 included, falls through to the IPackager4
        // call.
        hr = static_cast<IPackager4*>(raw)->Initialize(&parameters);
    }
    // Released before returning, so a failed Initialize still drops the reference taken by
    // QueryInterface.
    static_cast<IUnknown*>(raw)->Release();
    return hr;
}

// Each interface gets a fresh packager, so the lists checked below come only from that interface's
// Initialize.
TEST_F(CPackagerInitialize, EveryInterfaceSortsTheRequestIntoTheThreeLists)
{
    // P1 in Japanese is not served; kUnknown is not in the catalog. The unresolved list follows
    // the catalog's order, not the request's.
    const std::vector<PatchSpecifier> request = {P1(1033), P1(1041), P2(1033), P1(1031), {kUnknown, 1033, 0}};
    const std::pair<const char*, const IID*> interfaces[] = {
        {"92", &IID_IPackager92}, {"93", &IID_IPackager93}, {"94", &IID_IPackager94},
        {"2", &IID_IPackager2},   {"3", &IID_IPackager3},   {"4", &IID_IPackager4},
    };
    for (const auto& [name, iid] : interfaces)
    {
        TRef<IPackager4> packager;
        Create(IID_IPackager4, packager);
        // The packager is passed as IUnknown so that InitializeThrough reaches each interface by
        // QueryInterface rather than by the IPackager4 pointer itself.
        ASSERT_EQ(S_OK, InitializeThrough(*iid, reinterpret_cast<IUnknown*>(packager.p), Parameters(request)))
            << name;
        // The three lists are read back through IPackager4 whichever interface initialized the
        // object, so all six routes must fill the same state.
        PatchSpecifierList installable{}, uninstallable{}, unresolved{};
        ASSERT_EQ(S_OK, packager->GetInstallablePatches(&installable));
        ASSERT_EQ(S_OK, packager->GetUninstallablePatches(&uninstallable));
        ASSERT_EQ(S_OK, packager->GetUnresolvedPatches(&unresolved));
        // Requested order is kept, with the two unresolved entries taken out.
        EXPECT_EQ((std::vector<PatchSpecifier>{P1(1033), P2(1033), P1(1031)}), ToVector(installable)) << name;
        // Only P1 entries appear here: P2(1033) is installable but not uninstallable.
        EXPECT_EQ((std::vector<PatchSpecifier>{P1(1033), P1(1031)}), ToVector(uninstallable)) << name;
        EXPECT_EQ((std::vector<PatchSpecifier>{{kUnknown, 1033, 0}, P1(1041)}), ToVector(unresolved)) << name;
    }
}

TEST_F(CPackagerInitialize, RequestEdgeCases)
{
    // Bit 30 of Data1 in the key.
    constexpr std::uint32_t kBit30 = 0x40000000;
    PatchSpecifier p2Bit30 = P2(1033);
    p2Bit30.Key.Data1 |= kBit30;
    PatchSpecifier unknownId = P2(1033);
    // With bit 30 cleared this id is still not one the catalog serves, so the key must come back
    // unresolved exactly as it was sent.
    unknownId.Key.Data1 = 999 | kBit30;
    struct SCase
    {
        const char* what;
        std::vector<PatchSpecifier> request;
        std::vector<PatchSpecifier> installable, uninstallable, unresolved;
    };
    const SCase cases[] = {
        {"nothing requested", {}, {}, {}, {}},
        {"all resolved", {P2(1031), P1(1033)}, {P2(1031), P1(1033)}, {P1(1033)}, {}},
        // Every copy of an unresolved patch leaves; the unresolved list names it once.
        {"unresolved twice", {P1(1041), P2(1033), P1(1041)}, {P2(1033)}, {}, {P1(1041)}},
        {"resolved twice", {P1(1033), P1(1033)}, {P1(1033), P1(1033)}, {P1(1033), P1(1033)}, {}},
        // Bit 30 of an id-form key is not part of the patch's identity; the caller gets its own key.
        {"bit 30 resolved", {p2Bit30}, {p2Bit30}, {}, {}},
        {"bit 30 unresolved", {unknownId, P1(1033)}, {P1(1033)}, {P1(1033)}, {unknownId}},
    };
    // Every case reinitializes the same fixture packager, so each case's lists must fully replace
    // those of the case before it.
    for (const auto& c : cases)
    {
        ASSERT_EQ(S_OK, InitializeWith(c.request)) << c.what;
        const SLists lists = Lists();
        EXPECT_EQ(c.installable, lists.installable) << c.what;
        EXPECT_EQ(c.uninstallable, lists.uninstallable) << c.what;
        EXPECT_EQ(c.unresolved, lists.unresolved) << c.what;
        // An Initialize that succeeds marks the object initialized even when nothing was
        // requested.
        EXPECT_TRUE(IsInitialized()) << c.what;
    }
}

TEST_F(CPackagerInitialize, FailuresLeaveTheObjectUninitialisedAndUsable)
{
    // The file exists but is not an archive, so the catalog reader is reached and must reject its
    // contents rather than fail to find it.
    std::ofstream(temp_.Path() / "garbage.zip") << "not an archive";
    const std::u16string missing = U16(temp_.Path() / "missing.zip");
    const std::u16string garbage = U16(temp_.Path() / "garbage.zip");
    const std::u16string missingCustom = U16(temp_.Path() / "missing.xml");
    const char16_t* missingCustomFiles[] = {missingCustom.c_str()};
    // The count says one file, but the only entry is a null pointer.
    const char16_t* nullCustomFiles[] = {nullptr};
    const std::vector<PatchSpecifier> request = {P1(1033)};

    struct SCase
    {
        const char* what;
        std::function<void(InitializeParameters&)> change;
        HRESULT hr;
    };
    const SCase cases[] = {
        {"missing catalog", [&](InitializeParameters& p) { p.CatalogPath = missing.c_str(); },
         kInvalidOperation},
        {"not a catalog", [&](InitializeParameters& p) { p.CatalogPath = garbage.c_str(); },
         kInvalidOperation},
        {"missing custom file",
         [&](InitializeParameters& p)
         {
             p.CustomFilesCount = 1;
             p.CustomFiles = missingCustomFiles;
         },
         kFileNotFound},
        {"null custom file",
         [&](InitializeParameters& p)
         {
             p.CustomFilesCount = 1;
             p.CustomFiles = nullCustomFiles;
         },
         E_INVALIDARG},
        {"null custom file array", [&](InitializeParameters& p) { p.CustomFilesCount = 2; }, E_INVALIDARG},
        {"null patch array",
         [&](InitializeParameters& p)
         {
             p.PatchesToLoadCount = 3;
             p.PatchesToLoad = nullptr;
         },
         E_INVALIDARG},
    };
    for (const auto& c : cases)
    {
        // A good Initialize first, so that the failure has something to discard.
        ASSERT_EQ(S_OK, InitializeWith(request)) << c.what;
        ASSERT_EQ(1u, Lists().installable.size()) << c.what;

        InitializeParameters parameters = Parameters(request);
        c.change(parameters);
        // Captures error-level lines from the packager source only, for this one failing call.
        QVTest::CTraceCapture capture(CTraceSource::Packager, SourceLevels::Error);
        EXPECT_EQ(c.hr, packager_->Initialize(&parameters)) << c.what;
        const auto messages = capture.Messages();
        ASSERT_FALSE(messages.empty()) << c.what;
        // rfind from position 0 returns 0 only when the last error line starts with the Initialize
        // prefix.
        EXPECT_EQ(0u, messages.back().rfind("QVPackager::CPackager::Initialize ", 0))
            << c.what << ": " << messages.back();
        // The good Initialize done above must not survive the failure: the flag and all three
        // lists are cleared.
        EXPECT_FALSE(IsInitialized()) << c.what;
        const SLists lists = Lists();
        EXPECT_TRUE(lists.installable.empty() && lists.uninstallable.empty() && lists.unresolved.empty())
            << c.what;
    }
    // After every failing case, the same object still initializes.
    EXPECT_EQ(S_OK, InitializeWith(request));
    EXPECT_TRUE(IsInitialized());
}

TEST_F(CPackagerInitialize, SecondInitializeDiscardsListsAndCaches)
{
    const std::vector<PatchSpecifier> first = {P1(1033), P1(1041)};
    // P1(1041) lands in the unresolved list, so the second Initialize must also empty that list.
    ASSERT_EQ(S_OK, InitializeWith(first));
    const PatchSpecifier patch = P1(1033);
    const char16_t* name = nullptr;
    // These two queries fill the caches that the second catalog must replace.
    ASSERT_EQ(S_OK, packager_->GetPatchFileName(&patch, &name));
    EXPECT_EQ(std::u16string(u"patch1.exe"), name);
    DownloadInformation info{};
    ASSERT_EQ(S_OK, packager_->GetDownloadInformation(&patch, &info));
    EXPECT_EQ(1000u, info.Size);

    // The same patch under another file name and size in a second catalog.
    auto description = SSmallCatalog::Description();
    // Only the first catalog patch changes: its base file name and the size of its first file.
    description.patches[0].patch.baseFileName = u"renamed.exe";
    description.patches[0].patch.files[0].size = 1111;
    const auto second = temp_.Path() / "second.zip";
    QVCatalogAuthoring::CCatalogWriter::Write(second, description);
    const std::u16string secondPath = U16(second);
    const std::vector<PatchSpecifier> request = {P2(1033), P1(1033)};
    InitializeParameters parameters = Parameters(request);
    parameters.CatalogPath = secondPath.c_str();
    ASSERT_EQ(S_OK, packager_->Initialize(&parameters));

    // Same specifier as before; an answer cached from the first catalog would still say patch1.exe
    // and 1000.
    ASSERT_EQ(S_OK, packager_->GetPatchFileName(&patch, &name));
    EXPECT_EQ(std::u16string(u"renamed.exe"), name);
    ASSERT_EQ(S_OK, packager_->GetDownloadInformation(&patch, &info));
    EXPECT_EQ(1111u, info.Size);
    const SLists lists = Lists();
    // The installable list follows the new request order, P2 before P1.
    EXPECT_EQ(request, lists.installable);
    EXPECT_TRUE(lists.unresolved.empty());
}

TEST_F(CPackagerInitialize, SignedCatalogIsVerified)
{
    const auto& pki = QVTest::CTestPki::Shared();
    // The trusted-root bundle holds only the shared test CA that signs the catalog.
    QVTest::CScopedEnvironment roots("QV_TRUSTED_ROOTS", pki.WriteBundle("roots.pem", {&pki.Ca()}).string());
    const auto signedCatalog = temp_.Path() / "signed.zip";
    // The second argument writes a signed catalog.
    SSmallCatalog::Write(signedCatalog, true);
    const std::u16string path = U16(signedCatalog);
    const std::vector<PatchSpecifier> request = {P1(1031)};
    InitializeParameters parameters = Parameters(request);
    parameters.CatalogPath = path.c_str();
    ASSERT_EQ(S_OK, packager_->Initialize(&parameters));
    EXPECT_EQ(request, Lists().installable);

    // Signed by a certificate the trusted roots do not hold: refused.
    QVTest::CScopedEnvironment otherRoots("QV_TRUSTED_ROOTS",
                                          pki.WriteBundle("other.pem", {&pki.Unrelated()}).string());
    EXPECT_TRUE(FAILED(packager_->Initialize(&parameters)));
    // The refused verification also discards the earlier successful Initialize on this object.
    EXPECT_FALSE(IsInitialized());
}

} // namespace
