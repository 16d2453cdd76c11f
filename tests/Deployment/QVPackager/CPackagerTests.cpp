#include "QVCore/CString.h"
#include "QVPackager.h"
#include "QVPackager/PatchSpecifierKey.h"
#include "support/CMemoryTraceListener.h"
#include "support/Packager/PackagerTesting.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>

using namespace QVCore::Diagnostics;
using QVTest::Create;
using QVTest::CTraceCapture;
using QVTest::TRef;

namespace
{

constexpr HRESULT kNotInitialized = QV_HRESULT(0x800710DDu);

struct SInterface
{
    const char* name;
    const IID* iid;
};

const SInterface kInterfaces[] = {
    {"IPackager92", &IID_IPackager92}, {"IPackager93", &IID_IPackager93}, {"IPackager94", &IID_IPackager94},
    {"IPackager2", &IID_IPackager2},   {"IPackager3", &IID_IPackager3},   {"IPackager4", &IID_IPackager4},
};

TEST(CreatePackager, HandsOutEveryInterfaceWithOneReference)
{
    for (const auto& created : kInterfaces)
    {
        TRef<IUnknown> packager;
        Create(*created.iid, packager);
        // The count is 1: one more reference makes 2, and giving it back 1.
        EXPECT_EQ(2u, packager->AddRef()) << created.name;
        EXPECT_EQ(1u, packager->Release()) << created.name;

        for (const auto& queried : kInterfaces)
        {
            TRef<IUnknown> other;
            ASSERT_EQ(S_OK, packager->QueryInterface(*queried.iid, other.Out()))
                << created.name << queried.name;
            // Asking back from there gives the pointer the factory handed out: one object.
            TRef<IUnknown> back;
            ASSERT_EQ(S_OK, other->QueryInterface(*created.iid, back.Out()));
            EXPECT_EQ(packager.p, back.p) << created.name << " via " << queried.name;
        }
    }
}

TEST(CreatePackager, IUnknownIsTheIPackager93Pointer)
{
    TRef<IUnknown> unknown;
    Create(IID_IUnknown, unknown);
    TRef<IPackager93> p93;
    ASSERT_EQ(S_OK, unknown->QueryInterface(IID_IPackager93, p93.Out()));
    EXPECT_EQ(static_cast<void*>(unknown.p), static_cast<void*>(p93.p));
    TRef<IUnknown> again;
    ASSERT_EQ(S_OK, p93->QueryInterface(IID_IUnknown, again.Out()));
    EXPECT_EQ(unknown.p, again.p);
    EXPECT_EQ(4u, unknown->AddRef());
    EXPECT_EQ(3u, unknown->Release());
}

TEST(CreatePackager, UnknownIidCreatesNothingAndReportsNoInterface)
{
    const IID unknownIid = {0x01020304u, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
    void* object = &object;
    EXPECT_EQ(E_NOINTERFACE, CreatePackager(unknownIid, &object));
    EXPECT_EQ(nullptr, object);

    TRef<IPackager4> packager;
    Create(IID_IPackager4, packager);
    object = &object;
    EXPECT_EQ(E_NOINTERFACE, packager->QueryInterface(unknownIid, &object));
    EXPECT_EQ(nullptr, object);
    EXPECT_EQ(E_POINTER, packager->QueryInterface(IID_IPackager92, nullptr));
    // The failed queries took no reference.
    EXPECT_EQ(2u, packager->AddRef());
    packager->Release();
}

TEST(CreatePackager, NullOutPointerIsTracedAndRefused)
{
    CTraceCapture capture(CTraceSource::Packager, SourceLevels::Error);
    EXPECT_EQ(E_INVALIDARG, CreatePackager(IID_IPackager4, nullptr));
    const auto entries = capture.Listener().Entries();
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ(u"Null argument passed to 'CreatePackager'.", entries[0].message);
    EXPECT_EQ(u"CreatePackager", entries[0].record.function);
    EXPECT_EQ(TraceEventType::Error, entries[0].eventType);
}

// One refused call: the code, the function the trace names and the message.
struct SArgumentCase
{
    const char* what;
    std::function<HRESULT()> call;
    HRESULT hr;
    const char16_t* function;
    const char* message;
};

class CPackagerArguments : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Create(IID_IPackager92, p92_);
        Create(IID_IPackager4, p4_);
    }

