/*
 * Converts pixel words to PNG bytes and back, and judges pictures by tolerance, by ink share or by
 * light areas. DecodePng first gathers the chunks, then checks the header values, inflates the
 * joined image data, and finally unfilters it row by row into pixels. MatchesReference joins the
 * two halves: it reads the reference, has Compare count the differing pixels, and on a mismatch
 * writes pictures for a person to look at. The PNG functions report errors as std::runtime_error,
 * which MatchesReference turns into text of its failed result.
 */
#include "Testkit.Pixels.h"

#include "Testkit.Process.h"
#include "Testkit.Scratch.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <unordered_map>

namespace testkit {

void TPixels::MakeOpaque()
{
    for (uint32_t& W : Words) W |= 0xFF000000u;
}

TPixels PixelsFromBgra(const void* Bits, int32_t Width, int32_t Height, int32_t Stride)
{
    TPixels P(Width, Height, 0);
    // Copied row by row because Stride may be larger than Width * 4; the padding is left behind.
    // The bytes B, G, R, A read as a 0xAARRGGBB word on a little-endian machine.
    for (int32_t Y = 0; Y < Height; ++Y)
        std::memcpy(&P.Words[size_t(Y) * size_t(Width)], static_cast<const uint8_t*>(Bits) + size_t(Y) * size_t(Stride),
                    size_t(Width) * 4);
    return P;
}

namespace {

void PutU32(std::string& S, uint32_t V)
{
    // PNG integers are big-endian, so the highest byte goes first: 258 becomes 00 00 01 02.
    for (int Shift = 24; Shift >= 0; Shift -= 8) S += char((V >> Shift) & 0xFF);
}

uint32_t GetU32(const std::string& S, size_t At)
{
    uint32_t V = 0;
    // The cast to uint8_t matters where char is signed: a byte of 0x80 or more would otherwise
    // extend its sign over the bytes already gathered. The caller must make sure that four bytes
    // exist at At.
    for (size_t I = 0; I < 4; ++I) V = (V << 8) | uint8_t(S[At + I]);
    return V;
}

void PutChunk(std::string& Out, const char* Type, const std::string& Data)
{
    // The length counts the data alone, while the checksum covers type and data, hence the joined
    // Body.
    PutU32(Out, uint32_t(Data.size()));
    const std::string Body = std::string(Type, 4) + Data;
    Out += Body;
    PutU32(Out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(Body.data()), uInt(Body.size()))));
}

[[noreturn]] void Bad(const std::string& What)
{
    throw std::runtime_error("PNG: " + What);
}

std::string Inflate(const std::string& In)
{
    z_stream Z{};
    if (inflateInit(&Z) != Z_OK) Bad("inflateInit failed");
    Z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(In.data()));
    Z.avail_in = uInt(In.size());
    std::string Out;
    char Buffer[65536];
    int Rc;
    // Each turn drains up to 64 KB of output. Input that stops early makes inflate return
    // something other than Z_OK once it can make no progress, so the loop ends and the check below
    // reports damage.
    do {
        Z.next_out = reinterpret_cast<Bytef*>(Buffer);
        Z.avail_out = sizeof Buffer;
        Rc = inflate(&Z, Z_NO_FLUSH);
        Out.append(Buffer, sizeof Buffer - Z.avail_out);
    } while (Rc == Z_OK);
    // Released before the result is checked, because Bad throws and would skip it.
    inflateEnd(&Z);
    if (Rc != Z_STREAM_END) Bad("damaged image data");
    return Out;
}

uint8_t Paeth(int A, int B, int C)
{
    // Picks whichever neighbour lies closest to A + B - C, with ties going to A, then B. For A=10,
    // B=20, C=15 the estimate is 15, the distances are 5, 5 and 0, and C is returned.
    const int P = A + B - C, PA = std::abs(P - A), PB = std::abs(P - B), PC = std::abs(P - C);
    return uint8_t(PA <= PB && PA <= PC ? A : PB <= PC ? B : C);
}

} // namespace

