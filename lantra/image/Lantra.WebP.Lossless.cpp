/*
 * Decodes lossless WebP bitstreams into ARGB words, alpha in the top byte. DecodeVP8LImage checks
 * the picture header; DecodeVP8LImageData, which alpha planes enter directly, reads the main
 * stream and then undoes its transforms. DecodeVP8LImageStream reads transforms, cache size,
 * prefix codes and pixels in that order, and is entered again through ReadSubImage for the small
 * images that hold transform data and code-group numbers. All these levels share one bit reader,
 * so each must consume exactly its own bits. Past the end the reader supplies zeros, and the Eos
 * checks turn that into failure.
 */
#include "Lantra.WebP.Lossless.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lantra {

namespace {

// 2^26 pixels, 256 MiB at four bytes each; 8192 × 8192 just fits.
constexpr uint64_t MaxStreamPixels = 67108864;
constexpr size_t MaxTableEntries = 4096;
constexpr uint32_t MaxGroups = 1000000;
constexpr int RootBits = 8;
constexpr int MaxCodeLength = 15;
constexpr int NumLengthCodes = 24;
constexpr int NumDistanceCodes = 40;

// An entry of a prefix-code table: bit count in the low byte, symbol (or second-level offset) above.
struct THCode {
    // In a root entry, a value above RootBits marks a link to a second-level table of 2^(Bits -
    // RootBits) entries; in a second-level entry, only the bits beyond the first eight are
    // counted.
    uint8_t Bits;
    uint16_t Value;
};

// A table inside its meta's pool: the root holds 2^RootBits entries (RootBits = the longest code,
// at most 8), so short codes cost little memory however many groups a stream declares.
struct THTable {
    // An offset, not a pointer, because the pool may move as later tables are appended.
    uint32_t Offset = 0;
    uint32_t Mask = 0;
};

struct THTreeGroup {
    THTable Codes[5]; // green+length+cache, red, blue, alpha, distance
};

// State of one image stream: its prefix codes, optional colour cache and, for the main image, the
// map from blocks to code groups. EntropyBits 0 means one group for the whole image, CacheBits 0
// means no cache.
struct TVP8LMeta {
    std::vector<uint32_t> EntropyImage;
    uint32_t EntropyWidth = 0;
    int EntropyBits = 0;
    std::vector<THTreeGroup> Groups;
    std::vector<THCode> Pool;
    int CacheBits = 0;
    std::vector<uint32_t> Cache;
};

// Kind is 0 predictor, 1 colour, 2 subtract green, 3 colour indexing. Width and Height are the
// size before this transform narrowed the picture; Data holds block modes, block factors or the
// palette, and stays empty for kind 2.
struct TVP8LTransform {
    int Kind = 0;
    int Bits = 0;
    int32_t Width = 0, Height = 0;
    std::vector<uint32_t> Data;
};

uint32_t DivRoundUp(uint32_t Value, int Bits)
{
    return (Value + (1u << Bits) - 1) >> Bits;
}

// Canonical codes are numbered with their first bit as the highest, while the reader delivers the
// first bit lowest, so table indexes need the bits turned round: 110 becomes 011.
uint32_t ReverseBits(uint32_t Code, int Length)
{
    uint32_t Result = 0;
    for (int i = 0; i < Length; ++i) {
        Result = (Result << 1) | (Code & 1);
        Code >>= 1;
    }
    return Result;
}

// Canonical code over Lengths, appended to Pool; incomplete codes leave unreached slots zero
// (symbol 0, no bits).
bool BuildPrefixTable(const std::vector<uint8_t>& Lengths, std::vector<THCode>& Pool, THTable& Out)
{
    int Count[MaxCodeLength + 1] = {};
    int Used = 0, Single = 0, Longest = 0;
    for (size_t s = 0; s < Lengths.size(); ++s) {
        if (Lengths[s] > MaxCodeLength) return false;
        if (Lengths[s]) {
            ++Count[Lengths[s]];
            ++Used;
            Single = int(s);
            Longest = std::max(Longest, int(Lengths[s]));
        }
    }
    if (Used == 0) return false;
    // Open is the number of codes still free at each length. Three codes of length 1 give 2 - 3 =
    // -1, more than the bits can tell apart, and are refused.
    int Open = 1;
    for (int Len = 1; Len <= MaxCodeLength; ++Len) {
        Open = Open * 2 - Count[Len];
        if (Open < 0) return false;
    }
    Out.Offset = uint32_t(Pool.size());
    // A lone symbol costs no bits whatever length was stored; Mask 0 leads every lookup to this
    // one entry.
    if (Used == 1) {
        Out.Mask = 0;
        Pool.push_back(THCode{0, uint16_t(Single)});
        return true;
    }
    const int Root = std::min(Longest, RootBits);
    const uint32_t RootSize = 1u << Root;
    // First code of each length: with one code of length 1 and two of length 2 they are 0, then (0
    // + 1) << 1 = 2, giving 0, 10 and 11.
    uint32_t NextCode[MaxCodeLength + 1] = {};
    uint32_t Code = 0;
    for (int Len = 1; Len <= MaxCodeLength; ++Len) {
        Code = (Code + uint32_t(Count[Len - 1])) << 1;
        NextCode[Len] = Code;
    }
    std::vector<uint32_t> Rev(Lengths.size(), 0);
    int SubBits[256] = {};
    for (size_t s = 0; s < Lengths.size(); ++s) {
        const int Len = Lengths[s];
        if (!Len) continue;
        Rev[s] = ReverseBits(NextCode[Len]++, Len);
        // Long codes with the same first eight bits share a second-level table, sized for the
        // longest of them: lengths 9 and 11 need 3 more bits, so 8 entries.
        if (Len > RootBits) {
            const uint32_t R = Rev[s] & 0xFF;
            SubBits[R] = std::max(SubBits[R], Len - RootBits);
        }
    }
    size_t Total = RootSize;
    uint32_t SubOffset[256] = {};
    for (uint32_t r = 0; r < RootSize; ++r) {
        if (!SubBits[r]) continue;
        SubOffset[r] = uint32_t(Total);
        Total += size_t(1) << SubBits[r];
        if (Total > MaxTableEntries) return false;
    }
    Pool.resize(Out.Offset + Total, THCode{0, 0});
    // Taken only after the resize, which may move the pool.
    THCode* Table = &Pool[Out.Offset];
    // Links are relative to their own root slot, since ReadSymbol adds Value to the entry's
    // address.
    for (uint32_t r = 0; r < RootSize; ++r)
        if (SubBits[r]) Table[r] = THCode{uint8_t(RootBits + SubBits[r]), uint16_t(SubOffset[r] - r)};
    for (size_t s = 0; s < Lengths.size(); ++s) {
        const int Len = Lengths[s];
        if (!Len) continue;
        if (Len <= RootBits) {
            // A short code fills every slot whose low bits match it: length 2, reversed code 1, in
            // an 8-entry root takes slots 1 and 5.
            for (uint32_t i = Rev[s]; i < RootSize; i += 1u << Len) Table[i] = THCode{uint8_t(Len), uint16_t(s)};
        } else {
            const uint32_t R = Rev[s] & 0xFF;
            const int Width = SubBits[R];
            for (uint32_t i = Rev[s] >> RootBits; i < (1u << Width); i += 1u << (Len - RootBits))
                Table[SubOffset[R] + i] = THCode{uint8_t(Len - RootBits), uint16_t(s)};
        }
    }
    Out.Mask = RootSize - 1;
    return true;
}

// Looks up the next code in one or two steps and consumes only that code's bits. For an 11-bit
// code the root entry may say 11, so three more window bits pick the second-level entry, whose 3
// gives a skip of 8 + 3.
inline int ReadSymbol(const THCode* Pool, const THTable& T, TVP8LBitReader& Br)
{
    const uint64_t W = Br.Window();
    const THCode* E = Pool + T.Offset + (W & T.Mask);
    if (E->Bits > RootBits) {
        const int SubWidth = E->Bits - RootBits;
        const THCode* Sub = E + E->Value + ((W >> RootBits) & ((1u << SubWidth) - 1));
        Br.Skip(RootBits + Sub->Bits);
        return Sub->Value;
    }
    Br.Skip(E->Bits);
    return E->Value;
}

const uint8_t CodeLengthOrder[19] = {17, 18, 0, 1, 2, 3, 4, 5, 16, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

bool ReadCodeLengths(TVP8LBitReader& Br, const std::vector<uint8_t>& CodeLengthLengths, int N,
                     std::vector<uint8_t>& Lengths)
{
    std::vector<THCode> Pool;
    THTable LenCode;
    if (!BuildPrefixTable(CodeLengthLengths, Pool, LenCode)) return false;
    int MaxSymbol = N;
    // An optional limit on how many code-length symbols follow, counting a run as one. A stored 1
    // gives a 4-bit field, and 5 in it means 7 symbols. Lengths not reached stay 0, so those
    // symbols are unused.
    if (Br.ReadBits(1)) {
        const int LengthBits = 2 + 2 * int(Br.ReadBits(3));
        MaxSymbol = 2 + int(Br.ReadBits(LengthBits));
        if (MaxSymbol > N) return false;
    }
    Lengths.assign(N, 0);
    int Prev = 8;
    int Symbol = 0;
    while (Symbol < N) {
        if (MaxSymbol-- == 0) break;
        const int CodeLen = ReadSymbol(Pool.data(), LenCode, Br);
        if (CodeLen < 16) {
            Lengths[Symbol++] = uint8_t(CodeLen);
            if (CodeLen) Prev = CodeLen;
        } else {
            // 16 repeats the last nonzero length 3 to 6 times (8 if there was none yet), 17 writes
            // 3 to 10 zeros, 18 writes 11 to 138.
            static const int ExtraBits[3] = {2, 3, 7};
            static const int Offsets[3] = {3, 3, 11};
            const int Slot = CodeLen - 16;
            const int Repeat = int(Br.ReadBits(ExtraBits[Slot])) + Offsets[Slot];
            if (Symbol + Repeat > N) return false;
            const uint8_t Value = CodeLen == 16 ? uint8_t(Prev) : 0;
            for (int i = 0; i < Repeat; ++i) Lengths[Symbol++] = Value;
        }
        if (Br.Eos()) return false;
    }
    return true;
}

bool ReadPrefixCode(TVP8LBitReader& Br, int N, std::vector<THCode>& Pool, THTable& Out)
{
    std::vector<uint8_t> Lengths;
    if (Br.ReadBits(1)) {
        Lengths.assign(N, 0);
        const int Symbols = int(Br.ReadBits(1)) + 1;
        const int FirstBits = Br.ReadBits(1) ? 8 : 1;
        const int S0 = int(Br.ReadBits(FirstBits));
        if (S0 >= N) return false;
        Lengths[S0] = 1;
        if (Symbols == 2) {
            const int S1 = int(Br.ReadBits(8));
            if (S1 >= N) return false;
            // If S1 equals S0 only one length is set, and the code becomes the zero-bit kind.
            Lengths[S1] = 1;
        }
    } else {
        std::vector<uint8_t> CodeLengthLengths(19, 0);
        const int Count = int(Br.ReadBits(4)) + 4;
        for (int i = 0; i < Count; ++i) CodeLengthLengths[CodeLengthOrder[i]] = uint8_t(Br.ReadBits(3));
        if (!ReadCodeLengths(Br, CodeLengthLengths, N, Lengths)) return false;
    }
    if (Br.Eos()) return false;
    return BuildPrefixTable(Lengths, Pool, Out);
}

bool DecodeVP8LImageStream(int32_t& Width, int32_t Height, bool TopLevel, TVP8LBitReader& Br,
                           std::vector<uint32_t>& Argb, std::vector<TVP8LTransform>* Transforms);

// Reads a helper image from the same reader. With TopLevel false it can have neither transforms
// nor an entropy image, so the recursion goes one level deep.
bool ReadSubImage(TVP8LBitReader& Br, int32_t Width, int32_t Height, std::vector<uint32_t>& Out)
{
    int32_t W = Width;
    return DecodeVP8LImageStream(W, Height, false, Br, Out, nullptr);
}

bool ReadPrefixCodeGroups(TVP8LBitReader& Br, int32_t Width, int32_t Height, bool TopLevel, TVP8LMeta& Meta)
{
    uint32_t GroupCount = 1;
    if (TopLevel && Br.ReadBits(1)) {
        Meta.EntropyBits = int(Br.ReadBits(3)) + 2;
        Meta.EntropyWidth = DivRoundUp(uint32_t(Width), Meta.EntropyBits);
        const uint32_t EntropyHeight = DivRoundUp(uint32_t(Height), Meta.EntropyBits);
        if (!ReadSubImage(Br, int32_t(Meta.EntropyWidth), int32_t(EntropyHeight), Meta.EntropyImage)) return false;
        uint32_t Largest = 0;
        // The group number sits in the red and green bytes, so 0xFF000200 means group 2. Taking
        // the largest one plus 1 as the group count keeps each later lookup inside Groups.
        for (uint32_t& P : Meta.EntropyImage) {
            P = (P >> 8) & 0xFFFF;
            Largest = std::max(Largest, P);
        }
        GroupCount = Largest + 1;
    }
    if (GroupCount > MaxGroups) return false;
    const int CacheSize = Meta.CacheBits ? (1 << Meta.CacheBits) : 0;
    // The green alphabet holds 256 literals, 24 length symbols and the cache indexes: 1304 symbols
    // for a 10-bit cache.
    const int Alphabets[5] = {256 + NumLengthCodes + CacheSize, 256, 256, 256, NumDistanceCodes};
    // Grown group by group, so a stream that declares many groups and ends early costs little.
    for (uint32_t g = 0; g < GroupCount; ++g) {
        THTreeGroup G;
        for (int i = 0; i < 5; ++i)
            if (!ReadPrefixCode(Br, Alphabets[i], Meta.Pool, G.Codes[i])) return false;
        Meta.Groups.push_back(G);
    }
    return true;
}

// Value of a length or distance prefix symbol with its extra bits.
inline uint32_t PrefixValue(int Symbol, TVP8LBitReader& Br)
{
    // Symbols 0 to 3 stand for 1 to 4. Symbol 5 has Extra 1 and Offset 3 << 1 = 6, so it covers 7
    // and 8.
    if (Symbol < 4) return uint32_t(Symbol) + 1;
    const int Extra = (Symbol - 2) >> 1;
    const uint32_t Offset = uint32_t(2 + (Symbol & 1)) << Extra;
    return Offset + Br.ReadBits(Extra) + 1;
}

// (column, row) offsets of the 120 short distance codes.
const int8_t DistanceMap[120][2] = {
    {0, 1},  {1, 0},  {1, 1},  {-1, 1}, {0, 2},  {2, 0},  {1, 2},  {-1, 2}, {2, 1},  {-2, 1}, {2, 2}, {-2, 2},
    {0, 3},  {3, 0},  {1, 3},  {-1, 3}, {3, 1},  {-3, 1}, {2, 3},  {-2, 3}, {3, 2},  {-3, 2}, {0, 4}, {4, 0},
    {1, 4},  {-1, 4}, {4, 1},  {-4, 1}, {3, 3},  {-3, 3}, {2, 4},  {-2, 4}, {4, 2},  {-4, 2}, {0, 5}, {3, 4},
    {-3, 4}, {4, 3},  {-4, 3}, {5, 0},  {1, 5},  {-1, 5}, {5, 1},  {-5, 1}, {2, 5},  {-2, 5}, {5, 2}, {-5, 2},
    {4, 4},  {-4, 4}, {3, 5},  {-3, 5}, {5, 3},  {-5, 3}, {0, 6},  {6, 0},  {1, 6},  {-1, 6}, {6, 1}, {-6, 1},
    {2, 6},  {-2, 6}, {6, 2},  {-6, 2}, {4, 5},  {-4, 5}, {5, 4},  {-5, 4}, {3, 6},  {-3, 6}, {6, 3}, {-6, 3},
    {0, 7},  {7, 0},  {1, 7},  {-1, 7}, {5, 5},  {-5, 5}, {7, 1},  {-7, 1}, {4, 6},  {-4, 6}, {6, 4}, {-6, 4},
    {2, 7},  {-2, 7}, {7, 2},  {-7, 2}, {3, 7},  {-3, 7}, {7, 3},  {-7, 3}, {5, 6},  {-5, 6}, {6, 5}, {-6, 5},
    {8, 0},  {4, 7},  {-4, 7}, {7, 4},  {-7, 4}, {8, 1},  {8, 2},  {6, 6},  {-6, 6}, {8, 3},  {5, 7}, {-5, 7},
    {7, 5},  {-7, 5}, {8, 4},  {6, 7},  {-6, 7}, {7, 6},  {-7, 6}, {8, 5},  {7, 7},  {-7, 7}, {8, 6}, {8, 7}};

// The slot is the top CacheBits bits of the product, so it is below the cache size. The test also
// avoids a shift by 32, which is undefined.
inline void CacheInsert(TVP8LMeta& Meta, uint32_t Pixel)
{
    if (Meta.CacheBits) Meta.Cache[(Pixel * 0x1E35A7BDu) >> (32 - Meta.CacheBits)] = Pixel;
}

// The green symbol decides each step: a literal, a copy of earlier pixels or a cache entry. Pixels
// enter the cache in the order they are written, because later cache indexes refer to that state.
// Out must already have Width × Height elements.
bool DecodeVP8LPixels(TVP8LBitReader& Br, int32_t Width, int32_t Height, TVP8LMeta& Meta, std::vector<uint32_t>& Out)
{
    const size_t Total = size_t(Width) * size_t(Height);
    const uint32_t CacheSize = Meta.CacheBits ? (1u << Meta.CacheBits) : 0;
    size_t Pos = 0;
    int32_t X = 0, Y = 0;
    // The group changes only where a block of the entropy image starts, or after a copy.
    const int32_t BlockMask = Meta.EntropyBits ? (1 << Meta.EntropyBits) - 1 : -1;
    const THCode* Pool = Meta.Pool.data();
    const THTreeGroup* G = &Meta.Groups[0];
    bool Regroup = true;
    while (Pos < Total) {
        // Zero padding can decode as valid symbols, so a truncated stream is caught by this test,
        // not by the symbols.
        if (Br.Eos()) return false;
        if (Meta.EntropyBits && (Regroup || (X & BlockMask) == 0))
            G = &Meta.Groups[Meta.EntropyImage[size_t(Y >> Meta.EntropyBits) * Meta.EntropyWidth +
                                               size_t(X >> Meta.EntropyBits)]];
        Regroup = false;
        const int Green = ReadSymbol(Pool, G->Codes[0], Br);
        if (Green < 256) {
            const uint32_t Red = uint32_t(ReadSymbol(Pool, G->Codes[1], Br));
            const uint32_t Blue = uint32_t(ReadSymbol(Pool, G->Codes[2], Br));
            const uint32_t Alpha = uint32_t(ReadSymbol(Pool, G->Codes[3], Br));
            const uint32_t Pixel = (Alpha << 24) | (Red << 16) | (uint32_t(Green) << 8) | Blue;
            Out[Pos++] = Pixel;
            CacheInsert(Meta, Pixel);
            if (++X == Width) {
                X = 0;
                ++Y;
            }
        } else if (Green < 256 + NumLengthCodes) {
            const uint32_t Length = PrefixValue(Green - 256, Br);
            const int DistSymbol = ReadSymbol(Pool, G->Codes[4], Br);
            const uint32_t DistCode = PrefixValue(DistSymbol, Br);
            int64_t Dist;
            // Codes above 120 are plain distances: 121 means 1. Lower ones name a nearby pixel:
            // code 1 is {0, 1}, one row up, or Width pixels back; code 4 is {-1, 1}, Width - 1
            // back, which falls to 0 for Width 1 and is raised to 1.
            if (DistCode > 120) {
                Dist = int64_t(DistCode) - 120;
            } else {
                Dist = int64_t(DistanceMap[DistCode - 1][0]) + int64_t(DistanceMap[DistCode - 1][1]) * Width;
                if (Dist < 1) Dist = 1;
            }
            // Checked before anything is written: the source must start inside the pixels done so
            // far and the copy must end inside the picture.
            if (uint64_t(Dist) > Pos || Length > Total - Pos) return false;
            // One pixel at a time, since source and target may overlap: distance 1 with length 5
            // repeats the last pixel five times.
            for (uint32_t i = 0; i < Length; ++i) {
                const uint32_t Pixel = Out[Pos - size_t(Dist)];
                Out[Pos++] = Pixel;
                CacheInsert(Meta, Pixel);
            }
            Regroup = true;
            // With Width 10, X 7 and length 25, X becomes 12 and Y grows by 2; the wrap then gives
            // X 2, three rows on. Both parts of X are below Width, so one wrap is enough.
            X += int32_t(Length % uint32_t(Width));
            Y += int32_t(Length / uint32_t(Width));
            if (X >= Width) {
                X -= Width;
                ++Y;
            }
        } else {
            const uint32_t Index = uint32_t(Green - 256 - NumLengthCodes);
            if (Index >= CacheSize) return false;
            const uint32_t Pixel = Meta.Cache[Index];
            Out[Pos++] = Pixel;
            CacheInsert(Meta, Pixel);
            if (++X == Width) {
                X = 0;
                ++Y;
            }
        }
    }
    return !Br.Eos();
}

// Width is both input and output: colour indexing narrows it to the packed width, at which the
// rest of the stream is coded. Transforms is used only with TopLevel true and may be null
// otherwise.
bool DecodeVP8LImageStream(int32_t& Width, int32_t Height, bool TopLevel, TVP8LBitReader& Br,
                           std::vector<uint32_t>& Argb, std::vector<TVP8LTransform>* Transforms)
{
    if (TopLevel) {
        while (Br.ReadBits(1)) {
            if (Br.Eos() || Transforms->size() == 4) return false;
            TVP8LTransform T;
            T.Kind = int(Br.ReadBits(2));
            T.Width = Width;
            T.Height = Height;
            if (T.Kind == 0 || T.Kind == 1) {
                T.Bits = int(Br.ReadBits(3)) + 2;
                if (!ReadSubImage(Br, int32_t(DivRoundUp(uint32_t(Width), T.Bits)),
                                  int32_t(DivRoundUp(uint32_t(Height), T.Bits)), T.Data))
                    return false;
            } else if (T.Kind == 3) {
                const int Colours = int(Br.ReadBits(8)) + 1;
                // Small palettes pack several indexes into one green byte: up to 2 colours eight,
                // up to 4 four, up to 16 two.
                T.Bits = Colours > 16 ? 0 : Colours > 4 ? 1 : Colours > 2 ? 2 : 3;
                if (!ReadSubImage(Br, Colours, 1, T.Data)) return false;
                for (size_t i = 1; i < T.Data.size(); ++i) {
                    const uint32_t A = T.Data[i], B = T.Data[i - 1];
                    T.Data[i] = (((A & 0xFF00FF00u) + (B & 0xFF00FF00u)) & 0xFF00FF00u) |
                                (((A & 0x00FF00FFu) + (B & 0x00FF00FFu)) & 0x00FF00FFu);
                }
                // Padded with transparent black to each index the packed bits can express, so an
                // index past the declared colours stays inside the palette: 5 colours use 4-bit
                // indexes and 16 entries.
                T.Data.resize(size_t(1) << (8 >> T.Bits), 0);
                Width = int32_t(DivRoundUp(uint32_t(Width), T.Bits));
            }
            Transforms->push_back(std::move(T));
        }
    }
    TVP8LMeta Meta;
    if (Br.ReadBits(1)) {
        Meta.CacheBits = int(Br.ReadBits(4));
        if (Meta.CacheBits < 1 || Meta.CacheBits > 11) return false;
        Meta.Cache.assign(size_t(1) << Meta.CacheBits, 0);
    }
    if (!ReadPrefixCodeGroups(Br, Width, Height, TopLevel, Meta)) return false;
    if (Br.Eos() || uint64_t(Width) * uint64_t(Height) > MaxStreamPixels) return false;
    Argb.assign(size_t(Width) * size_t(Height), 0);
    if (!DecodeVP8LPixels(Br, Width, Height, Meta, Argb)) {
        Argb.clear();
        return false;
    }
    return true;
}

// Adds channel by channel modulo 256. Handling alternate bytes leaves a gap above each one for its
// carry, which the mask then drops.
inline uint32_t AddPixels(uint32_t A, uint32_t B)
{
    return (((A & 0xFF00FF00u) + (B & 0xFF00FF00u)) & 0xFF00FF00u) |
           (((A & 0x00FF00FFu) + (B & 0x00FF00FFu)) & 0x00FF00FFu);
}

// Per-channel mean rounded down without overflow: shared bits plus half the differing ones. For 3
// and 6 that is 2 + (4 >> 1) = 4.
inline uint32_t Average2(uint32_t A, uint32_t B)
{
    return (((A ^ B) & 0xFEFEFEFEu) >> 1) + (A & B);
}

inline int Clip255(int V)
{
    return V < 0 ? 0 : V > 255 ? 255 : V;
}

#if defined(__SSE2__)
// One pixel's four channels widened to 16 bits in the low half of a register.
inline __m128i Widen(uint32_t V)
{
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(V)), _mm_setzero_si128());
}
// The packing saturates to 0..255, which does the clipping for both clamped predictors.
inline uint32_t Narrow(__m128i V)
{
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(V, V)));
}
#endif

