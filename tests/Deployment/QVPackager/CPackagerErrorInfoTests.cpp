/*
 * Tests the packager's last-error text, read through IPackagerErrorInfo. A failing call stores the
 * same text that the Packager trace source records at Error level, whether tracing is on or not.
 * Successful calls and a failed QueryInterface leave the stored text as it was. Each thread and
 * each object sees only its own text. Each catalog problem gives its own reason. The last test
 * drives CLastErrors directly, which keeps messages for a bounded number of threads.
 */
#include "QVCore/CString.h"
#include "QVPackager/CLastErrors.h"
#include "support/CMemoryTraceListener.h"
#include "support/Packager/PackagerFixture.h"
#include "support/ScopedEnvironment.h"
#include "support/TestPki.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <thread>
#include <vector>

using namespace QVCore::Diagnostics;
using namespace QVTest;

namespace
{

namespace fs = std::filesystem;

// hr is GetLastErrorMessage's result: the tests expect S_OK when a message is held and S_FALSE
// with "no error" when none is.
struct SLastError
{
    HRESULT hr;
    std::string text;
};

// What the object's error information says for the calling thread.
SLastError LastError(IUnknown* object)
{
    TRef<IPackagerErrorInfo> info;
    if (object->QueryInterface(IID_IPackagerErrorInfo, info.Out()) != S_OK)
    {
        // E_NOINTERFACE with empty text marks an object without the error interface, so the
        // comparisons fail instead of the query crashing.
        return {E_NOINTERFACE, ""};
    }
    std::vector<char16_t> buffer(4096);
    std::uint32_t length = 0;
    // Only the first length characters the call reports are converted to text.
    const HRESULT hr =
        info->GetLastErrorMessage(buffer.data(), static_cast<std::uint32_t>(buffer.size()), &length);
    return {hr, QVCore::CString::ToMultiByte(std::u16string(buffer.data(), length))};
}

template <class T>
IUnknown* Unknown(const TRef<T>& ref)
{
    return reinterpret_cast<IUnknown*>(ref.p);
}

class CPackagerErrorInfo : public CPackagerFixture
{
protected:
    SLastError Last() const { return LastError(Unknown(packager_)); }

