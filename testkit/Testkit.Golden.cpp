/*
 * Checks text rendered by tests against stored files, or rewrites those files while the update
 * switch is on. RunGoldenCases collects and sorts the inputs, renders each one and passes the text
 * to ExpectGolden, which lets FirstDifference locate a mismatch. Problems are recorded with
 * ADD_FAILURE, which does not stop the run, so one bad case does not hide the next.
 */
#include "Testkit.Golden.h"

#include "Testkit.Scratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <vector>

namespace testkit {

namespace fs = std::filesystem;

bool UpdatingGolden()
{
    const char* Update = std::getenv("TALLYRA_UPDATE_GOLDEN");
    return Update && std::string(Update) == "1";
}

std::string FirstDifference(const std::string& Expected, const std::string& Actual)
{
    if (Expected == Actual) return "";
    std::istringstream E(Expected), A(Actual);
    std::string LE, LA;
    for (int Line = 1;; ++Line) {
        const bool HE = bool(std::getline(E, LE)), HA = bool(std::getline(A, LA));
        if (!HE && !HA) break;
        if (!HE || !HA || LE != LA)
            return "line " + std::to_string(Line) + "\n  expected: " + (HE ? LE : "<end>") +
                   "\n  actual:   " + (HA ? LA : "<end>");
    }
    // Reached when the texts differ but split into the same lines, as "a\n" and "a" do.
    return "only in line endings or a final line break";
}

void ExpectGolden(const std::string& Path, const std::string& Actual)
{
    if (UpdatingGolden()) {
        // The error can be dropped: a folder that could not be made shows up as a failed write
        // below.
        std::error_code Ignored;
        fs::create_directories(fs::path(Path).parent_path(), Ignored);
        if (!WriteWholeFile(Path, Actual)) ADD_FAILURE() << "cannot write the golden file " << Path;
        return;
    }
    if (!fs::exists(fs::path(Path))) {
        ADD_FAILURE() << "missing golden file " << Path << " (run with TALLYRA_UPDATE_GOLDEN=1 to write it)";
        return;
    }
    const std::string Difference = FirstDifference(ReadWholeFile(Path), Actual);
    if (!Difference.empty())
        ADD_FAILURE() << Path << " differs at " << Difference
                      << "\n(run with TALLYRA_UPDATE_GOLDEN=1 to take the new output)";
}

int RunGoldenArea(const std::string& AreaDir, const TGoldenRender& Render)
{
    return RunGoldenCases((fs::path(AreaDir) / "input").string(), (fs::path(AreaDir) / "expected").string(), "",
                          Render);
}

int RunGoldenCases(const std::string& InputDir, const std::string& ExpectedDir, const std::string& Extension,
                   const TGoldenRender& Render)
{
    const fs::path Input = InputDir, Expected = ExpectedDir;
    std::vector<fs::path> Cases;
    std::error_code Error;
    // With an error code a missing folder gives an empty loop, reported below as "no cases",
    // instead of an exception.
    for (const auto& Entry : fs::directory_iterator(Input, Error)) {
        const std::string Name = Entry.path().filename().string();
        // The length test comes first because the subtraction would wrap for a name shorter than
        // Extension.
        if (Entry.is_regular_file() && Name.size() >= Extension.size() &&
            Name.compare(Name.size() - Extension.size(), Extension.size(), Extension) == 0)
            Cases.push_back(Entry.path());
    }
    // Directory order is unspecified; sorting makes runs repeatable.
    std::sort(Cases.begin(), Cases.end());
    std::set<std::string> Names;
    for (const fs::path& Case : Cases) {
        const std::string Name = Case.filename().string();
        // Recorded before Render runs, so a case that throws keeps its expected file from counting
        // as stale and being removed.
        Names.insert(Name + ".txt");
        SCOPED_TRACE(Name);
        std::string Text;
        try {
            Text = Render(ReadWholeFile(Case.string()), Name);
        } catch (const std::exception& E) {
            ADD_FAILURE() << Name << " raised: " << E.what();
            continue;
        }
        ExpectGolden((Expected / (Name + ".txt")).string(), Text);
    }
    if (Cases.empty()) ADD_FAILURE() << "no cases in " << Input.string();
    // Collected first and removed afterwards, so the folder does not change while it is being
    // iterated.
    std::vector<fs::path> Stale;
    for (const auto& Entry : fs::directory_iterator(Expected, Error))
        if (!Names.count(Entry.path().filename().string())) Stale.push_back(Entry.path());
    for (const fs::path& File : Stale) {
        if (UpdatingGolden())
            fs::remove(File, Error);
        else
            ADD_FAILURE() << File.string() << " has no input file";
    }
    return int(Cases.size());
}

} // namespace testkit
