/*
 * Checks that an error caught through a base class keeps its message and code, and that read
 * errors count as stream errors.
 */
#include "Rtl.Exception.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Exception, FamiliesKeepMessageAndCode)
{
    try {
        throw EOSError("CreateMutexW failed", 5);
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "CreateMutexW failed");
        EXPECT_EQ(dynamic_cast<const EOSError&>(e).ErrorCode(), 5u);
    }
    EXPECT_THROW(throw EReadError("short"), EStreamError);
}
