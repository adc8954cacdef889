/*
 * Reads a MaxMind DB file: a binary search tree over address bits, a data section of typed values,
 * and metadata at the end. The constructor loads the whole file and checks the metadata, from
 * which the sizes and the views used by lookups are derived. A lookup turns the address into
 * bytes, walks the tree bit by bit to a data offset, and has a fresh TDecoder build a JSON tree
 * from there. Faults in the file surface as EMMDBError, with reads past the end translated by
 * Guarded.
 */
#include "General.Maxmind.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Rtl.ByteReader.h"
#include "Rtl.Format.h"

namespace tallyra {

using platform::Format;
using platform::TByteReader;

namespace {

constexpr uint8_t MetadataMarker[] = {0xAB, 0xCD, 0xEF, 'M', 'a', 'x', 'M', 'i', 'n', 'd', '.', 'c', 'o', 'm'};
// The marker is looked for only in this many bytes at the end of the file.
constexpr size_t MetadataSearchSize = 128 * 1024;
// The gap between the search tree and the data section; record values in the tree count it too.
constexpr uint32_t SeparatorSize = 16;

// One decode of a value: pointers resolve against Section, whose first byte is at absolute
// offset Base of the file (for error texts).
class TDecoder {
public:
    TDecoder(std::span<const uint8_t> Section, size_t Base) : FSection(Section), FBase(Base) {}

    // Builds the whole value at Offset, following pointers. The reader is given its absolute
    // position, so that errors name offsets in the file and not in the section.
    std::unique_ptr<TJsonNode> DecodeAt(uint32_t Offset)
    {
        if (Offset >= FSection.size())
            throw EMMDBError(Format("Data offset %d is outside the data section", uint64_t(Offset)));
        TByteReader R(FSection.subspan(Offset), FBase + Offset);
        return Decode(R, 0);
    }

    // The value the map keys of Path lead to from Offset, or an empty pointer where a key is
    // missing or a value on the way is no map; the values passed over are skipped, not built.
    std::unique_ptr<TJsonNode> DecodePathAt(uint32_t Offset, std::span<const std::string_view> Path)
    {
        if (Offset >= FSection.size())
            throw EMMDBError(Format("Data offset %d is outside the data section", uint64_t(Offset)));
        TByteReader R(FSection.subspan(Offset), FBase + Offset);
        for (const std::string_view Key : Path) {
            Count();
            const size_t Start = R.Offset();
            uint8_t Control = R.ReadU8();
            if (Control >> 5 == 1) {
                // The map may be stored elsewhere. R can be replaced for good, because nothing
                // behind the pointer is needed once the path leads into its target.
                R = PointerTarget(R, Control, Start);
                Control = R.ReadU8();
            }
            if (Control >> 5 != 7) return nullptr;
            const uint32_t Size = ReadSize(R, Control);
            bool Found = false;
            // Stops with R standing at the value of the matching key, which is where the next step
            // of the path, or the final Decode, starts reading.
            for (uint32_t i = 0; i < Size && !Found; ++i) {
                Found = KeyText(R) == Key;
                if (!Found) Skip(R, 1);
            }
            if (!Found) return nullptr;
        }
        // The nesting limit counts from the value found, not from the top of the record.
        return Decode(R, 0);
    }

private:
    std::span<const uint8_t> FSection;
    size_t FBase;
    // Counts over the whole life of the decoder, so one decoder per lookup gives each record its
    // own allowance.
    uint32_t FValues = 0;
    // Scratch buffers reused between values; nothing in them survives the next string or member.
    std::string FText, FKey;

    // Pointers let a small file describe a huge tree, since a shared target is built again for
    // each reference. This count bounds the work and memory. A value reached by pointer counts
    // twice in Decode, once for the pointer and once for its target.
    void Count()
    {
        if (++FValues > TMMDBReader::MaxValues) throw EMMDBError("Record holds too many values");
    }

