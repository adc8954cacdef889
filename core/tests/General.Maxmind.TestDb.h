#pragma once
// Hand-made databases for the reader's tests: the data section's encodings and a search tree of
// given nodes, so each test shows the bytes that matter.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "General.Maxmind.h"
#include "Struvel.Json.h"

namespace tallyra::mmdbtest {

inline std::string BigEndian(uint64_t Value, int Width)
{
    std::string Out;
    for (int i = Width - 1; i >= 0; --i) Out += char((Value >> (8 * i)) & 0xFF);
    return Out;
}

// Control byte(s) of a value of the type and size.
inline std::string Control(uint32_t Type, uint32_t Size)
{
    uint32_t Code = Size;
    std::string Extra;
    if (Size >= 65821) {
        Code = 31;
        Extra = BigEndian(Size - 65821, 3);
    } else if (Size >= 285) {
        Code = 30;
        Extra = BigEndian(Size - 285, 2);
    } else if (Size >= 29) {
        Code = 29;
        Extra = BigEndian(Size - 29, 1);
    }
    std::string Out;
    if (Type <= 7) {
        Out += char((Type << 5) | Code);
    } else {
        Out += char(Code);
        Out += char(Type - 7);
    }
    return Out + Extra;
}

inline std::string Str(const std::string& Text)
{
    return Control(2, uint32_t(Text.size())) + Text;
}
inline std::string UInt(uint32_t Type, uint64_t Value, int Width)
{
    return Control(Type, Width) + BigEndian(Value, Width);
}
inline std::string Map(uint32_t Count)
{
    return Control(7, Count);
}
inline std::string Array(uint32_t Count)
{
    return Control(11, Count);
}

using TFields = std::vector<std::pair<std::string, std::string>>;

struct TDatabase {
    uint32_t RecordSize = 24;
    uint32_t IpVersion = 4;
    // Left and right record of each node.
    std::vector<std::pair<uint32_t, uint32_t>> Nodes;
    std::string Data;
    // Metadata fields in order; empty: the usual five for the tree above.
    TFields Metadata;

    uint32_t DataRecord(uint32_t Offset) const { return uint32_t(Nodes.size()) + 16 + Offset; }
    uint32_t Empty() const { return uint32_t(Nodes.size()); }

    TFields DefaultMetadata() const
    {
        return {{"binary_format_major_version", UInt(5, 2, 2)},
                {"binary_format_minor_version", UInt(5, 0, 2)},
                {"node_count", UInt(6, Nodes.size(), 4)},
                {"record_size", UInt(5, RecordSize, 2)},
                {"ip_version", UInt(5, IpVersion, 2)}};
    }

    std::string Bytes() const
    {
        std::string Out;
        for (const auto& [Left, Right] : Nodes) {
            const int Half = int(RecordSize / 8);
            if (RecordSize % 8 != 0) {
                // The middle byte holds the top nibble of each record.
                Out += BigEndian(Left, Half);
                Out += char(((Left >> (8 * Half)) << 4) | (Right >> (8 * Half)));
                Out += BigEndian(Right, Half);
            } else {
                Out += BigEndian(Left, Half);
                Out += BigEndian(Right, Half);
            }
        }
        Out += std::string(16, '\0');
        Out += Data;
        Out += "\xAB\xCD\xEFMaxMind.com";
        const TFields Fields = Metadata.empty() ? DefaultMetadata() : Metadata;
        Out += Map(uint32_t(Fields.size()));
        for (const auto& [Key, Value] : Fields) Out += Str(Key) + Value;
        return Out;
    }
};

// One node: addresses whose first bit is 0 find the value at data offset 0, the others nothing.
inline TDatabase OneRecord(const std::string& Data, uint32_t RecordSize = 24)
{
    TDatabase Db;
    Db.RecordSize = RecordSize;
    Db.Nodes = {{0, 0}};
    Db.Nodes[0] = {Db.DataRecord(0), Db.Empty()};
    Db.Data = Data;
    return Db;
}

// The tree as compact JSON-like text: strings quoted, numbers and Booleans as their text.
inline std::string Render(const TJsonNode& Node)
{
    switch (Node.Kind()) {
    case TJsonNodeKind::jkString:
        return QuoteJsonString(Node.Text());
    case TJsonNodeKind::jkArray:
    case TJsonNodeKind::jkObject: {
        const bool IsObject = Node.Kind() == TJsonNodeKind::jkObject;
        std::string Out = IsObject ? "{" : "[";
        for (const TJsonNode* C = Node.FirstChild(); C; C = C->NextSibling()) {
            if (C != Node.FirstChild()) Out += ",";
            if (IsObject) Out += QuoteJsonString(C->Name()) + ":";
            Out += Render(*C);
        }
        return Out + (IsObject ? "}" : "]");
    }
    default:
        return Node.Text();
    }
}

} // namespace tallyra::mmdbtest
