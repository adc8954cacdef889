/*
 * Pins the numbering of the built-in names and the rules for turning text into ids and back. The
 * intern table outlives a single test, so names added by one stay there for the others. Literal
 * numbers guard the order of the built-in list, while the round trip guards the match between ids,
 * identifiers and text.
 */
#include <gtest/gtest.h>

#include "Lantra.StringId.h"

#include <algorithm>
#include <string>

using namespace lantra;

TEST(LantraStringId, BuiltinTable)
{
    // The empty name and "*" follow the built-ins; only this test may intern new names first.
    EXPECT_EQ(StringIdOf(""), LantraEmptyNameId);
    EXPECT_EQ(StringIdOf("*"), LantraUniversalId);
    const int32_t First = StringIdOf("not-a-builtin-name");
    EXPECT_GE(First, 383);

    struct TCase {
        int32_t Id;
        const char* Name;
    };
    const TCase Cases[] = {
        {lsid_a, "a"},
        {lsid_div, "div"},
        {lsid_wbr, "wbr"},
        {lsid_annotation_xml, "annotation-xml"},
        {lsid__tag_before, "-tag-before"},
        {lsid_root, "root"},
        {lsid_focus_within, "focus-within"},
        {lsid_background, "background"},
        {lsid__lantra_border_spacing_x, "-lantra-border-spacing-x"},
        {lsid_counter_increment, "counter-increment"},
        {lsid_deg, "deg"},
        {lsid_none, "none"},
        {lsid_and, "and"},
        {lsid_keyword, "keyword"},
        {lsid_monochrome, "monochrome"},
    };
    // A name inserted into the list shifts the ids behind it: one added before div would turn 37
    // into 38 and fail here, though the round trip below would still pass.
    const int32_t Expected[] = {0, 37, 149, 151, 152, 156, 176, 178, 196, 338, 339, 345, 358, 368, 380};
    for (size_t i = 0; i < std::size(Cases); ++i) {
        SCOPED_TRACE(Cases[i].Name);
        EXPECT_EQ(Cases[i].Id, Expected[i]);
        EXPECT_EQ(StringIdName(Cases[i].Id), Cases[i].Name);
        EXPECT_EQ(StringIdOf(Cases[i].Name), Cases[i].Id);
    }
}

// Every built-in id names its text and the text finds the id again (a repeated text would find the
// first); the identifier is the text with '-' spelled '_'.
TEST(LantraStringId, EveryBuiltinRoundTrips)
{
    struct TEntry {
        int32_t Id;
        const char* Identifier;
        const char* Text;
    };
    const TEntry Entries[] = {
#define LANTRA_STRING_ID(Identifier, Text) {lsid_##Identifier, #Identifier, Text},
#include "Lantra.StringId.List.h"
#undef LANTRA_STRING_ID
    };
    // The list expands to one row per entry, so its length has to match the count constant.
    ASSERT_EQ(std::size(Entries), size_t(LantraBuiltinIdCount));
    for (const TEntry& E : Entries) {
        SCOPED_TRACE(E.Text);
        EXPECT_EQ(StringIdName(E.Id), E.Text);
        EXPECT_EQ(FindStringId(E.Text), E.Id);
        std::string Spelled = E.Identifier;
        std::replace(Spelled.begin(), Spelled.end(), '_', '-');
        EXPECT_EQ(Spelled, E.Text);
    }
}

TEST(LantraStringId, CaseFolding)
{
    // Custom property names, which start with two dashes, keep their case; DIV folds and finds div
    // at 37.
    EXPECT_EQ(StringIdOf("DIV"), 37);
    EXPECT_NE(StringIdOf("--Main-Color"), StringIdOf("--main-color"));
    EXPECT_EQ(InternStringId("Foo-Class"), InternStringId("Foo-Class"));
    // InternStringId keeps case where StringIdOf folds it, so the same text leads to two ids.
    EXPECT_NE(InternStringId("Foo-Class"), StringIdOf("Foo-Class"));
    // Ids below or above the table give an empty name instead of failing.
    EXPECT_EQ(StringIdName(-1), "");
    EXPECT_EQ(StringIdName(1 << 30), "");
}

TEST(LantraStringId, IsCssPropertyId)
{
    EXPECT_TRUE(IsCssPropertyId("COLOR"));
    EXPECT_TRUE(IsCssPropertyId("--x"));
    // Two dashes alone, with no name after them, are not a custom property.
    EXPECT_FALSE(IsCssPropertyId("--"));
    EXPECT_FALSE(IsCssPropertyId("deg"));
    EXPECT_FALSE(IsCssPropertyId("hover"));
    EXPECT_FALSE(IsCssPropertyId("no-such-property-anywhere"));
    EXPECT_EQ(FindStringId("no-such-property-anywhere"), -1); // looked up without interning
}
