// SMTP replies over arbitrary input. The first byte sets the piece size; the rest is what the
// server sent. Fed in pieces and in one go, the parser must give the same replies and the same
// error, keep every reply within its limits, and each reply's lines must survive the capability
// and challenge readers.
#include "Wirrel.Smtp.Protocol.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace wirrel;

namespace {

void Check(bool Condition)
{
    if (!Condition) std::abort();
}

struct TOutcome {
    std::vector<std::pair<int32_t, std::string>> Replies;
    std::string Error;
};

TOutcome Drive(const uint8_t* Data, size_t Size, size_t Piece)
{
    TOutcome Out;
    TWirrelSmtpReplyParser Parser;
    try {
        for (size_t At = 0; At < Size; At += Piece) {
            const size_t N = std::min(Piece, Size - At);
            Parser.Feed(Data + At, int32_t(N));
            std::unique_ptr<TWirrelSmtpReply> Reply;
            while (Parser.TryReadReply(Reply)) {
                Check(Reply->Code >= 100 && Reply->Code <= 599);
                Check(!Reply->Lines.empty() && Reply->Lines.size() <= 256);
                Out.Replies.emplace_back(Reply->Code, Reply->Text());
                TWirrelSmtpCapabilities Caps;
                Caps.LoadFromEhlo(Reply.get());
                Caps.ChooseMechanism(DefaultAuthMechanisms, samAuto);
                Caps.Has("STARTTLS");
                try {
                    SmtpBase64Decode(Reply->Lines[0]);
                } catch (const EWirrelException&) {}
            }
            Check(Parser.BufferedCount() <= 73728);
        }
    } catch (const EWirrelException& E) {
        Out.Error = E.Message();
    }
    return Out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size < 1 || Size > 70000) return 0;
    const size_t Piece = Data[0] == 0 ? 1 : Data[0];
    const TOutcome Whole = Drive(Data + 1, Size - 1, Size);
    const TOutcome Pieces = Drive(Data + 1, Size - 1, Piece);
    Check(Whole.Replies == Pieces.Replies);
    Check(Whole.Error == Pieces.Error);
    return 0;
}