// Picks the neighbour closer to the estimate L + T - TL. Its distance from L is |T - TL|, its
// distance from T is |L - TL|, summed over the channels; a tie gives T.
inline uint32_t Select(uint32_t L, uint32_t T, uint32_t TL)
{
#if defined(__SSE2__)
    const __m128i VT = _mm_cvtsi32_si128(int(T)), VL = _mm_cvtsi32_si128(int(L)), VTL = _mm_cvtsi32_si128(int(TL));
    const int PL = _mm_cvtsi128_si32(_mm_sad_epu8(VT, VTL)), PT = _mm_cvtsi128_si32(_mm_sad_epu8(VL, VTL));
#else
    int PL = 0, PT = 0;
    for (int s = 0; s < 32; s += 8) {
        const int l = int((L >> s) & 0xFF), t = int((T >> s) & 0xFF), tl = int((TL >> s) & 0xFF);
        PL += std::abs(t - tl);
        PT += std::abs(l - tl);
    }
#endif
    return PL < PT ? L : T;
}

inline uint32_t ClampAddSubtractFull(uint32_t A, uint32_t B, uint32_t C)
{
#if defined(__SSE2__)
    return Narrow(_mm_sub_epi16(_mm_add_epi16(Widen(A), Widen(B)), Widen(C)));
#else
    uint32_t R = 0;
    for (int s = 0; s < 32; s += 8)
        R |= uint32_t(Clip255(int((A >> s) & 0xFF) + int((B >> s) & 0xFF) - int((C >> s) & 0xFF))) << s;
    return R;
#endif
}