    // Sizes up to 28 stand in the low five bits of the control byte; 29, 30 and 31 announce one,
    // two or three more bytes. Each range starts where the one before ends: 285 is 29 + 256 and
    // 65821 is 285 + 65536. So 29 followed by a byte of 10 means 39. For extended types the type
    // byte must have been read before.
    static uint32_t ReadSize(TByteReader& R, uint8_t Control)
    {
        const uint32_t Size = Control & 0x1F;
        if (Size == 29) return 29 + R.ReadU8();
        if (Size == 30) return 285 + R.ReadU16Be();
        if (Size == 31) return 65821 + R.ReadU24Be();
        return Size;
    }

    // The pointer's control byte at Start has been read.
    TByteReader PointerTarget(TByteReader& R, uint8_t Control, size_t Start)
    {
        // Two bits choose the length and the low three are the top of the value: control 0x21 and
        // byte 0x05 give 0x105 = 261. The longer forms add the count of targets the shorter ones
        // reach, 2048 and then 526336. The four-byte form ignores the three bits.
        const uint32_t High = Control & 7;
        uint32_t Target = 0;
        switch ((Control >> 3) & 3) {
        case 0:
            Target = (High << 8) | R.ReadU8();
            break;
        case 1:
            Target = ((High << 16) | R.ReadU16Be()) + 2048;
            break;
        case 2:
            Target = ((High << 24) | R.ReadU24Be()) + 526336;
            break;
        default:
            Target = R.ReadU32Be();
            break;
        }
        // Has to come before subspan, whose behaviour is undefined for a start beyond the end.
        if (Target >= FSection.size())
            throw EMMDBError(Format("Pointer at offset %d points outside the data section", uint64_t(Start)));
        TByteReader At(FSection.subspan(Target), FBase + Target);
        // A pointer to a pointer is outside the format; refusing it also rules out loops that
        // would never pass through a map or array.
        if (At.PeekU8() >> 5 == 1)
            throw EMMDBError(Format("Pointer at offset %d points to a pointer", uint64_t(At.Offset())));
        return At;
    }

    // Keys are read straight into text, without a node of their own: they are half of what a
    // record holds. The text is a view of the file.
    std::string_view KeyText(TByteReader& R)
    {
        Count();
        const size_t Start = R.Offset();
        uint8_t Control = R.ReadU8();
        TByteReader At;
        TByteReader* From = &R;
        if (Control >> 5 == 1) {
            At = PointerTarget(R, Control, Start);
            From = &At;
            Control = At.ReadU8();
        }
        if (Control >> 5 != 2) throw EMMDBError("Map key is not a string");
        const auto Bytes = From->ReadBytes(ReadSize(*From, Control));
        // Stays good while the file buffer does, so the caller may keep it across the decoding of
        // other values.
        return {reinterpret_cast<const char*>(Bytes.data()), Bytes.size()};
    }

    // Moves past one value without building it; a pointer is passed over, not followed.
    void Skip(TByteReader& R, int Depth)
    {
        Count();
        const size_t Start = R.Offset();
        const uint8_t Control = R.ReadU8();
        uint32_t Type = Control >> 5;
        if (Type == 1) {
            // The result is dropped, but the call is needed: it moves R past the pointer's bytes
            // and applies the same range checks as decoding would.
            PointerTarget(R, Control, Start);
            return;
        }
        if (Type == 0) Type = 7u + R.ReadU8();
        const uint32_t Size = ReadSize(R, Control);
        // The size of a map or array is its number of entries, not of bytes, so the way to its end
        // leads through the entries one by one.
        if (Type == 7 || Type == 11) {
            if (Depth >= TMMDBReader::MaxDepth)
                throw EMMDBError(
                    Format("Data nested deeper than %d levels at offset %d", TMMDBReader::MaxDepth, uint64_t(Start)));
            for (uint32_t i = 0; i < Size; ++i) {
                if (Type == 7) KeyText(R);
                Skip(R, Depth + 1);
            }
            return;
        }
        // A boolean has its value in the size field and no bytes after it.
        if (Type == 14) return;
        // As Decode: the types it reads and no others.
        if (Type != 2 && Type != 3 && Type != 5 && Type != 6 && Type != 9 && Type != 10)
            throw EMMDBError(Format("Unknown data type %d", uint64_t(Type)));
        R.ReadBytes(Size);
    }

