// The HTTP response parser over arbitrary input. The first two bytes choose the request method,
// the piece size and small limits; the rest is the response. Fed in pieces and in one go, the
// parser must reach the same outcome, never consume more than it was given, and respect the body
// limit.
#include "Wirrel.Http.Protocol.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace wirrel;

namespace {

// What one run over the response leaves behind, so that two runs over the same bytes can be
// compared field by field.
struct TOutcome {
    TWirrelHttpFeedResult Result;
    int32_t Status;
    std::string Body;
    std::string Error;
    bool KeepAlive;
};

void Check(bool Condition)
{
    if (!Condition) std::abort();
}

// Piece must be above zero: a zero piece would append nothing and leave Position where it is. Both
// runs build their own parser from the same Config, so only the piece size differs between them.
TOutcome Drive(const uint8_t* Data, size_t Size, size_t Piece, uint8_t Config)
{
    TWirrelHttpResponseParser Parser;
    Parser.Reset(Config & 1 ? "HEAD" : "GET");
    if (Config & 2) {
        Parser.MaxLineLength = 64;
        Parser.MaxHeadBytes = 512;
        Parser.MaxHeaderCount = 8;
        Parser.MaxBodyBytes = 256;
    }
    TOutcome Out{frNeedMore, 0, {}, {}, false};
    std::string Pending;
    size_t Position = 0;
    // The cap turns a parser that stops making progress into a failure: when it runs out, Result
    // is still frNeedMore and the check after the loop aborts.
    for (int Guard = 0; Guard < 1000000; ++Guard) {
        size_t Consumed = 0;
        const TWirrelHttpFeedResult Result =
            Parser.Feed(reinterpret_cast<const uint8_t*>(Pending.data()), Pending.size(), Consumed);
        Check(Consumed <= Pending.size());
        if (Result == frBody) {
            Check(Parser.ChunkLength() > 0 && Parser.ChunkLength() <= int64_t(Pending.size()));
            // Copied before the erase below, which would spoil a chunk that points into Pending.
            Out.Body.append(reinterpret_cast<const char*>(Parser.ChunkData()), size_t(Parser.ChunkLength()));
        }
        Pending.erase(0, Consumed);
        // Bytes already pending are offered again before new ones are added; input grows only on
        // frNeedMore.
        if (Result == frHead || Result == frBody) continue;
        if (Result == frComplete || Result == frFailed) {
            Out.Result = Result;
            break;
        }
        if (Position < Size) {
            const size_t n = Piece < Size - Position ? Piece : Size - Position;
            Pending.append(reinterpret_cast<const char*>(Data + Position), n);
            Position += n;
            continue;
        }
        // All input is used up, so the parser itself must decide whether the end completes the
        // response or breaks it.
        Out.Result = Parser.Finish();
        break;
    }
    Check(Out.Result == frComplete || Out.Result == frFailed);
    Check((Out.Result == frFailed) == (Parser.State() == psFailed));
    Check(Out.Result == frFailed ? !Parser.ErrorText().empty() : Parser.ErrorText().empty());
    if (Parser.MaxBodyBytes > 0)
        Check(int64_t(Out.Body.size()) <= Parser.MaxBodyBytes + Parser.MaxHeadBytes + int64_t(Size));
    if (Out.Result == frComplete && Parser.MaxBodyBytes > 0) Check(int64_t(Out.Body.size()) <= Parser.MaxBodyBytes);
    Out.Status = Parser.StatusCode();
    Out.Error = Parser.ErrorText();
    Out.KeepAlive = Parser.KeepAlive();
    return Out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size < 2) return 0;
    const uint8_t Config = Data[0];
    // 1 to 17 bytes: a second byte of 16 gives 17, and 17 wraps to 1.
    const size_t Piece = size_t(Data[1] % 17) + 1;
    // Size is two more than the payload, so one piece holds it all and is nonzero even for an
    // empty payload.
    const TOutcome Whole = Drive(Data + 2, Size - 2, Size, Config);
    const TOutcome Pieces = Drive(Data + 2, Size - 2, Piece, Config);
    Check(Whole.Result == Pieces.Result);
    Check(Whole.Status == Pieces.Status);
    Check(Whole.Error == Pieces.Error);
    Check(Whole.KeepAlive == Pieces.KeepAlive);
    // After a failure the bodies may differ, since the piece size can affect how much was handed
    // out before the error.
    if (Whole.Result == frComplete) Check(Whole.Body == Pieces.Body);
    return 0;
}
