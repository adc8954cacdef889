/*
 * Gives a test its own folder and reads and writes whole files in it. The constructor builds a
 * cleaned name, lets TempName add the random part and creates the folder; the destructor asks
 * gtest for the test's result before it removes anything. Failures to create or write are reported
 * to gtest as non-fatal, so the code after them still runs.
 */
#include "Testkit.Scratch.h"

#include "Testkit.Process.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>

namespace testkit {

namespace {

// Test names may hold characters a file name cannot ("/" of parameterised tests).
std::string FileNamePart(const std::string& Text)
{
    std::string Result;
    for (char C : Text) Result += (std::isalnum(static_cast<unsigned char>(C)) || C == '-' || C == '_') ? C : '_';
    // Cut before TempName adds its suffix, so a long test name cannot push the random part out.
    return Result.substr(0, 60);
}

} // namespace

TScratchFolder::TScratchFolder(const std::string& Prefix, TScratchPlace Place)
{
    const auto* Info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Outside a running test gtest has no current test, and "suite" stands in for the name.
    const std::string Name = FileNamePart(Prefix + "-" + (Info ? Info->name() : "suite"));
    if (Place == TScratchPlace::spShared) {
        FUnixPath = TempName(Name);
        FPath = std::filesystem::path(LocalPath(FUnixPath));
    } else {
        // Only the last component of TempName's path is used here; the directory comes from the
        // system.
        FPath = std::filesystem::temp_directory_path() / std::filesystem::path(TempName(Name)).filename();
        FUnixPath = FPath.string();
    }
    std::error_code Error;
    std::filesystem::create_directories(FPath, Error);
    if (Error) ADD_FAILURE() << "cannot create the scratch folder " << FPath.string() << ": " << Error.message();
}

TScratchFolder::~TScratchFolder()
{
    const auto* Info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (Info && Info->result() && Info->result()->Failed()) {
        std::cerr << "scratch folder kept: " << FPath.string() << "\n";
        return;
    }
    std::error_code Ignored; // what cannot be removed stays in the temporary folder
    std::filesystem::remove_all(FPath, Ignored);
}

std::string TScratchFolder::Write(const std::string& Name, const std::string& Content) const
{
    const std::string Path = File(Name);
    if (!WriteWholeFile(Path, Content)) ADD_FAILURE() << "cannot write " << Path;
    return Path;
}

std::string TScratchFolder::Read(const std::string& Name) const
{
    return ReadWholeFile(File(Name));
}

std::string ReadWholeFile(const std::string& Path)
{
    std::ifstream In(std::filesystem::path(Path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), {});
}

bool WriteWholeFile(const std::string& Path, const std::string& Content)
{
    std::ofstream Out(std::filesystem::path(Path), std::ios::binary | std::ios::trunc);
    Out << Content;
    // Closing flushes the buffer, so a write error that shows up only then still counts in the
    // result.
    Out.close();
    return bool(Out);
}

} // namespace testkit
