#pragma once
// Golden files: text a test produces, compared with a file kept beside the tests. One switch for
// the whole tree, TALLYRA_UPDATE_GOLDEN=1, writes what the code produces now in place of every
// golden file a run compares (review the diff before committing it). A mismatch names the first
// differing line, not two blobs.

#include <functional>
#include <string>

namespace testkit {

// True while TALLYRA_UPDATE_GOLDEN=1.
bool UpdatingGolden();

// "" when the texts are equal, else where they first differ: the line number and both lines
// ("<end>" where one text is shorter; differences only in line endings are named as such).
std::string FirstDifference(const std::string& Expected, const std::string& Actual);

// Compares Actual with the file at Path (adds a failure naming the first differing line), or
// writes Actual there while updating.
void ExpectGolden(const std::string& Path, const std::string& Actual);

// A directory of cases: every file of <AreaDir>/input is given to Render, whose text is compared
// with <AreaDir>/expected/<input file name>.txt. An exception from Render fails that case with its
// message; an expected file without an input fails too (a case removed by half; updating removes it). Each case is
// traced by its file name. Returns the number of cases run (a failure when none).
using TGoldenRender = std::function<std::string(const std::string& Input, const std::string& FileName)>;
int RunGoldenArea(const std::string& AreaDir, const TGoldenRender& Render);
// The same for cases kept apart from their expected texts: every file of InputDir whose name ends
// in Extension ("" for all) against ExpectedDir/<input file name>.txt.
int RunGoldenCases(const std::string& InputDir, const std::string& ExpectedDir, const std::string& Extension,
                   const TGoldenRender& Render);

} // namespace testkit