// Computes a + (a - b) / 2 per channel, clipped. For 10 and 13 the half of -3 must be -1, giving
// 9; a bare arithmetic shift would make it -2.
inline uint32_t ClampAddSubtractHalf(uint32_t A, uint32_t B)
{
#if defined(__SSE2__)
    const __m128i VA = Widen(A), D = _mm_sub_epi16(VA, Widen(B));
    // Halved toward zero, as the division below does.
    return Narrow(_mm_add_epi16(VA, _mm_srai_epi16(_mm_sub_epi16(D, _mm_srai_epi16(D, 15)), 1)));
#else
    uint32_t R = 0;
    for (int s = 0; s < 32; s += 8) {
        const int a = int((A >> s) & 0xFF), b = int((B >> s) & 0xFF);
        R |= uint32_t(Clip255(a + (a - b) / 2)) << s;
    }
    return R;
#endif
}

// Adds the prediction of mode M to Row[X0, X1); Up is the row above, Row[X0 - 1] is in place.
template <int M> void PredictRun(uint32_t* Row, const uint32_t* Up, int32_t X0, int32_t X1)
{
    uint32_t L = Row[X0 - 1];
    for (int32_t x = X0; x < X1; ++x) {
        const uint32_t T = Up[x], TR = Up[x + 1], TL = Up[x - 1];
        uint32_t P;
        if constexpr (M == 1)
            P = L;
        else if constexpr (M == 2)
            P = T;
        else if constexpr (M == 3)
            P = TR;
        else if constexpr (M == 4)
            P = TL;
        else if constexpr (M == 5)
            P = Average2(Average2(L, TR), T);
        else if constexpr (M == 6)
            P = Average2(L, TL);
        else if constexpr (M == 7)
            P = Average2(L, T);
        else if constexpr (M == 8)
            P = Average2(TL, T);
        else if constexpr (M == 9)
            P = Average2(T, TR);
        else if constexpr (M == 10)
            P = Average2(Average2(L, TL), Average2(T, TR));
        else if constexpr (M == 11)
            P = Select(L, T, TL);
        else if constexpr (M == 12)
            P = ClampAddSubtractFull(L, T, TL);
        else if constexpr (M == 13)
            P = ClampAddSubtractHalf(Average2(L, T), TL);
        else
            P = 0xFF000000u;
        // The sum becomes the left neighbour of the next pixel, so a run must go left to right.
        L = AddPixels(Row[x], P);
        Row[x] = L;
    }
}

