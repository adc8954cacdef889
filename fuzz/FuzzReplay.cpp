// Runs a fuzz target over the files of its seed corpus (folders are walked), so that ordinary
// builds exercise every target; a crash or sanitizer report fails the test.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size);

static int RunFile(const std::filesystem::path& Path)
{
    std::ifstream In(Path, std::ios::binary);
    if (!In) {
        std::fprintf(stderr, "cannot read %s\n", Path.string().c_str());
        return 1;
    }
    std::vector<uint8_t> Data((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(Data.data(), Data.size());
    return 0;
}

int main(int argc, char** argv)
{
    int Failures = 0, Count = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path Root(argv[i]);
        if (std::filesystem::is_directory(Root)) {
            for (const auto& Entry : std::filesystem::recursive_directory_iterator(Root))
                if (Entry.is_regular_file()) {
                    Failures += RunFile(Entry.path());
                    ++Count;
                }
        } else {
            Failures += RunFile(Root);
            ++Count;
        }
    }
    std::printf("%d inputs replayed, %d unreadable\n", Count, Failures);
    return Failures == 0 ? 0 : 1;
}
