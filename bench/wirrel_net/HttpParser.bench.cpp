// Throughput of the response parser on the bodies the program downloads: one large
// Content-Length body and the same body chunked, fed in the client's 32 KiB reads.
#include "Wirrel.Http.Protocol.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>

using namespace wirrel;

namespace {

std::string LengthResponse(size_t Size)
{
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(Size) + "\r\n\r\n" + std::string(Size, 'x');
}

// Every chunk is written at full length, so the body is Size rounded up to a multiple of Chunk: 4
// MiB in 4096-byte chunks gives exactly 1024 of them, while Size 10 with Chunk 4 would give 12
// bytes.
std::string ChunkedResponse(size_t Size, size_t Chunk)
{
    std::string Text = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    char Line[32];
    for (size_t Done = 0; Done < Size; Done += Chunk) {
        std::snprintf(Line, sizeof Line, "%zx\r\n", Chunk);
        Text += Line + std::string(Chunk, 'x') + "\r\n";
    }
    return Text + "0\r\n\r\n";
}

void Parse(benchmark::State& State, const std::string& Response)
{
    TWirrelHttpResponseParser Parser;
    for (auto _ : State) {
        Parser.Reset("GET");
        Parser.MaxBodyBytes = 0;
        const auto* Data = reinterpret_cast<const uint8_t*>(Response.data());
        size_t Position = 0;
        int64_t Body = 0;
        for (;;) {
            // Position moves only by what Feed consumed, so bytes it left are offered again at the
            // start of the next window. The window shrinks to the remainder near the end of the
            // response.
            const size_t Read = std::min<size_t>(32768, Response.size() - Position);
            size_t Consumed = 0;
            const TWirrelHttpFeedResult Result = Parser.Feed(Data + Position, Read, Consumed);
            Position += Consumed;
            if (Result == frBody) Body += Parser.ChunkLength();
            if (Result == frComplete || Result == frFailed) break;
        }
        // Without this use of the sum the optimizer could drop the additions that feed it.
        benchmark::DoNotOptimize(Body);
    }
    // The rate counts the whole response, framing included: a 4096-byte chunk is 4104 bytes here,
    // with "1000\r\n" before it and "\r\n" after.
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Response.size()));
}

void BM_ContentLength(benchmark::State& State)
{
    Parse(State, LengthResponse(4 << 20));
}
void BM_Chunked4K(benchmark::State& State)
{
    Parse(State, ChunkedResponse(4 << 20, 4096));
}

} // namespace

BENCHMARK(BM_ContentLength);
BENCHMARK(BM_Chunked4K);
