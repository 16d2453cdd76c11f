/*
 * Tests qvpkg::ReadCatalogDescription, which reads a catalog description from a JSON file into
 * vendor criteria and patches. Vendor ids and file sizes must accept the full unsigned 64-bit
 * range. Values out of range, unknown keys and text that is not JSON must each throw
 * CRequestError, with the JSON path and the allowed range, and the message must end with a pointer
 * to the README's section on the format.
 */
#include "CRequestError.h"
#include "CatalogDescription.h"

#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <fstream>

namespace
{

// Writes the text to catalog.json in the directory, replacing any earlier file. The temporary
// stream is flushed when the statement ends, so the file is complete on return.
std::filesystem::path WriteDescription(const QVTest::CTempDir& dir, const std::string& json)
{
    const auto path = dir.Path() / "catalog.json";
    std::ofstream(path) << json;
    return path;
}

// Vendor ids (of a rule and of a patch) and file sizes take every unsigned 64-bit value.
TEST(CatalogDescriptionTests, VendorIdsAndFileSizesTakeTheWholeUnsignedRange)
{
    QVTest::CTempDir dir;
    // 18446744073709551615 is the largest unsigned 64-bit value, and 9223372036854775808 is one
    // past the largest signed value. Both must come through unchanged, so the reader cannot go
    // through a signed 64-bit integer.
    const auto description = qvpkg::ReadCatalogDescription(WriteDescription(dir, R"({
        "vendors": [{"id": 18446744073709551615, "rule": "allOsTrusted"},
                    {"id": 9223372036854775808, "rule": "allOsTrusted"}],
        "patches": [{"key": "id:1", "baseFileName": "a.exe", "vendor": 18446744073709551615,
                     "files": [{"size": 18446744073709551615}, {"size": 9223372036854775808}]}]})"));
    ASSERT_EQ(2u, description.vendorCriteria.size());
    EXPECT_EQ(18446744073709551615u, description.vendorCriteria[0].vendorId);
    EXPECT_EQ(9223372036854775808u, description.vendorCriteria[1].vendorId);
    ASSERT_EQ(1u, description.patches.size());
    const auto& patch = description.patches[0].patch;
    EXPECT_EQ(18446744073709551615u, patch.certificateSetVendor.value());
    ASSERT_EQ(2u, patch.files.size());
    EXPECT_EQ(18446744073709551615u, patch.files[0].size);
    EXPECT_EQ(9223372036854775808u, patch.files[1].size);
}

// A value out of range is refused with the range, and every complaint about a description points to
// the README's section on the format.
TEST(CatalogDescriptionTests, ComplaintsNameTheRangeAndTheReadmeSection)
{
    // Region 65536 is one past the 16-bit limit, and "vendr" is a misspelled key. A JSON syntax
    // error must also end with the README pointer.
    const struct
    {
        const char* json;
        const char* problem;
    } cases[] = {
        {R"({"vendors": [{"id": -1, "rule": "allOsTrusted"}]})",
         "$.vendors[0].id: expected an integer from 0 to 18446744073709551615, found -1"},
        {R"({"patches": [{"key": "id:1", "baseFileName": "a.exe", "files": [{"size": -5}]}]})",
         "$.patches[0].files[0].size: expected an integer from 0 to 18446744073709551615, found -5"},
        {R"({"languages": [{"id": 1, "name": "English", "shortName": "ENU", "regions": [65536]}]})",
         "$.languages[0].regions[0]: expected an integer from 0 to 65535, found 65536"},
        {R"({"patches": [{"key": "id:1", "baseFileName": "a.exe", "vendr": 1}]})",
         "$.patches[0].vendr: unknown key"},
        {R"({"patches": )", "not valid JSON"},
    };
    for (const auto& c : cases)
    {
        // Each case writes into its own fresh directory.
        QVTest::CTempDir dir;
        try
        {
            qvpkg::ReadCatalogDescription(WriteDescription(dir, c.json));
            ADD_FAILURE() << c.json << ": accepted";
        }
        catch (const qvpkg::CRequestError& error)
        {
            const std::string message = error.what();
            EXPECT_NE(std::string::npos, message.find(c.problem)) << message;
            EXPECT_TRUE(message.ends_with("(the catalog description format is described in README.md, "
                                          "\"Catalog descriptions\")"))
                << message;
        }
    }
}

} // namespace
