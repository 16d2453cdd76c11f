/*
 * Checks the string helpers for OPC part names: slash handling, extension and stem extraction,
 * which parts count as special, and where a part's relationships part lives.
 */
#include "Opc/PartNames.h"

#include <gtest/gtest.h>

TEST(PartNamesTests, NamesAndExtensions)
{
    EXPECT_EQ(u"a/b.xml", Opc::NormalizeNewPartName(u"/a\\b.xml"));
    EXPECT_EQ(u"a/b.xml", Opc::StripLeadingSlash(u"/a/b.xml"));
    EXPECT_EQ(u"obf", Opc::GetExtension(u"deployment/urls.obf"));
    // The extension comes only from the last path segment, so a dot in a folder name is ignored.
    EXPECT_EQ(u"", Opc::GetExtension(u"a.b/file"));
    EXPECT_TRUE(Opc::IsSpecialPart(u"_rels/.rels"));
    // Extension matching for special parts ignores case.
    EXPECT_TRUE(Opc::IsSpecialPart(u"x/y.PSDSXS"));
    EXPECT_FALSE(Opc::IsSpecialPart(u"x/rels"));
    EXPECT_EQ(u"package/services/_rels/origin.psdsor.rels",
              Opc::RelationshipsPartName(u"/package/services/origin.psdsor"));
    EXPECT_EQ(u"_rels/top.xml.rels", Opc::RelationshipsPartName(u"top.xml"));
    EXPECT_EQ(u"c", Opc::GetFileStem(u"a/b/c.psdsxs"));
}