    std::vector<SArgumentCase> Cases()
    {
        static const PatchSpecifier patch{};
        static const PackageManifest manifest{};
        static const PackageManifest4 manifest4{};
        static const DeploymentOptions92 options92{};
        static const DeploymentOptions3 options3{};
        static const InitializeParameters noCatalog{};
        static InitializeParameters emptyCatalog{};
        emptyCatalog.CatalogPath = u"";
        static const char16_t* name = nullptr;
        static DownloadInformation info{};
        static QV_BOOL16 valid = 0;
        IPackager92* p92 = p92_.p;
        IPackager4* p4 = p4_.p;
        const char16_t* kBuild = u"`anonymous-namespace'::BuildDeploymentPackageCommonImpl";
        return {
            {"Initialize null", [=] { return p4->Initialize(nullptr); }, E_INVALIDARG,
             u"QVPackager::CPackager::Initialize", "'parameters' is null."},
            {"Initialize92 null", [=] { return p92->Initialize(nullptr); }, E_INVALIDARG,
             u"QVPackager::CPackager::Initialize", "'parameters' is null."},
            {"catalog null", [=] { return p4->Initialize(&noCatalog); }, E_INVALIDARG,
             u"QVPackager::CPackager::Initialize", "'catalogPath' is null."},
            {"catalog empty", [=] { return p4->Initialize(&emptyCatalog); }, E_INVALIDARG,
             u"QVPackager::CPackager::Initialize", "'catalogPath' is empty."},
            {"installable", [=] { return p4->GetInstallablePatches(nullptr); }, E_INVALIDARG,
             u"QVPackager::CPackager::GetInstallablePatches", "'installablePatches' is null."},
            {"uninstallable", [=] { return p4->GetUninstallablePatches(nullptr); }, E_INVALIDARG,
             u"QVPackager::CPackager::GetUninstallablePatches", "'uninstallablePatches' is null."},
            {"unresolved", [=] { return p92->GetUnresolvedPatches(nullptr); }, E_INVALIDARG,
             u"QVPackager::CPackager::GetUnresolvedPatches", "'unresolvedPatches' is null."},
            {"file name patch", [=] { return p4->GetPatchFileName(nullptr, &name); }, E_INVALIDARG,
             u"QVPackager::CPackager::GetPatchFileName", "'patch' is null."},
            {"file name out", [=] { return p4->GetPatchFileName(&patch, nullptr); }, E_INVALIDARG,
             u"QVPackager::CPackager::GetPatchFileName", "'fileName' is null."},
            {"download patch", [=] { return p4->GetDownloadInformation(nullptr, &info); }, E_INVALIDARG,
             u"QVPackager::CPackager::GetDownloadInformation", "'patch' is null."},
            {"download info", [=] { return p4->GetDownloadInformation(&patch, nullptr); }, E_INVALIDARG,
             u"QVPackager::CPackager::GetDownloadInformation", "'fileName' is null."},
            {"signature out", [=] { return p4->IsPatchFileSignatureValid(&patch, u"f", nullptr); },
             E_INVALIDARG, u"QVPackager::CPackager::IsPatchFileSignatureValid", "'isValid' is null."},
            {"signature patch", [=] { return p4->IsPatchFileSignatureValid(nullptr, u"f", &valid); },
             E_INVALIDARG, u"QVPackager::CPackager::IsPatchFileSignatureValid", "'patch' is null."},
            {"signature path null", [=] { return p4->IsPatchFileSignatureValid(&patch, nullptr, &valid); },
             E_INVALIDARG, u"QVPackager::CPackager::IsPatchFileSignatureValid", "'filePath' is null."},
            {"signature path empty", [=] { return p4->IsPatchFileSignatureValid(&patch, u"", &valid); },
             E_INVALIDARG, u"QVPackager::CPackager::IsPatchFileSignatureValid", "'filePath' is empty."},
            {"extract catalog null", [=] { return p4->ExtractDeployInterpreter(nullptr, u"x"); },
             E_INVALIDARG, u"QVPackager::CPackager::ExtractDeployInterpreter", "'catalogPath' is null."},
            {"extract catalog empty", [=] { return p4->ExtractDeployInterpreter(u"", u"x"); }, E_INVALIDARG,
             u"QVPackager::CPackager::ExtractDeployInterpreter", "'catalogPath' is empty."},
            {"extract target null", [=] { return p4->ExtractDeployInterpreter(u"c", nullptr); }, E_INVALIDARG,
             u"QVPackager::CPackager::ExtractDeployInterpreter", "'extractPath' is null."},
            {"extract target empty", [=] { return p4->ExtractDeployInterpreter(u"c", u""); }, E_INVALIDARG,
             u"QVPackager::CPackager::ExtractDeployInterpreter", "'extractPath' is empty."},
            {"build manifest", [=] { return p4->BuildDeploymentPackage(nullptr, nullptr, nullptr); },
             E_POINTER, kBuild, "'manifest' is null."},
            {"build options", [=] { return p92->BuildDeploymentPackage(&manifest, u"p", nullptr); },
             E_POINTER, kBuild, "'deploymentOptions' is null."},
            {"build path null", [=] { return p4->BuildDeploymentPackage(&manifest4, nullptr, &options3); },
             E_POINTER, kBuild, "'packagePath' is null."},
            {"build path empty", [=] { return p92->BuildDeploymentPackage(&manifest, u"", &options92); },
             E_INVALIDARG, kBuild, "'packagePath' is empty."},
        };
    }