using TPredictRun = void (*)(uint32_t*, const uint32_t*, int32_t, int32_t);
// Sixteen entries because the mode is a 4-bit value; 14 and 15 act like mode 0, opaque black.
const TPredictRun PredictRuns[16] = {PredictRun<0>,  PredictRun<1>,  PredictRun<2>,  PredictRun<3>,
                                     PredictRun<4>,  PredictRun<5>,  PredictRun<6>,  PredictRun<7>,
                                     PredictRun<8>,  PredictRun<9>,  PredictRun<10>, PredictRun<11>,
                                     PredictRun<12>, PredictRun<13>, PredictRun<0>,  PredictRun<0>};

void UndoPredictor(const TVP8LTransform& T, std::vector<uint32_t>& P)
{
    const int32_t W = T.Width, H = T.Height;
    const uint32_t BlocksWide = DivRoundUp(uint32_t(W), T.Bits);
    // The first row and column ignore the block modes: the corner is predicted as opaque black,
    // the rest of the row from the left, the column from above.
    P[0] = AddPixels(P[0], 0xFF000000u);
    for (int32_t x = 1; x < W; ++x) P[x] = AddPixels(P[x], P[x - 1]);
    const int32_t Block = int32_t(1) << T.Bits;
    for (int32_t y = 1; y < H; ++y) {
        uint32_t* Row = &P[size_t(y) * W];
        const uint32_t* Up = Row - W;
        // Needed before the runs: it is the left neighbour of the first one and the top-right of
        // the last column.
        Row[0] = AddPixels(Row[0], Up[0]);
        const uint32_t* Modes = &T.Data[size_t(y >> T.Bits) * BlocksWide];
        // One mode a block. The top-right of the last column is the first pixel of this row, which
        // follows in memory.
        for (int32_t X0 = 1; X0 < W;) {
            const int32_t X1 = std::min(W, (X0 & ~(Block - 1)) + Block);
            PredictRuns[(Modes[X0 >> T.Bits] >> 8) & 0xF](Row, Up, X0, X1);
            X0 = X1;
        }
    }
}