std::string EncodePng(const TPixels& P)
{
    if (P.Empty()) throw std::runtime_error("PNG: no pixels to write");
    std::string Rows;
    Rows.reserve(size_t(P.Width * 4 + 1) * size_t(P.Height));
    for (int32_t Y = 0; Y < P.Height; ++Y) {
        // Every row starts with its filter type; 0 means that the bytes follow unchanged.
        Rows += '\0';
        for (int32_t X = 0; X < P.Width; ++X) {
            // The word is taken apart into R, G, B, A order: 0x80FF0000 is written as FF 00 00 80.
            const uint32_t W = P.At(X, Y);
            Rows += char((W >> 16) & 0xFF);
            Rows += char((W >> 8) & 0xFF);
            Rows += char(W & 0xFF);
            Rows += char(W >> 24);
        }
    }
    // Size goes in as the worst-case capacity and comes back as the length used, so Packed is cut
    // to it afterwards.
    uLongf Size = compressBound(uLong(Rows.size()));
    std::string Packed(Size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(&Packed[0]), &Size, reinterpret_cast<const Bytef*>(Rows.data()),
                  uLong(Rows.size()), 6) != Z_OK)
        throw std::runtime_error("PNG: compress failed");
    Packed.resize(Size);
    std::string Out = "\x89PNG\r\n\x1a\n";
    std::string Header;
    PutU32(Header, uint32_t(P.Width));
    PutU32(Header, uint32_t(P.Height));
    // The explicit length keeps the zero bytes, at which a plain literal would end. The five bytes
    // are depth 8, colour type 6 (RGBA), then compression, filter and interlace methods 0.
    Header += std::string("\x08\x06\x00\x00\x00", 5);
    PutChunk(Out, "IHDR", Header);
    PutChunk(Out, "IDAT", Packed);
    PutChunk(Out, "IEND", "");
    return Out;
}