    TRef<IPackager92> p92_;
    TRef<IPackager4> p4_;
};

TEST_F(CPackagerArguments, EachCheckReturnsItsCodeAndTracesItsMessage)
{
    for (const auto& c : Cases())
    {
        CTraceCapture capture(CTraceSource::Packager, SourceLevels::Error);
        EXPECT_EQ(c.hr, c.call()) << c.what;
        const auto entries = capture.Listener().Entries();
        ASSERT_EQ(1u, entries.size()) << c.what;
        EXPECT_EQ(c.function, entries[0].record.function) << c.what;
        const std::regex line(std::string(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{7}Z [0-9a-f]{4,} E )") +
                              R"(CPackager\.cpp:\d+ )" +
                              std::regex_replace(c.message, std::regex(R"([.()'])"), R"(\$&)") + "$");
        EXPECT_TRUE(std::regex_match(entries[0].line, line)) << c.what << ": " << entries[0].line;
    }
}

TEST_F(CPackagerArguments, CodesDoNotDependOnTracing)
{
    CTraceCapture capture(CTraceSource::Packager, SourceLevels::Off);
    for (const auto& c : Cases())
    {
        EXPECT_EQ(c.hr, c.call()) << c.what;
    }
    EXPECT_TRUE(capture.Messages().empty());
}

TEST_F(CPackagerArguments, MethodsOpenAndCloseTheirScopeAroundTheChecks)
{
    CTraceCapture capture(CTraceSource::Packager, SourceLevels::All);
    const char16_t* name = nullptr;
    EXPECT_EQ(E_INVALIDARG, p4_->GetPatchFileName(nullptr, &name));
    const std::vector<std::string> expected = {
        "Entering QVPackager::CPackager::GetPatchFileName.",
        "'patch' is null.",
        "Leaving QVPackager::CPackager::GetPatchFileName.",
    };
    EXPECT_EQ(expected, capture.Messages());
}

TEST_F(CPackagerArguments, SignatureCheckClearsTheResultBeforeLaterChecks)
{
    QV_BOOL16 valid = 7;
    EXPECT_EQ(E_INVALIDARG, p4_->IsPatchFileSignatureValid(nullptr, u"f", &valid));
    EXPECT_EQ(0, valid);
}

TEST(CPackager, ListQueriesBeforeInitializeAreEmpty)
{
    TRef<IPackager92> p92;
    Create(IID_IPackager92, p92);
    TRef<IPackager3> p3;
    Create(IID_IPackager3, p3);
    using Query = std::function<HRESULT(PatchSpecifierList*)>;
    const std::pair<const char*, Query> queries[] = {
        {"92 installable",
         [&](PatchSpecifierList* l)
         {
             return p92->GetInstallablePatches(l);
         }},
        {"92 unresolved",
         [&](PatchSpecifierList* l)
         {
             return p92->GetUnresolvedPatches(l);
         }},
        {"3 installable",
         [&](PatchSpecifierList* l)
         {
             return p3->GetInstallablePatches(l);
         }},
        {"3 uninstallable",
         [&](PatchSpecifierList* l)
         {
             return p3->GetUninstallablePatches(l);
         }},
        {"3 unresolved",
         [&](PatchSpecifierList* l)
         {
             return p3->GetUnresolvedPatches(l);
         }},
    };
    for (const auto& [what, query] : queries)
    {
        PatchSpecifierList list{0xFFFFFFFFFFFFFFFFu, reinterpret_cast<const PatchSpecifier*>(&list)};
        EXPECT_EQ(S_OK, query(&list)) << what;
        EXPECT_EQ(0u, list.Count) << what;
        EXPECT_EQ(nullptr, list.Patches) << what;
    }
}