// Factors are signed, with 32 standing for 1: 32 and 10 give 10, -16 and 5 give -80 >> 5 = -3,
// rounded down.
inline int ColourDelta(int8_t Factor, int8_t Colour)
{
    return (int(Factor) * int(Colour)) >> 5;
}

void UndoColourTransform(const TVP8LTransform& T, std::vector<uint32_t>& P)
{
    const uint32_t BlocksWide = DivRoundUp(uint32_t(T.Width), T.Bits);
    const int32_t Block = int32_t(1) << T.Bits;
    for (int32_t y = 0; y < T.Height; ++y) {
        uint32_t* Row = &P[size_t(y) * T.Width];
        const uint32_t* Elements = &T.Data[size_t(y >> T.Bits) * BlocksWide];
        for (int32_t X0 = 0; X0 < T.Width;) {
            const int32_t X1 = std::min(T.Width, X0 + Block);
            const uint32_t E = Elements[X0 >> T.Bits];
            const int8_t GreenToRed = int8_t(E & 0xFF), GreenToBlue = int8_t((E >> 8) & 0xFF),
                         RedToBlue = int8_t((E >> 16) & 0xFF);
            int32_t x = X0;
#if defined(__SSE2__)
            // Four at a time in 16-bit lanes: the products fit, and the sums wrap to 8 bits as below.
            const __m128i Gr = _mm_set1_epi32(uint16_t(GreenToRed)), Gb = _mm_set1_epi32(uint16_t(GreenToBlue)),
                          Rb = _mm_set1_epi32(uint16_t(RedToBlue)), Low = _mm_set1_epi32(0xFF);
            for (; x + 4 <= X1; x += 4) {
                const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Row + x));
                const __m128i Green = _mm_srai_epi32(_mm_slli_epi32(V, 16), 24);
                __m128i Red = _mm_and_si128(_mm_srli_epi32(V, 16), Low);
                Red = _mm_and_si128(_mm_add_epi16(Red, _mm_srai_epi16(_mm_mullo_epi16(Green, Gr), 5)), Low);
                const __m128i SignedRed = _mm_srai_epi32(_mm_slli_epi32(Red, 24), 24);
                __m128i Blue = _mm_and_si128(V, Low);
                Blue = _mm_add_epi16(Blue, _mm_srai_epi16(_mm_mullo_epi16(Green, Gb), 5));
                Blue = _mm_add_epi16(Blue, _mm_srai_epi16(_mm_mullo_epi16(SignedRed, Rb), 5));
                Blue = _mm_and_si128(Blue, Low);
                const __m128i Out = _mm_or_si128(_mm_and_si128(V, _mm_set1_epi32(int(0xFF00FF00u))),
                                                 _mm_or_si128(_mm_slli_epi32(Red, 16), Blue));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(Row + x), Out);
            }
