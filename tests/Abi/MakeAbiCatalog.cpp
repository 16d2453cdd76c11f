// Writes what the C caller's test works on into one folder: the small catalog, signed by the test
// signer, and "roots.pem", the trusted root that verifies it.
#include "support/Packager/SmallCatalog.h"
#include "support/TestPki.h"

#include <cstdio>
#include <exception>
#include <filesystem>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s output-folder\n", argv[0]);
        return 2;
    }
    try
    {
        const std::filesystem::path folder = argv[1];
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        QVTest::SSmallCatalog::Write(folder / "catalog.zip", true);
        std::filesystem::copy_file(QVTest::CTestPki::Shared().Ca().certificatePem, folder / "roots.pem");
        return 0;
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "%s\n", error.what());
    }
    catch (...)
    {
        std::fprintf(stderr, "failed\n");
    }
    return 1;
}
