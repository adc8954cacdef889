#pragma once
// A fresh folder for one test, removed with the object; kept (and named on the error stream) when
// the test has failed, so that its files can be looked at.

#include <filesystem>
#include <string>

namespace testkit {

enum class TScratchPlace {
    // The system's temporary folder, as this build's file functions see it.
    spLocal,
    // Under the build folder (TALLYRA_BUILD_DIR, a Unix path): where a Linux peer started by a
    // test under Wine finds the same files.
    spShared,
};

class TScratchFolder {
public:
    // Prefix names the folder for whoever finds one left behind; the test's name and a random
    // suffix follow, so tests run in parallel never share one.
    explicit TScratchFolder(const std::string& Prefix = "tallyra", TScratchPlace Place = TScratchPlace::spLocal);
    ~TScratchFolder();
    TScratchFolder(const TScratchFolder&) = delete;
    TScratchFolder& operator=(const TScratchFolder&) = delete;

    // As this build's file functions take it.
    std::string Path() const { return FPath.string(); }
    std::string File(const std::string& Name) const { return (FPath / Name).string(); }
    // As a Linux program sees it (spShared; the local path in the host build).
    std::string UnixPath() const { return FUnixPath; }
    std::string UnixFile(const std::string& Name) const { return FUnixPath + "/" + Name; }

    // Writes Content to Name (binary) and returns its path; a file that cannot be written fails the test.
    std::string Write(const std::string& Name, const std::string& Content) const;
    // The content of Name; empty when it cannot be read.
    std::string Read(const std::string& Name) const;

private:
    std::filesystem::path FPath;
    std::string FUnixPath;
};

// The whole content of a file (a local path); empty when it cannot be read.
std::string ReadWholeFile(const std::string& Path);
// Writes Content to Path (binary); false when it cannot.
bool WriteWholeFile(const std::string& Path, const std::string& Content);

} // namespace testkit
