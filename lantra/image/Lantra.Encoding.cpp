/*
 * Inflates zlib data that may lie in several separate buffers. The constructor queues the buffers
 * and starts zlib, each Read goes on where the last one stopped, and the destructor ends the
 * stream if it was started. InflateZlib puts such a reader over a single vector and either fills a
 * buffer of known size or grows one until the data ends.
 */
#include "Lantra.Encoding.h"

#include <algorithm>

#include <zlib.h>

namespace lantra {

namespace {

constexpr int64_t MaxInflated = 268435456;

} // namespace

struct TZlibReader::TState {
    z_stream Stream{};
    std::vector<std::span<const uint8_t>> Pieces;
    size_t Next = 0; // the piece after the one being read
    bool Ok = false;
    bool Ended = false;

    // Gives the inflater the next piece that has bytes; false when none is left.
    bool Feed()
    {
        while (Next < Pieces.size()) {
            const std::span<const uint8_t> P = Pieces[Next++];
            if (P.empty()) continue;
            Stream.next_in = const_cast<Bytef*>(P.data());
            Stream.avail_in = uInt(P.size());
            return true;
        }
        return false;
    }
};

TZlibReader::TZlibReader(std::vector<std::span<const uint8_t>> Pieces) : FState(std::make_unique<TState>())
{
    for (const auto& P : Pieces)
        if (P.size() > 0xFFFFFFFFu) return; // more than one inflate call takes
    FState->Pieces = std::move(Pieces);
    // zlib wants next_in and avail_in set before inflateInit, so the first piece goes in here.
    // With no bytes at all, Ok stays false and Read returns -1.
    if (!FState->Feed()) return;
    FState->Ok = inflateInit(&FState->Stream) == Z_OK;
}

TZlibReader::~TZlibReader()
{
    if (FState->Ok) inflateEnd(&FState->Stream);
}

int64_t TZlibReader::Read(uint8_t* Dest, size_t Count)
{
    if (!FState->Ok) return -1;
    z_stream& Z = FState->Stream;
    size_t Done = 0;
    while (Done < Count && !FState->Ended) {
        // With no piece left avail_in stays 0, and inflate can still hand out bytes it holds;
        // Z_BUF_ERROR then shows there are none.
        if (Z.avail_in == 0) FState->Feed();
        Z.next_out = Dest + Done;
        // avail_out is a 32-bit count, so a larger request is filled in chunks of at most 1 GiB.
        const size_t Chunk = std::min<size_t>(Count - Done, 1u << 30);
        Z.avail_out = uInt(Chunk);
        const int Rc = inflate(&Z, Z_NO_FLUSH);
        Done += Chunk - Z.avail_out;
        if (Rc == Z_STREAM_END)
            FState->Ended = true;
        else if (Rc == Z_BUF_ERROR && Z.avail_in == 0)
            FState->Ended = true; // input used up
        else if (Rc != Z_OK)
            return -1;
    }
    return int64_t(Done);
}

bool InflateZlib(const std::vector<uint8_t>& Compressed, std::vector<uint8_t>& Out, int32_t ExpectedSize)
{
    Out.clear();
    if (Compressed.empty()) return false;
    TZlibReader Z({std::span<const uint8_t>(Compressed)});
    if (ExpectedSize >= 1) {
        Out.resize(size_t(ExpectedSize));
        if (Z.Read(Out.data(), Out.size()) != ExpectedSize) {
            Out.clear();
            return false;
        }
        return true;
    }
    int64_t Total = 0, Step = 65536;
    bool Ok = false;
    while (Total < MaxInflated) {
        Out.resize(size_t(Total + Step));
        const int64_t Got = Z.Read(Out.data() + Total, size_t(Step));
        if (Got < 0) break;
        Total += Got;
        if (Got < Step) {
            Ok = Total > 0;
            break;
        }
        // Total doubles each round: 65536, 131072, 262144 and so on. Output of exactly 65536 bytes
        // takes a second round, whose Read returns 0 and ends the loop.
        Step = Total;
    }
    if (!Ok) {
        Out.clear();
        return false;
    }
    Out.resize(size_t(Total));
    return true;
}

} // namespace lantra