#endif
            for (; x < X1; ++x) {
                const uint32_t Argb = Row[x];
                const int8_t Green = int8_t((Argb >> 8) & 0xFF);
                int Red = int((Argb >> 16) & 0xFF), Blue = int(Argb & 0xFF);
                // Red first: the last step for blue uses the restored value, not the stored one.
                Red = (Red + ColourDelta(GreenToRed, Green)) & 0xFF;
                Blue = (Blue + ColourDelta(GreenToBlue, Green)) & 0xFF;
                Blue = (Blue + ColourDelta(RedToBlue, int8_t(Red))) & 0xFF;
                Row[x] = (Argb & 0xFF00FF00u) | (uint32_t(Red) << 16) | uint32_t(Blue);
            }
            X0 = X1;
        }
    }
}

// Adds green back to red and blue modulo 256; alpha and green stay as they are. Green 0x20 turns a
// stored red of 0xF0 into 0x10.
void UndoSubtractGreen(std::vector<uint32_t>& P)
{
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= P.size(); i += 4) {
        const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&P[i]));
        const __m128i Green = _mm_and_si128(_mm_srli_epi32(V, 8), _mm_set1_epi32(0xFF));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&P[i]),
                         _mm_add_epi8(V, _mm_or_si128(Green, _mm_slli_epi32(Green, 16))));
    }