TEST(CPackager, CatalogMethodsBeforeInitializeReportNotInitialized)
{
    TRef<IPackager92> p92;
    Create(IID_IPackager92, p92);
    TRef<IPackager93> p93;
    TRef<IPackager2> p2;
    TRef<IPackager3> p3;
    TRef<IPackager4> p4;
    ASSERT_EQ(S_OK, p92->QueryInterface(IID_IPackager93, p93.Out()));
    ASSERT_EQ(S_OK, p92->QueryInterface(IID_IPackager2, p2.Out()));
    ASSERT_EQ(S_OK, p92->QueryInterface(IID_IPackager3, p3.Out()));
    ASSERT_EQ(S_OK, p92->QueryInterface(IID_IPackager4, p4.Out()));

    const PatchSpecifier patch{};
    const PackageManifest manifest{};
    const PackageManifest4 manifest4{};
    const DeploymentOptions92 options92{};
    const DeploymentOptions93 options93{};
    const DeploymentOptions2 options2{};
    const DeploymentOptions3 options3{};
    const char16_t* name = u"untouched";
    DownloadInformation info{u"u", u"f", 5, 0, 1};
    QV_BOOL16 valid = 1;

    struct SCase
    {
        const char* what;
        std::function<HRESULT()> call;
        const char* message;
    };
    const SCase cases[] = {
        {"file name", [&] { return p4->GetPatchFileName(&patch, &name); },
         "QVPackager::CPackager::GetPatchFileName invalid operation: Not initialized"},
        {"download", [&] { return p92->GetDownloadInformation(&patch, &info); },
         "QVPackager::CPackager::GetDownloadInformation invalid operation: Not initialized"},
        {"signature", [&] { return p3->IsPatchFileSignatureValid(&patch, u"f.exe", &valid); },
         "QVPackager::CPackager::IsPatchFileSignatureValid invalid operation: Not initialized"},
        {"build 92", [&] { return p92->BuildDeploymentPackage(&manifest, u"p", &options92); },
         "QVPackager::CPackager::BuildDeploymentPackage invalid operation: Not initialized"},
        {"build 93", [&] { return p93->BuildDeploymentPackage(&manifest, u"p", &options93); },
         "QVPackager::CPackager::BuildDeploymentPackage invalid operation: Not initialized"},
        {"build 2", [&] { return p2->BuildDeploymentPackage(&manifest, u"p", &options2); },
         "QVPackager::CPackager::BuildDeploymentPackage invalid operation: Not initialized"},
        {"build 3", [&] { return p3->BuildDeploymentPackage(&manifest, u"p", &options3); },
         "QVPackager::CPackager::BuildDeploymentPackage invalid operation: Not initialized"},
        {"build 4", [&] { return p4->BuildDeploymentPackage(&manifest4, u"p", &options3); },
         "QVPackager::CPackager::BuildDeploymentPackage invalid operation: Not initialized"},
    };
    for (const auto& c : cases)
    {
        CTraceCapture capture(CTraceSource::Packager, SourceLevels::Error);
        EXPECT_EQ(kNotInitialized, c.call()) << c.what;
        EXPECT_EQ(std::vector<std::string>{c.message}, capture.Messages()) << c.what;
    }
    EXPECT_EQ(std::u16string(u"untouched"), name);
    EXPECT_EQ(0, valid);
    // The download record is reset to "no file entry" before anything else.
    EXPECT_EQ(nullptr, info.Url);
    EXPECT_EQ(nullptr, info.FileName);
    EXPECT_EQ(0u, info.Size);
    EXPECT_EQ(1u, info.DownloadMethod);
    EXPECT_EQ(0, info.HasVendorCertificateRule);
}

TEST(CPackager, ExtractionNeedsNoInitializeAndReportsAMissingCatalog)
{
    TRef<IPackager4> p4;
    Create(IID_IPackager4, p4);
    CTraceCapture capture(CTraceSource::Packager, SourceLevels::Error);
    EXPECT_EQ(kNotInitialized, p4->ExtractDeployInterpreter(u"catalog.cab", u"out"));
    EXPECT_EQ(capture.Messages(),
              (std::vector<std::string>{"QVPackager::CPackager::ExtractDeployInterpreter invalid "
                                        "operation: Catalog file 'catalog.cab' not found."}));
}

TEST(PatchSpecifierKey, KeyAndRegionDecideEqualityAndReservedBytesDoNot)
{
    const QVPackager::PatchSpecifierEqual equal;
    const QVPackager::PatchSpecifierHash hash;
    const PatchSpecifier base{{0x11223344u, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}}, 1033, 0};
    PatchSpecifier otherReserved = base;
    otherReserved.Reserved = 0xBEEF;
    PatchSpecifier otherRegion = base;
    otherRegion.Region = 1031;
    PatchSpecifier otherKey = base;
    otherKey.Key.Data4[7] = 9;

    EXPECT_TRUE(equal(base, otherReserved));
    EXPECT_EQ(hash(base), hash(otherReserved));
    EXPECT_FALSE(equal(base, otherRegion));
    EXPECT_FALSE(equal(base, otherKey));
}

} // namespace
