/*
 * Pins the cache key of a font description, the choice of an installed face for a CSS family list,
 * and the monospace check. Installed faces come in through a predicate, so the results do not
 * depend on the fonts of the machine.
 */
#include <gtest/gtest.h>

#include <set>

#include "Lantra.FontDescription.h"

using namespace lantra;

TEST(LantraFontDescription, CacheKey)
{
    TLantraFontDescription D;
    D.Init();
    D.Family = "Arial";
    D.Size = 16;
    EXPECT_EQ(D.CacheKey(), "Arial:sz=16:st=0:va=0:w=400:ephs=:ephc=000000FF:ephp=0");
    TLantraFontDescription E = D;
    // Decoration is left out of the key, so descriptions that differ in nothing else get the same
    // one; weight, variant and size each have to change it.
    E.DecorationLine = 1;
    E.DecorationColor = WebColorWhite();
    EXPECT_EQ(E.CacheKey(), D.CacheKey());
    E.Weight = 700;
    EXPECT_NE(E.CacheKey(), D.CacheKey());
    E = D;
    E.Variant = 1;
    EXPECT_NE(E.CacheKey(), D.CacheKey());
    E = D;
    E.Size = 12.5f;
    EXPECT_EQ(E.CacheKey().substr(0, 14), "Arial:sz=12.5:");
}

TEST(LantraFontDescription, FaceResolution)
{
    const std::set<std::string> Installed = {"Segoe UI", "Arial", "Consolas", "Times New Roman"};
    auto Has = [&](const std::string& F) { return Installed.count(F) > 0; };
    auto Missing = [](const std::string&) { return false; };
    EXPECT_EQ(ResolveFontFace("\"Helvetica\", sans-serif", Has), "Arial");
    EXPECT_EQ(ResolveFontFace("\"Segoe UI\"", Has), "Segoe UI");
    EXPECT_EQ(ResolveFontFace("", Has), "Segoe UI");
    // With no face installed the empty list still gets a name, so this input never yields an empty
    // face.
    EXPECT_EQ(ResolveFontFace("", Missing), "Arial");
    EXPECT_EQ(ResolveFontFace("MONOSPACE", Has), "Consolas");
    EXPECT_EQ(ResolveFontFace(" 'Nope' , serif", Has), "Times New Roman");
    EXPECT_EQ(GenericFamilyToFace("Fancy Face"), "Fancy Face");
    EXPECT_EQ(LegacyFamilyAlias("MS Sans Serif"), "Microsoft Sans Serif");
    EXPECT_EQ(LegacyFamilyAlias("Verdana"), "");
}

TEST(LantraFontDescription, Monospace)
{
    EXPECT_TRUE(IsMonospaceFamily("monospace"));
    EXPECT_TRUE(IsMonospaceFamily(" \"monospace\", serif"));
    EXPECT_TRUE(IsMonospaceFamily("MonoSpace"));
    EXPECT_FALSE(IsMonospaceFamily("monospaced"));
    // The first family decides; a later monospace does not count.
    EXPECT_FALSE(IsMonospaceFamily("serif, monospace"));
}