#endif
    for (; i < P.size(); ++i) {
        uint32_t& V = P[i];
        const uint32_t Green = (V >> 8) & 0xFF;
        V = (V & 0xFF00FF00u) | (((V & 0x00FF00FFu) + ((Green << 16) | Green)) & 0x00FF00FFu);
    }
}

void UndoColourIndexing(const TVP8LTransform& T, std::vector<uint32_t>& P)
{
    const int32_t W = T.Width, H = T.Height;
    const int32_t Packed = int32_t(DivRoundUp(uint32_t(W), T.Bits));
    std::vector<uint32_t> Out(size_t(W) * size_t(H));
    const int BitsPerIndex = 8 >> T.Bits;
    const uint32_t IndexMask = (1u << BitsPerIndex) - 1;
    const int PerByteMask = (1 << T.Bits) - 1;
    for (int32_t y = 0; y < H; ++y) {
        const uint32_t* Src = &P[size_t(y) * Packed];
        uint32_t* Dst = &Out[size_t(y) * W];
        for (int32_t x = 0; x < W; ++x) {
            const uint32_t Green = (Src[x >> T.Bits] >> 8) & 0xFF;
            // The leftmost pixel has the lowest bits. With 4-bit indexes and green 0xA3, x = 4
            // takes 3 and x = 5 takes 10.
            const uint32_t Index = (Green >> ((x & PerByteMask) * BitsPerIndex)) & IndexMask;
            Dst[x] = T.Data[Index];
        }
    }
    P = std::move(Out);
}

} // namespace