    // Builds one value with everything below it and leaves R just behind it. Maps and arrays come
    // back here for their entries with Depth raised by one.
    std::unique_ptr<TJsonNode> Decode(TByteReader& R, int Depth)
    {
        Count();
        const size_t Start = R.Offset();
        const uint8_t Control = R.ReadU8();
        uint32_t Type = Control >> 5;
        if (Type == 1) {
            TByteReader At = PointerTarget(R, Control, Start);
            // Following a pointer adds no nesting level. R already stands behind the pointer, and
            // the target is read through its own reader.
            return Decode(At, Depth);
        }
        // Type bits of zero mean an extended type, stored in the next byte less 7: a 4 there is an
        // array (11), a 7 a boolean (14). This byte comes before any size bytes, so the order of
        // these two lines matters.
        if (Type == 0) Type = 7u + R.ReadU8();
        const uint32_t Size = ReadSize(R, Control);

        auto CheckWidth = [&](uint32_t Max) {
            if (Size > Max)
                throw EMMDBError(Format("Invalid size %d of data type %d at offset %d", uint64_t(Size), uint64_t(Type),
                                        uint64_t(Start)));
        };
        // Integers may be stored in fewer bytes than their type allows, down to none at all for
        // zero.
        auto Unsigned = [&](uint32_t Width) -> uint64_t {
            CheckWidth(Width);
            return Size == 0 ? 0 : R.ReadUBe(Size);
        };
        auto Container = [&](TJsonNodeKind Kind) {
            if (Depth >= TMMDBReader::MaxDepth)
                throw EMMDBError(
                    Format("Data nested deeper than %d levels at offset %d", TMMDBReader::MaxDepth, uint64_t(Start)));
            return std::make_unique<TJsonNode>(Kind);
        };

        switch (Type) {
        case 2: {
            auto Node = std::make_unique<TJsonNode>(TJsonNodeKind::jkString);
            // Through a buffer that keeps its room, so a long text is allocated once, in the node.
            const auto Bytes = R.ReadBytes(Size);
            FText.assign(reinterpret_cast<const char*>(Bytes.data()), Bytes.size());
            Node->SetAsString(FText);
            return Node;
        }
        case 3: {
            if (Size != 8)
                throw EMMDBError(Format("Invalid size %d of data type %d at offset %d", uint64_t(Size), uint64_t(Type),
                                        uint64_t(Start)));
            const uint64_t Bits = R.ReadU64Be();
            double Value;
            // The bits are copied because reading an integer through a double pointer is undefined
            // behaviour.
            std::memcpy(&Value, &Bits, sizeof Value);
            // JSON has no spelling for infinities and NaN.
            if (!std::isfinite(Value))
                throw EMMDBError(Format("Double at offset %d is not a finite number", uint64_t(Start)));
            auto Node = std::make_unique<TJsonNode>(TJsonNodeKind::jkNumber);
            Node->SetAsFloat(Value);
            return Node;
        }
        case 5:
        case 6:
        case 9: {
            auto Node = std::make_unique<TJsonNode>(TJsonNodeKind::jkNumber);
            // The widest sizes are 2 bytes for type 5, 4 for type 6 and 8 for type 9.
            Node->SetAsUInt64(Unsigned(Type == 5 ? 2 : Type == 6 ? 4 : 8));
            return Node;
        }
        case 10: {
            CheckWidth(16);
            uint64_t HighPart = 0, LowPart = 0;
            // A 128-bit number becomes an array of two numbers, the low 64 bits first. The bytes
            // are big-endian, so the high part is read first: for 2 to the power 64, stored in
            // nine bytes, one byte gives 1 and eight give 0, and the array is 0, 1.
            if (Size > 8) {
                HighPart = R.ReadUBe(Size - 8);
                LowPart = R.ReadU64Be();
            } else if (Size > 0) {
                LowPart = R.ReadUBe(Size);
            }
            auto Node = std::make_unique<TJsonNode>(TJsonNodeKind::jkArray);
            Node->AppendNumber(std::to_string(LowPart));
            Node->AppendNumber(std::to_string(HighPart));
            return Node;
        }
        case 7: {
            auto Node = Container(TJsonNodeKind::jkObject);
            // Size may claim millions of entries, but nothing is reserved for them. A false claim
            // ends at the value limit or at the end of the data.
            for (uint32_t i = 0; i < Size; ++i) {
                const std::string_view Key = KeyText(R);
                // The JSON tree cannot hold a member without a name.
                if (Key.empty()) throw EMMDBError(Format("Empty map key at offset %d", uint64_t(Start)));
                auto Value = Decode(R, Depth + 1);
                // Filled only after the value is decoded, as maps nested in that value use the
                // same buffer. Key itself is a view of the file and is not disturbed.
                FKey.assign(Key);
                Node->Put(FKey, Value.get());
                // The node owns the value once Put has returned. Until then the unique_ptr keeps
                // it, so an exception from Put does not leak it.
                Value.release();
            }
            return Node;
        }
        case 11: {
            auto Node = Container(TJsonNodeKind::jkArray);
            for (uint32_t i = 0; i < Size; ++i) {
                auto Value = Decode(R, Depth + 1);
                Node->Append(Value.get());
                // Ownership passes to the array after Append, as with Put above.
                Value.release();
            }
            return Node;
        }
        case 14: {
            auto Node = std::make_unique<TJsonNode>(TJsonNodeKind::jkBoolean);
            Node->SetAsBoolean(Size > 0);
            return Node;
        }
        default:
            throw EMMDBError(Format("Unknown data type %d", uint64_t(Type)));
        }
    }
};

// Running past the data is one of the database's faults, reported in the reader's own family.
template <typename F> auto Guarded(F&& Body)
{
    try {
        return Body();
    } catch (const platform::ETruncated& E) {
        throw EMMDBError(Format("Data ends early at offset %d", uint64_t(E.Offset())));
    }
}

// Accepts a field only if its text is plain digits, which rules out signs, fractions and exponents
// before the conversion, and only if it fits 32 bits.
uint32_t MetadataNumber(const TJsonNode& Metadata, const char* Name)
{
    TJsonNode* Node = nullptr;
    if (!Metadata.TryFind(Name, Node)) throw EMMDBError(std::string("Missing metadata field: ") + Name);
    if (Node->Kind() != TJsonNodeKind::jkNumber || Node->Text().find_first_not_of("0123456789") != std::string::npos)
        throw EMMDBError(std::string("Invalid metadata field: ") + Name);
    const uint64_t Value = Node->GetAsUInt64();
    if (Value > UINT32_MAX) throw EMMDBError(std::string("Invalid metadata field: ") + Name);
    return uint32_t(Value);
}

bool ParseHexGroup(const std::string& Text, uint16_t& Value)
{
    // Checked ahead of stoul, which would accept signs and leading blanks and throw on empty text.
    // Four hex digits always fit the 16 bits.
    if (Text.empty() || Text.size() > 4 || Text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    Value = uint16_t(std::stoul(Text, nullptr, 16));
    return true;
}

// Keeps empty parts: "1::2" gives "1", "" and "2", and an empty text gives one empty part.
// ParseHexGroup then refuses the empty ones.
std::vector<std::string> SplitAt(const std::string& Text, char Separator)
{
    std::vector<std::string> Parts;
    size_t From = 0;
    for (;;) {
        const size_t At = Text.find(Separator, From);
        Parts.push_back(Text.substr(From, At == std::string::npos ? std::string::npos : At - From));
        if (At == std::string::npos) return Parts;
        From = At + 1;
    }
}

// Dotted decimal, four parts of at most three digits each, none above 255.
bool ParseIpv4(std::string_view Text, uint8_t* Bytes)
{
    // Part is the number of bytes stored so far, Digits the number of digits in the part being
    // read. On failure Bytes may already hold some parts.
    size_t Part = 0, Digits = 0;
    uint32_t Value = 0;
    for (const char C : Text) {
        if (C == '.') {
            // Refuses an empty part and a fourth dot.
            if (Digits == 0 || Part == 3) return false;
            Bytes[Part++] = uint8_t(Value);
            Digits = Value = 0;
        } else if (C >= '0' && C <= '9' && Digits < 3) {
            // Leading zeros do not mean octal: "010" is 10.
            Value = Value * 10 + uint32_t(C - '0');
            if (Value > 255) return false;
            ++Digits;
        } else {
            return false;
        }
    }
    if (Digits == 0 || Part != 3) return false;
    // No dot follows the last part, so it is stored here.
    Bytes[3] = uint8_t(Value);
    return true;
}

bool ParseIpv6(std::string Text, std::vector<uint8_t>& Bytes)
{
    // The last 32 bits may be written as an IPv4 address ("::ffff:1.2.3.4"): as two groups here.
    const size_t LastColon = Text.rfind(':');
    if (LastColon != std::string::npos && Text.find('.', LastColon) != std::string::npos) {
        uint8_t V4[4];
        if (!ParseIpv4(std::string_view(Text).substr(LastColon + 1), V4)) return false;
        Text = Text.substr(0, LastColon + 1) + Format("%x:%x", (V4[0] << 8) | V4[1], (V4[2] << 8) | V4[3]);
    }
    const size_t Gap = Text.find("::");
    // Searching from Gap + 1 also refuses three colons in a row, where the second pair overlaps
    // the first.
    if (Gap != std::string::npos && Text.find("::", Gap + 1) != std::string::npos) return false;
    auto Groups = [](const std::string& Part, std::vector<uint16_t>& Out) {
        // Nothing on one side of the gap is valid, as in "::1" or "fe80::".
        if (Part.empty()) return true;
        for (const std::string& G : SplitAt(Part, ':')) {
            uint16_t V;
            if (!ParseHexGroup(G, V)) return false;
            Out.push_back(V);
        }
        return true;
    };
    std::vector<uint16_t> Front, Back;
    if (Gap == std::string::npos) {
        if (!Groups(Text, Front) || Front.size() != 8) return false;
    } else {
        if (!Groups(Text.substr(0, Gap), Front) || !Groups(Text.substr(Gap + 2), Back)) return false;
        // The gap stands for at least one group of zeros, so at most seven may be written out.
        if (Front.size() + Back.size() > 7) return false;
    }
    Bytes.assign(16, 0);
    for (size_t i = 0; i < Front.size(); ++i) {
        Bytes[2 * i] = uint8_t(Front[i] >> 8);
        Bytes[2 * i + 1] = uint8_t(Front[i]);
    }
    for (size_t i = 0; i < Back.size(); ++i) {
        // The groups behind the gap are aligned to the end: two of them go to bytes 12 and 14. The
        // bytes between stay at the zero they were filled with.
        const size_t At = 16 - 2 * (Back.size() - i);
        Bytes[At] = uint8_t(Back[i] >> 8);
        Bytes[At + 1] = uint8_t(Back[i]);
    }
    return true;
}

// An IPv4-mapped IPv6 address (::ffff:a.b.c.d), as a dual-stack socket reports an IPv4 peer.
bool IsIpv4Mapped(std::span<const uint8_t> Address)
{
    static const uint8_t Prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return Address.size() == 16 && std::equal(Prefix, Prefix + 12, Address.begin());
}

} // namespace

// Returns the number of bytes written, 4 or 16, or 0 for text that is no address. The caller must
// provide room for 16, since a colon in the text is what selects IPv6.
size_t ParseAddress(std::string_view Text, uint8_t* Bytes)
{
    if (Text.find(':') == std::string_view::npos) return ParseIpv4(Text, Bytes) ? 4 : 0;
    std::vector<uint8_t> V6;
    if (!ParseIpv6(std::string(Text), V6)) return 0;
    std::copy(V6.begin(), V6.end(), Bytes);
    return 16;
}

// A mapped IPv4 address keeps its 16 bytes here; RecordOffset is what shortens it.
std::vector<uint8_t> MMDBAddressBytes(const std::string& AddressText)
{
    uint8_t Bytes[16];
    const size_t Size = ParseAddress(AddressText, Bytes);
    if (Size == 0) throw EMMDBError("Invalid address format");
    return std::vector<uint8_t>(Bytes, Bytes + Size);
}

TMMDBReader::TMMDBReader(platform::TStream& Stream)
{
    const int64_t Size = Stream.Size();
    // Offsets into the file are held in 32 bits throughout.
    if (Size > int64_t(UINT32_MAX)) throw EMMDBError("Database file is too large");
    FFile.resize(size_t(Size));
    Stream.SetPosition(0);
    if (Size > 0) Stream.ReadBuffer(FFile.data(), FFile.size());
    // Reading the metadata uses the decoder, so a file that breaks off there must be reported as
    // EMMDBError too.
    Guarded([&] {
        ReadMetadata();
        return 0;
    });
}

TMMDBReader::~TMMDBReader() = default;

// Checks the metadata before anything is derived from it. The order matters: the node size and
// count give the tree size, that gives the data section, and the walk at the end needs the count
// and node size already set.
void TMMDBReader::ReadMetadata()
{
    const size_t Window = std::min(FFile.size(), MetadataSearchSize);
    const auto Tail = std::span<const uint8_t>(FFile).last(Window);
    // The last occurrence counts, because the same bytes could also turn up inside the data before
    // it.
    const auto Found = std::find_end(Tail.begin(), Tail.end(), std::begin(MetadataMarker), std::end(MetadataMarker));
    if (Found == Tail.end()) throw EMMDBError("Cannot find metadata");
    const size_t MarkerStart = FFile.size() - Window + size_t(Found - Tail.begin());
    FMetadataOffset = uint32_t(MarkerStart + sizeof MetadataMarker);

    // Pointers inside the metadata count from its own start.
    const auto Section = std::span<const uint8_t>(FFile).subspan(FMetadataOffset);
    if (Section.empty()) throw EMMDBError(Format("Data ends early at offset %d", uint64_t(FMetadataOffset)));
    FMetadata = TDecoder(Section, FMetadataOffset).DecodeAt(0);
    if (FMetadata->Kind() != TJsonNodeKind::jkObject) throw EMMDBError("Metadata is not a map");

    const uint32_t Major = MetadataNumber(*FMetadata, "binary_format_major_version");
    const uint32_t Minor = MetadataNumber(*FMetadata, "binary_format_minor_version");
    if (Major != 2 || Minor != 0) throw EMMDBError("Unknown database version");
    FNodeCount = MetadataNumber(*FMetadata, "node_count");
    const uint32_t RecordBits = MetadataNumber(*FMetadata, "record_size");
    const uint32_t Version = MetadataNumber(*FMetadata, "ip_version");
    if (FNodeCount == 0) throw EMMDBError("Invalid metadata field: node_count");
    // A node is two records, so its size in bytes is a quarter of the record's bits: 24 bits make
    // 6 bytes, 28 make 7. Multiples of 4 keep that a whole number.
    if (RecordBits < 4 || RecordBits > 32 || RecordBits % 4 != 0)
        throw EMMDBError(Format("Unsupported record size %d", uint64_t(RecordBits)));
    if (Version != 4 && Version != 6) throw EMMDBError(Format("Unsupported IP version %d", uint64_t(Version)));
    FRecordSize = uint16_t(RecordBits);
    FIpVersion = uint16_t(Version);
    FNodeSize = RecordBits / 4;
    // Multiplied in 64 bits, as a large node count would overflow 32. Once it is known to lie
    // within the file, the narrowing below loses nothing.
    const uint64_t TreeSize = uint64_t(FNodeCount) * FNodeSize;
    if (TreeSize + SeparatorSize > MarkerStart) throw EMMDBError("Search tree runs past the data section");
    FTreeSize = uint32_t(TreeSize);
    // Ends at the marker, so pointers in the data cannot reach into the metadata.
    FData = std::span<const uint8_t>(FFile).subspan(FTreeSize + SeparatorSize, MarkerStart - FTreeSize - SeparatorSize);
    // IPv4 addresses of an IPv6 tree live under 96 zero bits; the walk there is the same for all.
    if (FIpVersion == 6) {
        const uint8_t Zeros[12] = {};
        // The walk may end before 96 bits. The result is then no node, and a lookup starting from
        // it stops at once with the same result.
        FIpv4Start = Walk(0, Zeros, 96);
    }
}

// Reads either record of a node for any permitted size. With an odd node size the middle byte is
// shared: for 7 bytes the left record is the upper half of byte 3 and then bytes 0 to 2, the right
// one the lower half and then bytes 4 to 6.
uint32_t TMMDBReader::ReadRecord(uint32_t Node, int Bit) const
{
    // Node < FNodeCount and the tree lies inside the file (checked when the metadata was read).
    const uint8_t* P = FFile.data() + size_t(Node) * FNodeSize;
    const uint32_t Half = FNodeSize / 2;
    uint32_t Value = 0;
    const uint8_t* R = P + (Bit ? Half : 0);
    if (FNodeSize % 2 != 0) {
        // The shared half-byte is the top of the number, so it goes in first and the loop shifts
        // it up.
        Value = Bit == 0 ? P[Half] >> 4 : P[Half] & 0x0F;
        R = Bit == 0 ? P : P + Half + 1;
    }
    for (uint32_t i = 0; i < Half; ++i) Value = (Value << 8) | R[i];
    return Value;
}

// Follows the address bits, most significant first, from Node until they run out or a value is no
// longer a node number. That last value is returned and the caller has to interpret it.
uint32_t TMMDBReader::Walk(uint32_t Node, const uint8_t* Bytes, int Bits) const
{
    // One loop per common record size, the records read in place: the walk is most of a lookup.
    const uint8_t* Tree = FFile.data();
    const uint32_t Count = FNodeCount;
    auto Loop = [&](auto Read) {
        for (int i = 0; i < Bits && Node < Count; ++i) Node = Read(Node, (Bytes[i / 8] >> (7 - i % 8)) & 1);
        return Node;
    };
    switch (FNodeSize) {
    case 6:
        return Loop([Tree](uint32_t N, int Bit) {
            const uint8_t* P = Tree + size_t(N) * 6 + Bit * 3;
            return (uint32_t(P[0]) << 16) | (uint32_t(P[1]) << 8) | P[2];
        });
    case 7:
        // The middle byte holds the top nibble of each record: left above, right below.
        return Loop([Tree](uint32_t N, int Bit) {
            const uint8_t* P = Tree + size_t(N) * 7;
            const uint32_t Top = Bit == 0 ? P[3] >> 4 : P[3] & 0x0F;
            // The right record starts at byte 4, behind the shared one.
            P += Bit * 4;
            return (Top << 24) | (uint32_t(P[0]) << 16) | (uint32_t(P[1]) << 8) | P[2];
        });
    case 8:
        return Loop([Tree](uint32_t N, int Bit) {
            const uint8_t* P = Tree + size_t(N) * 8 + Bit * 4;
            return (uint32_t(P[0]) << 24) | (uint32_t(P[1]) << 16) | (uint32_t(P[2]) << 8) | P[3];
        });
    default:
        // The less common sizes take the general, slower way.
        return Loop([this](uint32_t N, int Bit) { return ReadRecord(N, Bit); });
    }
}

bool TMMDBReader::Lookup(const std::string& AddressText, std::unique_ptr<TJsonNode>& Record) const
{
    uint8_t Bytes[16];
    const size_t Size = ParseAddress(AddressText, Bytes);
    if (Size == 0) throw EMMDBError("Invalid address format");
    return LookupBytes(std::span<const uint8_t>(Bytes, Size), Record);
}

bool TMMDBReader::LookupBytes(std::span<const uint8_t> Address, std::unique_ptr<TJsonNode>& Record) const
{
    // Cleared first, so that it is empty after a false result or an exception.
    Record.reset();
    const uint32_t Offset = RecordOffset(Address);
    if (Offset == NoRecord) return false;
    // The base is where FData starts in the file. A new decoder for each call also starts the
    // value count at zero.
    Record = Guarded([&] { return TDecoder(FData, FTreeSize + SeparatorSize).DecodeAt(Offset); });
    return true;
}

// False means either that the database has nothing for the address or that the path does not lead
// to a value. Text that is no address raises an exception instead.
bool TMMDBReader::LookupPath(const std::string& AddressText, std::span<const std::string_view> Path,
                             std::unique_ptr<TJsonNode>& Value) const
{
    Value.reset();
    uint8_t Bytes[16];
    const size_t Size = ParseAddress(AddressText, Bytes);
    if (Size == 0) throw EMMDBError("Invalid address format");
    const uint32_t Offset = RecordOffset(std::span<const uint8_t>(Bytes, Size));
    if (Offset == NoRecord) return false;
    Value = Guarded([&] { return TDecoder(FData, FTreeSize + SeparatorSize).DecodePathAt(Offset, Path); });
    return Value != nullptr;
}

// Turns an address into an offset in the data section, or NoRecord. The bytes are in network
// order, as ParseAddress writes them.
uint32_t TMMDBReader::RecordOffset(std::span<const uint8_t> Address) const
{
    if (Address.size() != 4 && Address.size() != 16) throw EMMDBError("Invalid address format");
    // A mapped address is the IPv4 one, in an IPv4 database too.
    if (IsIpv4Mapped(Address)) Address = Address.subspan(12);
    if (Address.size() == 16 && FIpVersion == 4) throw EMMDBError("Cannot lookup IPv6 in IPv4 database");
    // A four-byte address starts where the 96 leading zero bits end, so 32 steps are left; a full
    // one starts at the root.
    const uint32_t Start = Address.size() == 4 ? FIpv4Start : 0;
    const uint32_t Next = Walk(Start, Address.data(), int(Address.size()) * 8);
    // Below the node count: the bits ran out on a node; equal: the database has nothing here.
    if (Next <= FNodeCount) return NoRecord;
    // Values above the node count point into the data, with the separator counted in: with 1000
    // nodes, 1016 is offset 0 and 1050 is offset 34.
    const uint32_t Into = Next - FNodeCount;
    // Into is compared with the separator first, because the unsigned subtraction would wrap round
    // for smaller values.
    if (Into < SeparatorSize || Into - SeparatorSize >= FData.size())
        throw EMMDBError(Format("Search tree record %d points outside the data section", uint64_t(Next)));
    return Into - SeparatorSize;
}

} // namespace tallyra
