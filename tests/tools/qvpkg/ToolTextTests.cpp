/*
 * Checks three helpers of the packaging tool: the part path check that refuses names which could
 * leave the output folder, the parser for patch specifiers in their brace and prefixed forms, and
 * the listing and sharding of request files. The shard test confirms that, for several shard
 * counts, the shards together cover the sorted file list exactly once.
 */
#include "PartPath.h"
#include "PatchText.h"
#include "RequestFiles.h"

#include "QVPackager.hpp"

#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace
{

TEST(PartPathTests, NamesThatCouldLeaveTheFolderAreRefused)
{
    // The bad names cover empty, absolute, parent steps, dot segments, empty segments, a trailing
    // slash, backslashes and drive prefixes.
    for (const char* bad : {"", "/etc/passwd", "../x", "a/../../x", "a/..", "./a", "a//b", "a/", "a\\b",
                            "..\\x", "C:x", "c:/x", "a/./b"})
    {
        EXPECT_FALSE(qvpkg::SafePartPath("/out", bad)) << bad;
    }
    // The length is given explicitly so the embedded NUL reaches the check; a plain literal would
    // end at it.
    EXPECT_FALSE(qvpkg::SafePartPath("/out", std::string_view("a\0b", 3)));
    EXPECT_EQ(qvpkg::SafePartPath("/out", "deployment/urls.obf"),
              std::filesystem::path("/out/deployment/urls.obf"));
    EXPECT_EQ(qvpkg::SafePartPath("/out", "[Content_Types].xml"),
              std::filesystem::path("/out/[Content_Types].xml"));
    // Two dots inside a name are accepted; only whole ".." segments are refused.
    EXPECT_EQ(qvpkg::SafePartPath("/out", "a..b/c"), std::filesystem::path("/out/a..b/c"));
}

TEST(PatchTextTests, KeysAndRegionsParseInEveryFormAndNothingElse)
{
    auto guid = qvpkg::ParsePatchSpecifier("{11111111-2222-3333-4444-555555555555}:1033");
    ASSERT_TRUE(guid);
    EXPECT_EQ(QVPackager::FormatPatch(*guid), "11111111-2222-3333-4444-555555555555,1033");
    // The largest 32-bit id, 4294967295, is accepted and formats as FFFFFFFF in the first group.
    auto sp = qvpkg::ParsePatchSpecifier("sp:4294967295:0");
    ASSERT_TRUE(sp);
    EXPECT_EQ(QVPackager::FormatPatch(*sp), "FFFFFFFF-0001-0000-0000-000000000000,0");
    // Refused: a brace-less key without region, region 65536 (above 16 bits), a negative or empty
    // region, a non-numeric id, id 4294967296 (above 32 bits), an unknown prefix, a missing prefix
    // and trailing whitespace.
    for (const char* bad : {"11111111-2222-3333-4444-555555555555", "id:1:65536", "id:1:-1", "id:x:1",
                            "id:4294967296:1", "xx:1:1", "id:1:", ":1", "id:1:1 "})
    {
        EXPECT_FALSE(qvpkg::ParsePatchSpecifier(bad)) << bad;
    }
}

TEST(RequestFilesTests, ShardsPartitionTheOrderedFolder)
{
    // Refused: empty text, no slash, an index equal to the count, a negative index, a zero count,
    // letters and a third part.
    for (const char* bad : {"", "1", "2/2", "-1/2", "0/0", "a/2", "0/2/3"})
    {
        EXPECT_FALSE(qvpkg::ParseShard(bad)) << bad;
    }
    QVTest::CTempDir dir;
    // "notes.txt" and the directory "sub.json" must both be skipped, so only regular ".json" files
    // are listed.
    for (const char* name : {"m10.json", "m02.json", "m01.json", "notes.txt", "B.json"})
    {
        std::ofstream(dir.Path() / name) << "{}";
    }
    std::filesystem::create_directory(dir.Path() / "sub.json");
    const auto files = qvpkg::ListRequestFiles(dir.Path());
    std::vector<std::string> names;
    for (const auto& file : files)
    {
        names.push_back(file.filename().string());
    }
    // Ordering is by character code, so uppercase "B.json" comes before the lowercase names.
    EXPECT_EQ(names, (std::vector<std::string>{"B.json", "m01.json", "m02.json", "m10.json"}));

    for (unsigned count : {1u, 2u, 3u, 5u})
    {
        // A multiset, so a file picked by two shards shows up as a duplicate; count 5 exceeds the
        // four files, so some shards must be empty.
        std::multiset<std::filesystem::path> seen;
        for (unsigned index = 0; index < count; ++index)
        {
            for (const auto& file : qvpkg::SelectShard(files, {index, count}))
            {
                seen.insert(file);
            }
        }
        EXPECT_EQ(seen, std::multiset<std::filesystem::path>(files.begin(), files.end()))
            << count << " shards";
    }
}

} // namespace