TVP8LBitReader::TVP8LBitReader(const uint8_t* Data, size_t Size) : FData(Data), FSize(Size)
{
    Fill();
}

// Tops the window up to at least 57 bits, enough for any single read made here.
void TVP8LBitReader::Fill()
{
    if (FBits > 56) return;
    if (FSize >= 8 && FPos <= FSize - 8) {
        // Whole bytes while eight are left: the same bits the byte loop below would take.
        uint64_t Next = 0;
        for (int i = 0; i < 8; ++i) Next |= uint64_t(FData[FPos + size_t(i)]) << (8 * i);
        const int Take = (64 - FBits) >> 3;
        // The bytes not taken are cleared, as they will be read again and OR-ed into the same
        // places; Take 8 is left out because a shift by 64 is undefined.
        if (Take < 8) Next &= (uint64_t(1) << (8 * Take)) - 1;
        FWindow |= Next << FBits;
        FPos += size_t(Take);
        FBits += 8 * Take;
        return;
    }
    while (FBits <= 56) {
        // Past the end zeros are supplied while FPos goes on counting, so reading too far does not
        // touch memory beyond the data.
        const uint64_t Byte = FPos < FSize ? FData[FPos] : 0;
        ++FPos;
        FWindow |= Byte << FBits;
        FBits += 8;
    }
}

uint32_t TVP8LBitReader::ReadBits(int Count)
{
    if (Count == 0) return 0;
    Fill();
    const uint32_t Value = uint32_t(FWindow & ((uint64_t(1) << Count) - 1));
    Skip(Count);
    return Value;
}

bool DecodeVP8LImageData(TVP8LBitReader& Reader, int32_t Width, int32_t Height, std::vector<uint32_t>& Argb)
{
    // The stored stream of a colour-indexed picture is up to eight times narrower than the
    // picture; without this the unpacked picture of a tiny file could claim a gigabyte.
    if (Width < 1 || Height < 1 || uint64_t(Width) * uint64_t(Height) > MaxStreamPixels) return false;
    std::vector<TVP8LTransform> Transforms;
    int32_t StreamWidth = Width;
    if (!DecodeVP8LImageStream(StreamWidth, Height, true, Reader, Argb, &Transforms)) return false;
    // Undone last to first, so each transform finds Argb at the size it recorded. If subtract
    // green was read before the predictor, the predictor is undone first.
    for (size_t i = Transforms.size(); i-- > 0;) {
        const TVP8LTransform& T = Transforms[i];
        switch (T.Kind) {
        case 0:
            UndoPredictor(T, Argb);
            break;
        case 1:
            UndoColourTransform(T, Argb);
            break;
        case 2:
            UndoSubtractGreen(Argb);
            break;
        case 3:
            UndoColourIndexing(T, Argb);
            break;
        }
    }
    return true;
}

bool DecodeVP8LImage(const uint8_t* Payload, uint64_t Size, std::vector<uint32_t>& Argb, int32_t& Width,
                     int32_t& Height)
{
    Argb.clear();
    Width = Height = 0;
    if (!Payload || Size < 5 || Payload[0] != 0x2F) return false;
    TVP8LBitReader Br(Payload + 1, size_t(Size - 1));
    // Sizes are stored less one in 14 bits, so they run from 1 to 16384.
    const int32_t W = int32_t(Br.ReadBits(14)) + 1;
    const int32_t H = int32_t(Br.ReadBits(14)) + 1;
    // This bit only hints whether alpha is used; the alpha values themselves are returned either
    // way.
    Br.ReadBits(1);
    if (Br.ReadBits(3) != 0) return false;
    if (!DecodeVP8LImageData(Br, W, H, Argb)) return false;
    Width = W;
    Height = H;
    return true;
}

} // namespace lantra
