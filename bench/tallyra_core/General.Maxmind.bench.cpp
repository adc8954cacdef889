// Lookups per second of the IP-to-country reader beside the format's reference C reader
// (libmaxminddb) on the same file, each decoding the whole record found, or only the value of one
// path in it. The file, of the size and shape of a country database, is written on the first run
// by make-bench-mmdb.pl (the reference writer) into the temporary folder and kept for later runs.

#include "General.Maxmind.h"
#include "Rtl.Streams.h"

#include <benchmark/benchmark.h>
#include <maxminddb.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::string DatabaseFile()
{
    const std::string Path = (std::filesystem::temp_directory_path() / "tallyra-bench-country.mmdb").string();
    if (!std::filesystem::exists(Path)) {
        const std::string Command =
            "perl '" + std::string(TALLYRA_SOURCE_DIR) + "/bench/tallyra_core/make-bench-mmdb.pl' '" + Path + "'";
        if (std::system(Command.c_str()) != 0) throw std::runtime_error("failed: " + Command);
    }
    return Path;
}

struct TSetup {
    std::string Path = DatabaseFile();
    MMDB_s Reference{};
    std::vector<std::string> Hits, Misses;

    TSetup()
    {
        if (MMDB_open(Path.c_str(), MMDB_MODE_MMAP, &Reference) != MMDB_SUCCESS) throw std::runtime_error("MMDB_open");
        std::mt19937 Random(17);
        while (Hits.size() < 4096 || Misses.size() < 4096) {
            const uint32_t Ip = Random();
            const std::string Text = std::to_string(Ip >> 24) + "." + std::to_string((Ip >> 16) & 255) + "." +
                                     std::to_string((Ip >> 8) & 255) + "." + std::to_string(Ip & 255);
            int AddrError = 0, DbError = 0;
            const bool Found = MMDB_lookup_string(&Reference, Text.c_str(), &AddrError, &DbError).found_entry;
            auto& List = Found ? Hits : Misses;
            if (List.size() < 4096) List.push_back(Text);
        }
    }
};

TSetup& Setup()
{
    static TSetup S;
    return S;
}

// Lookup(Reader, Address, Value) is one lookup of the reader.
template <typename F> void Ours(benchmark::State& State, const std::vector<std::string>& Addresses, F Lookup)
{
    platform::TFileStream Stream(Setup().Path, platform::fmOpenRead);
    tallyra::TMMDBReader Reader(Stream);
    size_t I = 0;
    for (auto _ : State) {
        std::unique_ptr<tallyra::TJsonNode> Value;
        benchmark::DoNotOptimize(Lookup(Reader, Addresses[I++ & 4095], Value));
        benchmark::DoNotOptimize(Value.get());
    }
    State.SetItemsProcessed(int64_t(State.iterations()));
}

bool WholeRecord(const tallyra::TMMDBReader& Reader, const std::string& Address,
                 std::unique_ptr<tallyra::TJsonNode>& Value)
{
    return Reader.Lookup(Address, Value);
}

// What the connections window asks of a lookup: the country's code, the rest of the record passed
// over (the C reader's get-value by path).
bool CountryCode(const tallyra::TMMDBReader& Reader, const std::string& Address,
                 std::unique_ptr<tallyra::TJsonNode>& Value)
{
    static constexpr std::string_view Path[] = {"country", "iso_code"};
    return Reader.LookupPath(Address, Path, Value);
}

// Decode(Entry) reads what the lookup found.
template <typename F> void Reference(benchmark::State& State, const std::vector<std::string>& Addresses, F Decode)
{
    MMDB_s& Db = Setup().Reference;
    size_t I = 0;
    for (auto _ : State) {
        int AddrError = 0, DbError = 0;
        MMDB_lookup_result_s R = MMDB_lookup_string(&Db, Addresses[I++ & 4095].c_str(), &AddrError, &DbError);
        if (R.found_entry) Decode(R.entry);
    }
    State.SetItemsProcessed(int64_t(State.iterations()));
}

void ReferenceWholeRecord(MMDB_entry_s& Entry)
{
    MMDB_entry_data_list_s* List = nullptr;
    if (MMDB_get_entry_data_list(&Entry, &List) == MMDB_SUCCESS) benchmark::DoNotOptimize(List);
    MMDB_free_entry_data_list(List);
}

void ReferenceCountryCode(MMDB_entry_s& Entry)
{
    MMDB_entry_data_s Data{};
    if (MMDB_get_value(&Entry, &Data, "country", "iso_code", nullptr) == MMDB_SUCCESS)
        benchmark::DoNotOptimize(Data.utf8_string);
}

void BM_OursFound(benchmark::State& State)
{
    Ours(State, Setup().Hits, WholeRecord);
}
void BM_ReferenceFound(benchmark::State& State)
{
    Reference(State, Setup().Hits, ReferenceWholeRecord);
}
void BM_OursNotFound(benchmark::State& State)
{
    Ours(State, Setup().Misses, WholeRecord);
}
void BM_ReferenceNotFound(benchmark::State& State)
{
    Reference(State, Setup().Misses, ReferenceWholeRecord);
}
void BM_OursPathFound(benchmark::State& State)
{
    Ours(State, Setup().Hits, CountryCode);
}
void BM_ReferencePathFound(benchmark::State& State)
{
    Reference(State, Setup().Hits, ReferenceCountryCode);
}
BENCHMARK(BM_OursFound);
BENCHMARK(BM_ReferenceFound);
BENCHMARK(BM_OursNotFound);
BENCHMARK(BM_ReferenceNotFound);
BENCHMARK(BM_OursPathFound);
BENCHMARK(BM_ReferencePathFound);

} // namespace
