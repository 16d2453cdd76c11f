// Writes what the C caller's test works on into one folder: the small catalog, signed by the test
// signer, and "roots.pem", the trusted root that verifies it.
#include "support/FixtureProgram.h"
#include "support/Packager/SmallCatalog.h"
#include "support/TestPki.h"

#include <filesystem>

int main(int argc, char** argv)
{
    return QVTest::RunFixtureProgram(
        argc, argv,
        [](const std::filesystem::path& folder)
        {
            QVTest::SSmallCatalog::Write(folder / "catalog.zip", true);
            std::filesystem::copy_file(QVTest::CTestPki::Shared().Ca().certificatePem, folder / "roots.pem");
        });
}
