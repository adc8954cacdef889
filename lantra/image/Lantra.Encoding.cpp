#include "Lantra.Encoding.h"

#include <algorithm>

#include <zlib.h>

namespace lantra {

namespace {

constexpr int64_t MaxInflated = 268435456;

// Inflates into Out[At, At + Count); returns the bytes produced, or -1 on corrupt data.
class TInflater {
public:
    explicit TInflater(const std::vector<uint8_t>& In)
    {
        FStream.next_in = const_cast<Bytef*>(In.data());
        FStream.avail_in = uInt(In.size());
        FOk = inflateInit(&FStream) == Z_OK;
    }
    ~TInflater()
    {
        if (FOk) inflateEnd(&FStream);
    }
    int64_t Read(uint8_t* Dest, size_t Count)
    {
        if (!FOk) return -1;
        size_t Done = 0;
        while (Done < Count && !FEnded) {
            FStream.next_out = Dest + Done;
            const size_t Chunk = std::min<size_t>(Count - Done, 1u << 30);
            FStream.avail_out = uInt(Chunk);
            const int Rc = inflate(&FStream, Z_NO_FLUSH);
            Done += Chunk - FStream.avail_out;
            if (Rc == Z_STREAM_END)
                FEnded = true;
            else if (Rc == Z_BUF_ERROR && FStream.avail_in == 0)
                FEnded = true; // input used up
            else if (Rc != Z_OK)
                return -1;
        }
        return int64_t(Done);
    }

private:
    z_stream FStream{};
    bool FOk = false;
    bool FEnded = false;
};

} // namespace

bool InflateZlib(const std::vector<uint8_t>& Compressed, std::vector<uint8_t>& Out, int32_t ExpectedSize)
{
    Out.clear();
    if (Compressed.empty()) return false;
    TInflater Z(Compressed);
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
