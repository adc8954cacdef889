/*
 * Checks that the SVG detection skips a byte order mark, declarations, comments and a doctype, and
 * then judges by the first real tag.
 */
#include <gtest/gtest.h>

#include "Lantra.SvgSniff.h"

#include <string>

using namespace lantra;

TEST(LantraSvgSniff, FirstTagDecides)
{
    struct TCase {
        std::string Text;
        bool Svg;
    };
    // The first entry hides closing brackets in comments and quoted values, where they must not
    // end the doctype early.
    const TCase Cases[] = {
        {"\xEF\xBB\xBF<?xml version='1.0'?>\n<!-- a > b -->\n<!DOCTYPE svg [<!ENTITY e \"x>y\"> <!-- ] > --> "
         "<!ELEMENT q '[>]'>]>\n  <SVG width='1'>",
         true},
        {"<svg", true},
        {"<sv", false},
        {"<sv ", false},
        {"<svgx", true},
        {"<html><svg>", false},
        {"hello <svg>", false},
        {"<!-- unterminated <svg>", false},
        {"<!DOCTYPE svg [ <svg>", false},
        {"<?xml ?>", false},
    };
    for (const TCase& C : Cases) EXPECT_EQ(LooksLikeSvg(C.Text), C.Svg) << C.Text;
    // The search covers a limited prefix: a tag behind 4100 spaces is missed, but behind 3900 it
    // is found.
    std::string Late(4100, ' ');
    Late += "<svg>";
    EXPECT_FALSE(LooksLikeSvgBuffer(reinterpret_cast<const uint8_t*>(Late.data()), static_cast<int>(Late.size())));
    EXPECT_TRUE(
        LooksLikeSvgBuffer(reinterpret_cast<const uint8_t*>(Late.data() + 200), static_cast<int>(Late.size() - 200)));
    EXPECT_FALSE(LooksLikeSvgBuffer(nullptr, 10));
    EXPECT_FALSE(LooksLikeSvgBuffer(reinterpret_cast<const uint8_t*>("<svg>"), 0));
}
