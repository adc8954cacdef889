/*
 * Checks that filter text becomes null-separated captions and patterns with an extra null at the
 * end, and that an unpaired caption throws.
 */
#include "Forms.Dialogs.h"

#include <gtest/gtest.h>

#include "Rtl.Exception.h"

using namespace platform;

TEST(Dialogs, FilterTextBecomesTheSystemForm)
{
    EXPECT_EQ(FilterToSystem("Plain text|*.txt|CSV|*.csv"), std::string("Plain text\0*.txt\0CSV\0*.csv\0\0", 28));
    EXPECT_EQ(FilterToSystem(""), std::string("\0\0", 2));
    EXPECT_THROW(FilterToSystem("Plain text|*.txt|CSV"), EConvertError);
}
