#pragma once
// Exact-message exception checks:
//   EXPECT_THROW_MSG(Stream.Read(Buffer, 4), platform::EReadError, "Stream read error");
// The statement must raise Type (or a class derived from it) whose message is exactly Text. Another
// exception, or none, fails with what happened instead. The message is Message() where the class
// has one (the protocol library's exceptions), else what().

#include <gtest/gtest.h>

#include <exception>
#include <string>

namespace testkit {

template <class E> std::string ExceptionText(const E& Error)
{
    if constexpr (requires { Error.Message(); })
        return std::string(Error.Message());
    else
        return Error.what();
}

// The message of the exception of class E that Action raises; "<no exception>" when it raises
// none (another class passes through and fails the test).
template <class E, class F> std::string MessageOf(F&& Action)
{
    try {
        Action();
    } catch (const E& Error) {
        return ExceptionText(Error);
    }
    return "<no exception>";
}

} // namespace testkit

#define TESTKIT_THROW_MSG_(Statement, Type, Text, Fail)                                                                \
    do {                                                                                                               \
        std::string testkit_what_;                                                                                     \
        int testkit_outcome_ = 0; /* 0 nothing, 1 Type, 2 another std::exception, 3 something else */                  \
        try {                                                                                                          \
            Statement;                                                                                                 \
        } catch (const Type& testkit_error_) {                                                                         \
            testkit_outcome_ = 1;                                                                                      \
            testkit_what_ = ::testkit::ExceptionText(testkit_error_);                                                  \
        } catch (const std::exception& testkit_error_) {                                                               \
            testkit_outcome_ = 2;                                                                                      \
            testkit_what_ = testkit_error_.what();                                                                     \
        } catch (...) {                                                                                                \
            testkit_outcome_ = 3;                                                                                      \
        }                                                                                                              \
        const std::string testkit_expected_ = (Text);                                                                  \
        if (testkit_outcome_ == 0)                                                                                     \
            Fail() << "Expected: " #Statement " throws " #Type " \"" << testkit_expected_                              \
                   << "\"\n  Actual: it throws nothing";                                                               \
        else if (testkit_outcome_ == 2)                                                                                \
            Fail() << "Expected: " #Statement " throws " #Type "\n  Actual: another exception: " << testkit_what_;     \
        else if (testkit_outcome_ == 3)                                                                                \
            Fail() << "Expected: " #Statement " throws " #Type "\n  Actual: an exception of no std class";             \
        else if (testkit_what_ != testkit_expected_)                                                                   \
            Fail() << #Statement " throws " #Type " with the message\n  \"" << testkit_what_ << "\"\nExpected:\n  \""  \
                   << testkit_expected_ << "\"";                                                                       \
    } while (0)

#define EXPECT_THROW_MSG(Statement, Type, Text) TESTKIT_THROW_MSG_(Statement, Type, Text, ADD_FAILURE)
#define ASSERT_THROW_MSG(Statement, Type, Text) TESTKIT_THROW_MSG_(Statement, Type, Text, GTEST_FAIL)