    // Initialize asking for one patch, so that the catalog is opened.
    HRESULT InitializeFrom(const std::u16string& catalog) const
    {
        const std::vector<PatchSpecifier> request = {P1(1033)};
        InitializeParameters parameters = Parameters(request);
        // parameters keeps just the pointer, so catalog must outlive the Initialize call.
        parameters.CatalogPath = catalog.c_str();
        return packager_->Initialize(&parameters);
    }
};

TEST_F(CPackagerErrorInfo, MessageIsTheTracedErrorRecordWhetherOrNotTracingIsOn)
{
    const std::u16string missing = U16(temp_.Path() / "missing.zip");
    const PatchSpecifier patch = P1(1033);
    const char16_t* name = nullptr;
    struct SCase
    {
        const char* what;
        std::function<HRESULT()> call;
    };
    // Four different ways to fail: a null output pointer, a call before Initialize, a missing
    // catalog and a null build manifest; each one is called twice below.
    const SCase cases[] = {
        {"refused argument",
         [&]
         {
             return packager_->GetUnresolvedPatches(nullptr);
         }},
        {"not initialised",
         [&]
         {
             return packager_->GetPatchFileName(&patch, &name);
         }},
        {"missing catalog",
         [&]
         {
             return InitializeFrom(missing);
         }},
        {"refused build argument",
         [&]
         {
             return packager_->BuildDeploymentPackage(nullptr, u"p.zip",
                                                      static_cast<DeploymentOptions3*>(nullptr));
         }},
    };
    for (const auto& c : cases)
    {
        // Tracing off: the message is composed all the same.
        {
            CTraceCapture off(CTraceSource::Packager, SourceLevels::Off);
            EXPECT_TRUE(FAILED(c.call())) << c.what;
            // With the level Off the capture sees nothing, yet the message is still stored, as
            // untraced shows.
            EXPECT_TRUE(off.Messages().empty()) << c.what;
        }
        const SLastError untraced = Last();
        EXPECT_EQ(S_OK, untraced.hr) << c.what;

        CTraceCapture capture(CTraceSource::Packager, SourceLevels::Error);
        EXPECT_TRUE(FAILED(c.call())) << c.what;
        const auto records = capture.Listener().Entries();
        // Exactly one Error record per failing call, so that record's message can stand for what
        // was traced.
        ASSERT_EQ(1u, records.size()) << c.what;
        EXPECT_EQ(TraceEventType::Error, records[0].eventType) << c.what;
        const std::string traced = QVCore::CString::ToMultiByte(records[0].message);
        EXPECT_EQ(traced, Last().text) << c.what;
        // Equal texts with tracing on and off show that the message is composed in the same way
        // either way.
        EXPECT_EQ(traced, untraced.text) << c.what;
    }
}

TEST_F(CPackagerErrorInfo, NoErrorUntilACallFailsAndSuccessDoesNotClearIt)
{
    // Before any failure the object answers S_FALSE and "no error", and a successful Initialize
    // keeps it that way.
    EXPECT_EQ(S_FALSE, Last().hr);
    EXPECT_EQ("no error", Last().text);
    ASSERT_EQ(S_OK, InitializeWith({P1(1033)}));
    EXPECT_EQ(S_FALSE, Last().hr);

    EXPECT_EQ(E_INVALIDARG, packager_->GetInstallablePatches(nullptr));
    // This second successful Initialize leaves the earlier null-argument message in place.
    EXPECT_EQ(S_OK, InitializeWith({P1(1033)}));
    EXPECT_EQ(S_OK, Last().hr);
    EXPECT_EQ("'installablePatches' is null.", Last().text);

    // A query that fails is no failed call of the packager's.
    void* none = nullptr;
    // kUnknown as the interface id: the failed query returns E_NOINTERFACE but does not replace
    // the stored message.
    EXPECT_EQ(E_NOINTERFACE, packager_->QueryInterface(kUnknown, &none));
    EXPECT_EQ("'installablePatches' is null.", Last().text);
}

TEST_F(CPackagerErrorInfo, EachThreadAndEachObjectSeesOnlyItsOwnError)
{
    TRef<IPackager93> other;
    Create(IID_IPackager93, other);
    const std::u16string missing = U16(temp_.Path() / "missing.zip");

    EXPECT_EQ(E_INVALIDARG, packager_->GetUnresolvedPatches(nullptr));
    SLastError second{}, secondOnOther{}, third{};
    std::thread(
        [&]
        {
            // On this thread the error is stored for packager_ alone: other has nothing here, and
            // a later thread that never failed sees "no error".
            EXPECT_EQ(kNotInitialized, InitializeFrom(missing));
            second = Last();
            secondOnOther = LastError(Unknown(other));
        })
        .join();
    std::thread([&] { third = Last(); }).join();

    EXPECT_EQ(S_OK, second.hr);
    EXPECT_NE(std::string::npos, second.text.find("missing.zip' not found.")) << second.text;
    EXPECT_EQ(S_FALSE, secondOnOther.hr);
    EXPECT_EQ(S_FALSE, third.hr);
    EXPECT_EQ("no error", third.text);
    // The main thread still sees its own message even though the second thread failed afterwards.
    EXPECT_EQ("'unresolvedPatches' is null.", Last().text);
    EXPECT_EQ(S_FALSE, LastError(Unknown(other)).hr);
}

TEST_F(CPackagerErrorInfo, CatalogProblemsEachGiveTheirReason)
{
    const auto& pki = CTestPki::Shared();
    const fs::path folder = temp_.Path() / "folder.zip";
    // A directory with a zip name, which the reader reports as not found, just like a missing
    // file.
    fs::create_directory(folder);
    const fs::path random = temp_.Path() / "random.zip";
    {
        std::ofstream out(random, std::ios::binary);
        // Writes 4096 bytes that the reader rejects as "Invalid ZIP archive".
        for (int i = 0; i < 4096; ++i)
        {
            out.put(static_cast<char>((i * 7919) ^ (i >> 3)));
        }
    }
    const fs::path untrusted = temp_.Path() / "untrusted.zip";
    SSmallCatalog::Write(untrusted, true);
    // The trusted roots hold only an unrelated certificate, so validating the signing certificate
    // of the untrusted catalog fails.
    CScopedEnvironment roots("QV_TRUSTED_ROOTS", pki.WriteBundle("other.pem", {&pki.Unrelated()}).string());

    const std::string prefix = "QVPackager::CPackager::Initialize invalid operation: ";
    struct SCase
    {
        fs::path catalog;
        std::string message;
    };
    const SCase cases[] = {
        {temp_.Path() / "missing.zip",
         "Catalog file '" + (temp_.Path() / "missing.zip").string() + "' not found."},
        // A folder is no catalog file: the reader's own answer for it.
        {folder, "Catalog file '" + folder.string() + "' not found."},
        {random, "Invalid ZIP archive"},
        {untrusted, "Signing certificate validation failed in '" + untrusted.string() + "'."},
    };
    for (const auto& c : cases)
    {
        // Each failure returns kNotInitialized, and the stored message is the prefix plus that
        // case's reason.
        EXPECT_EQ(kNotInitialized, InitializeFrom(U16(c.catalog))) << c.catalog;
        const SLastError last = Last();
        EXPECT_EQ(S_OK, last.hr) << c.catalog;
        EXPECT_EQ(prefix + c.message, last.text);
    }
}

TEST_F(CPackagerErrorInfo, MissingFileNameOverrideIsNamed)
{
    const fs::path vendor = temp_.Path() / "vendor";
    fs::create_directory(vendor);
    const std::u16string vendorPath = U16(vendor);
    const std::vector<PatchSpecifier> request = {P1(1033)};
    InitializeParameters parameters = Parameters(request);
    parameters.VendorPatchesPath = vendorPath.c_str();
    ASSERT_EQ(S_OK, packager_->Initialize(&parameters));

    // The override names a file that the empty vendor folder does not contain, so the build cannot
    // add it to the package.
    const PatchToDeploy patch{P1(1033), 1, u"override.exe"};
    PackageManifest4 manifest{};
    manifest.MachineName = u"HOST";
    manifest.MachineId = 1;
    manifest.PatchesToDeployCount = 1;
    manifest.PatchesToDeploy = &patch;
    const DeploymentOptions3 options{};
    const std::u16string package = U16(temp_.Path() / "host.zip");
    // The build fails with E_FAIL, and its stored message ends with the full path of the missing
    // file.
    EXPECT_EQ(E_FAIL, packager_->BuildDeploymentPackage(&manifest, package.c_str(), &options));
    // The builder's message for a file that must go into the package and is missing is its path.
    EXPECT_EQ(S_OK, Last().hr);
    EXPECT_EQ(QVTest::WithSlashes("QVPackager::CPackager::BuildDeploymentPackage QVCore exception: " +
                                  (vendor / "override.exe").string()),
              QVTest::WithSlashes(Last().text));
}

// The store itself: bounded, and the oldest thread's message gives way.
TEST(CLastErrors, KeepsTheLatestMessagesOfAtMostItsLimitOfThreads)
{
    // A fresh store finds nothing, and a second Keep on the same thread replaces the first
    // message.
    QVPackager::CLastErrors errors;
    EXPECT_FALSE(errors.Find());
    errors.Keep(u"first");
    errors.Keep(u"second");
    EXPECT_EQ(u"second", errors.Find().value_or(u"none"));

    // As many other threads as the store holds, each failing once, push this thread's out.
    for (std::size_t i = 0; i < QVPackager::CLastErrors::kMaxThreads; ++i)
    {
        // Each thread is joined before the next one starts; kMaxThreads of them, each keeping one
        // message, push this thread's entry out.
        std::thread([&, i] { errors.Keep(u"thread " + QVCore::CString::ToWideChar(std::to_string(i))); })
            .join();
    }
    // The entry is gone, and the next Keep stores a new one for this thread.
    EXPECT_FALSE(errors.Find());
    errors.Keep(u"again");
    EXPECT_EQ(u"again", errors.Find().value_or(u"none"));
}

} // namespace