TPixels DecodePng(const std::string& Data)
{
    if (Data.size() < 8 || Data.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) Bad("not a PNG file");
    uint32_t Width = 0, Height = 0;
    int Depth = 0, Type = -1, Interlace = 0;
    std::string Packed, Palette, Transparency;
    bool Ended = false;
    // At stands at the start of a chunk on each turn. Only IEND ends the loop normally; a file
    // without it runs into the "truncated" check.
    for (size_t At = 8; !Ended;) {
        if (At + 12 > Data.size()) Bad("truncated");
        const uint32_t Length = GetU32(Data, At);
        // The check above makes this subtraction safe from wrapping, and comparing this way round
        // avoids adding a huge Length to At. The 12 bytes are length, type and checksum.
        if (Length > Data.size() - At - 12) Bad("truncated");
        const std::string Kind = Data.substr(At + 4, 4);
        const std::string Body = Data.substr(At + 8, Length);
        if (GetU32(Data, At + 8 + Length) !=
            uint32_t(crc32(0, reinterpret_cast<const Bytef*>(Data.data() + At + 4), Length + 4)))
            Bad("checksum of " + Kind + " chunk");
        if (Kind == "IHDR") {
            if (Length != 13) Bad("header");
            Width = GetU32(Body, 0);
            Height = GetU32(Body, 4);
            Depth = uint8_t(Body[8]);
            Type = uint8_t(Body[9]);
            Interlace = uint8_t(Body[12]);
        } else if (Kind == "PLTE") {
            Palette = Body;
        } else if (Kind == "tRNS") {
            Transparency = Body;
        } else if (Kind == "IDAT") {
            // The image data is one zlib stream that may be cut at any byte, so the pieces are
            // joined before inflating. Chunks of a kind not named here are skipped once their
            // checksum holds.
            Packed += Body;
        } else if (Kind == "IEND") {
            Ended = true;
        }
        At += 12 + Length;
    }
    // Indexed by colour type; 0 marks numbers the format does not define. Type is still -1 when no
    // header was seen, which the next line rejects as well.
    static const int ChannelsOf[] = {1, 0, 3, 1, 2, 0, 4};
    if (Type < 0 || Type > 6 || ChannelsOf[Type] == 0) Bad("colour type " + std::to_string(Type));
    const int Channels = ChannelsOf[Type];
    const bool DepthOk = Depth == 8 || (Depth == 16 && Type != 3) ||
                         ((Depth == 1 || Depth == 2 || Depth == 4) && (Type == 0 || Type == 3));
    if (!DepthOk) Bad("bit depth " + std::to_string(Depth) + " with colour type " + std::to_string(Type));
    // The limit of 32768 a side also keeps the int32_t sizes positive and the 32-bit sample
    // offsets below from overflowing.
    if (Width == 0 || Height == 0 || Width > 1u << 15 || Height > 1u << 15)
        Bad("size " + std::to_string(Width) + "x" + std::to_string(Height));
    if (Type == 3 && Palette.empty()) Bad("no palette");
    if (Interlace > 1) Bad("interlace method");

    const std::string Raw = Inflate(Packed);
    const int BitsPerPixel = Channels * Depth;
    // The distance in bytes to the matching byte of the pixel on the left, which the filters use.
    // It is at least 1, also when several pixels share a byte; 16-bit RGB gives 6.
    const size_t Bpp = size_t(std::max(1, BitsPerPixel / 8));
    TPixels Out(int32_t(Width), int32_t(Height), 0);

    auto Sample = [&](const uint8_t* Row, uint32_t X, int C) -> uint32_t {
        if (Depth == 8) return Row[X * uint32_t(Channels) + uint32_t(C)];
        if (Depth == 16) return Row[(X * uint32_t(Channels) + uint32_t(C)) * 2]; // the high byte
        // Small samples are packed from the high bit down. With Depth 2 and X 5, Bit is 10, so
        // byte 1 is shifted right by 4 and masked with 3.
        const uint32_t Bit = X * uint32_t(Depth);
        return (Row[Bit / 8] >> (8 - Depth - int(Bit % 8))) & ((1u << Depth) - 1);
    };
    // The whole sample, for comparison with the transparent colour. Sample drops the low byte at
    // depth 16, so two colours differing only there would both match.
    auto Raw16 = [&](const uint8_t* Row, uint32_t X, int C) -> uint32_t {
        if (Depth != 16) return Sample(Row, X, C);
        const size_t I = (X * uint32_t(Channels) + uint32_t(C)) * 2;
        return uint32_t(Row[I]) << 8 | Row[I + 1];
    };
    auto Key = [&](int I) -> uint32_t {
        return uint32_t(uint8_t(Transparency[size_t(2 * I)])) << 8 | uint8_t(Transparency[size_t(2 * I + 1)]);
    };
    auto Put = [&](const uint8_t* Row, uint32_t X, uint32_t OutX, uint32_t OutY) {
        uint32_t R, G, B, A = 255;
        switch (Type) {
        case 0: {
            const uint32_t V = Sample(Row, X, 0);
            // Small depths are stretched to the full range: at depth 2 the value 2 becomes 2 * 255
            // / 3 = 170. The transparency test uses the unstretched value.
            R = G = B = Depth >= 8 ? V : V * 255 / ((1u << Depth) - 1);
            if (Transparency.size() >= 2 && Raw16(Row, X, 0) == Key(0)) A = 0;
            break;
        }
        case 2:
            R = Sample(Row, X, 0), G = Sample(Row, X, 1), B = Sample(Row, X, 2);
            if (Transparency.size() >= 6 && Raw16(Row, X, 0) == Key(0) && Raw16(Row, X, 1) == Key(1) &&
                Raw16(Row, X, 2) == Key(2))
                A = 0;
            break;
        case 3: {
            const uint32_t I = Sample(Row, X, 0);
            if (size_t(I) * 3 + 2 >= Palette.size()) Bad("palette index out of range");
            R = uint8_t(Palette[I * 3]), G = uint8_t(Palette[I * 3 + 1]), B = uint8_t(Palette[I * 3 + 2]);
            // The chunk may have fewer entries than the palette; the remaining colours keep alpha
            // 255.
            if (I < Transparency.size()) A = uint8_t(Transparency[I]);
            break;
        }
        case 4:
            R = G = B = Sample(Row, X, 0), A = Sample(Row, X, 1);
            break;
        default:
            R = Sample(Row, X, 0), G = Sample(Row, X, 1), B = Sample(Row, X, 2), A = Sample(Row, X, 3);
            break;
        }
        Out.At(int32_t(OutX), int32_t(OutY)) = A << 24 | R << 16 | G << 8 | B;
    };

    // One pass of Adam7, or the whole picture: its rows unfiltered into Out.
    size_t At = 0;
    // At lives outside the lambda because the passes follow one another in Raw, each starting
    // where the last one stopped.
    auto Pass = [&](uint32_t X0, uint32_t Y0, uint32_t DX, uint32_t DY) {
        // A pass without pixels has no bytes in the data, not even filter types. Returning here
        // also keeps the subtractions below from wrapping.
        if (X0 >= Width || Y0 >= Height) return;
        // Rounded up, so a last partial step counts: Width 10 with X0 4 and DX 8 gives 13 / 8 = 1
        // column.
        const uint32_t W = (Width - X0 + DX - 1) / DX, H = (Height - Y0 + DY - 1) / DY;
        const size_t Stride = (size_t(W) * size_t(BitsPerPixel) + 7) / 8;
        // The row above the first one counts as zeros, and each interlace pass starts afresh with
        // it.
        std::vector<uint8_t> Prior(Stride, 0), Row(Stride);
        for (uint32_t Y = 0; Y < H; ++Y) {
            if (At + 1 + Stride > Raw.size()) Bad("image data too short");
            const int Filter = uint8_t(Raw[At]);
            const uint8_t* In = reinterpret_cast<const uint8_t*>(Raw.data()) + At + 1;
            At += 1 + Stride;
            for (size_t I = 0; I < Stride; ++I) {
                // A is the byte to the left, B the one above and C the one above left, all already
                // unfiltered. Row must therefore be filled from left to right.
                const int A = I >= Bpp ? Row[I - Bpp] : 0, B = Prior[I], C = I >= Bpp ? Prior[I - Bpp] : 0;
                int V = In[I];
                switch (Filter) {
                case 0:
                    break;
                case 1:
                    V += A;
                    break;
                case 2:
                    V += B;
                    break;
                case 3:
                    V += (A + B) / 2;
                    break;
                case 4:
                    V += Paeth(A, B, C);
                    break;
                default:
                    Bad("filter type " + std::to_string(Filter));
                }
                // The sum is taken modulo 256, as the filters require: 200 + 100 gives 44.
                Row[I] = uint8_t(V);
            }
            for (uint32_t X = 0; X < W; ++X) Put(Row.data(), X, X0 + X * DX, Y0 + Y * DY);
            // The finished row becomes the one above. What Row now holds is stale, but it is
            // overwritten before it is read.
            Prior.swap(Row);
        }
    };
    if (Interlace) {
        // Start column, start row, column step and row step of each pass, in the order in which
        // the data stores them.
        static const uint32_t Adam7[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                             {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        for (const auto& P : Adam7) Pass(P[0], P[1], P[2], P[3]);
    } else {
        Pass(0, 0, 1, 1);
    }
    return Out;
}

void WritePng(const std::string& Path, const TPixels& Pixels)
{
    if (!WriteWholeFile(Path, EncodePng(Pixels))) throw std::runtime_error("PNG: cannot write " + Path);
}

TPixels ReadPng(const std::string& Path)
{
    const std::string Data = ReadWholeFile(Path);
    if (Data.empty()) throw std::runtime_error("PNG: cannot read " + Path);
    try {
        return DecodePng(Data);
    } catch (const std::runtime_error& E) {
        throw std::runtime_error(std::string(E.what()) + " in " + Path);
    }
}

TDifference Compare(const TPixels& Actual, const TPixels& Expected, const TTolerance& T)
{
    TDifference D;
    // The counts stay 0 here and would give a share of 0, so Within has to look at SizesDiffer
    // too.
    if (Actual.Width != Expected.Width || Actual.Height != Expected.Height) {
        D.SizesDiffer = true;
        return D;
    }
    for (size_t I = 0; I < Actual.Words.size(); ++I) {
        const uint32_t A = Actual.Words[I], E = Expected.Words[I];
        int Max = 0;
        bool White = true;
        // Alpha, at shift 24, takes no part. The channel that is furthest off decides for the
        // pixel.
        for (int Shift : {0, 8, 16}) {
            const int CA = int((A >> Shift) & 0xFF), CE = int((E >> Shift) & 0xFF);
            Max = std::max(Max, std::abs(CA - CE));
            White = White && CA > 245 && CE > 245;
        }
        D.Differing += Max > T.Threshold;
        // With InkOnly a pixel is left out only when it is near-white in both pictures, so a shape
        // missing from one of them still counts.
        D.Counted += !T.InkOnly || !White;
    }
    return D;
}

std::string FailureFolder()
{
    const char* Build = std::getenv("TALLYRA_BUILD_DIR");
    return LocalPath(std::string(Build ? Build : ".") + "/test-pictures");
}

::testing::AssertionResult MatchesReference(const TPixels& Actual, const std::string& ReferencePath,
                                            const TTolerance& T, const std::string& Name)
{
    TPixels Expected;
    std::string Problem;
    try {
        Expected = ReadPng(ReferencePath);
    } catch (const std::runtime_error& E) {
        Problem = E.what();
    }
    // Stays at its defaults when the reference could not be read; the empty Expected then prevents
    // a difference image.
    TDifference D;
    if (Problem.empty()) {
        D = Compare(Actual, Expected, T);
        if (D.Within(T)) return ::testing::AssertionSuccess();
        char Line[160];
        if (D.SizesDiffer)
            std::snprintf(Line, sizeof Line, "%dx%d, the reference %dx%d", Actual.Width, Actual.Height, Expected.Width,
                          Expected.Height);
        else
            std::snprintf(Line, sizeof Line, "%.2f %% of the pixels differ by more than %d (allowed %.2f %%)",
                          D.Share() * 100, T.Threshold, T.Share * 100);
        Problem = Line;
    }
    std::error_code Ignored;
    std::filesystem::create_directories(FailureFolder(), Ignored);
    const std::string Base = FailureFolder() + "/" + Name;
    std::string Written;
    // A picture that cannot be written only changes the note in the message; the comparison still
    // fails with its own Problem.
    try {
        WritePng(Base + ".actual.png", Actual);
        Written = " (see " + Base + ".actual.png";
        // The loop indexes both pictures with one index, which needs equal sizes.
        if (!Expected.Empty() && !D.SizesDiffer) {
            TPixels Diff = Expected;
            for (size_t I = 0; I < Diff.Words.size(); ++I) {
                const uint32_t E = Expected.Words[I], A = Actual.Words[I];
                int Max = 0;
                for (int Shift : {0, 8, 16})
                    Max = std::max(Max, std::abs(int((A >> Shift) & 0xFF) - int((E >> Shift) & 0xFF)));
                uint32_t Faded = 0xFF000000u;
                // Maps 0 to 192 and 255 to 255, so the reference stays visible but pale and no
                // channel spills into the next.
                for (int Shift : {0, 8, 16}) Faded |= (192 + ((E >> Shift) & 0xFF) / 4) << Shift;
                Diff.Words[I] = Max > T.Threshold ? 0xFFFF0000u : Faded;
            }
            WritePng(Base + ".diff.png", Diff);
            Written += " and " + Base + ".diff.png";
        }
        Written += ")";
    } catch (const std::runtime_error& E) {
        Written = std::string(" (") + E.what() + ")";
    }
    return ::testing::AssertionFailure() << Name << " against " << ReferencePath << ": " << Problem << Written;
}

double InkShare(const TPixels& P)
{
    if (P.Empty()) return 0;
    std::unordered_map<uint32_t, size_t> Counts;
    size_t Most = 0;
    // Alpha is masked off, so only colour separates pixels. If 97 of 100 pixels share a colour,
    // the result is 0.03.
    for (uint32_t W : P.Words) Most = std::max(Most, ++Counts[W & 0xFFFFFFu]);
    return 1.0 - double(Most) / double(P.Words.size());
}

::testing::AssertionResult IsNotBlank(const TPixels& P, double MinShare)
{
    const double Share = InkShare(P);
    // The comparison is strict, so a picture of one colour, or an empty one, fails even with
    // MinShare 0.
    if (Share > MinShare) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "a " << P.Width << "x" << P.Height << " picture is blank: " << Share * 100
                                         << " % of it is not its most common colour (more than " << MinShare * 100
                                         << " % wanted)";
}

::testing::AssertionResult HasNoLightBox(const TPixels& P, int32_t Width, int32_t Height, uint8_t Limit,
                                         double MaxShare)
{
    // A box that does not fit has no place in the picture, so there is nothing to find.
    if (P.Width < Width || P.Height < Height || Width <= 0 || Height <= 0) return ::testing::AssertionSuccess();
    // Counts of light pixels above and left of each place, so every box is summed in constant time.
    const size_t Stride = size_t(P.Width) + 1;
    // The additional row and column of zeros spare the sums below any special case at the top and
    // left edges.
    std::vector<uint32_t> Sum(Stride * (size_t(P.Height) + 1), 0);
    for (int32_t Y = 0; Y < P.Height; ++Y)
        for (int32_t X = 0; X < P.Width; ++X) {
            const uint32_t W = P.At(X, Y);
            const bool Light = (W >> 16 & 0xFF) > Limit && (W >> 8 & 0xFF) > Limit && (W & 0xFF) > Limit;
            // The counts above and to the left both include the area diagonally above left, so it
            // is subtracted once.
            Sum[(Y + 1) * Stride + X + 1] =
                Light + Sum[Y * Stride + X + 1] + Sum[(Y + 1) * Stride + X] - Sum[Y * Stride + X];
        }
    // A 10x10 box with a share of 0.9 may hold 90 light pixels; the 91st makes it fail.
    const double Most = MaxShare * double(Width) * double(Height);
    for (int32_t Y = 0; Y + Height <= P.Height; ++Y)
        for (int32_t X = 0; X + Width <= P.Width; ++X) {
            // The box's count from four corners: everything up to its lower right, less the parts
            // above and to the left, plus their overlap, which was taken away twice. Unsigned
            // wrapping on the way cancels out.
            const uint32_t N = Sum[(Y + Height) * Stride + X + Width] - Sum[Y * Stride + X + Width] -
                               Sum[(Y + Height) * Stride + X] + Sum[Y * Stride + X];
            if (double(N) > Most)
                return ::testing::AssertionFailure() << "a light " << Width << "x" << Height << " box at " << X << ","
                                                     << Y << " (" << N << " of its pixels above " << int(Limit) << ")";
        }
    return ::testing::AssertionSuccess();
}

} // namespace testkit
