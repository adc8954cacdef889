#pragma once

// Where a test finds the tree and its own folder. Every test includes this header first (the
// build forces it in); the paths themselves are compiled into one generated file per test.
namespace testkit {
const char* SourceDirectory();
const char* TestDirectory();
} // namespace testkit

#define TALLYRA_SOURCE_DIR (::testkit::SourceDirectory())
#define TALLYRA_TEST_DIR (::testkit::TestDirectory())
