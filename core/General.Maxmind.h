#pragma once
// Reader of the IP-to-country database (MaxMind DB format 2.0): the search tree walked bit by bit
// for an address, the record found decoded into a JSON tree.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Rtl.Exception.h"
#include "Rtl.Streams.h"
#include "Struvel.Json.h"

namespace tallyra {

// Every fault of a database file or of an address text given to the reader.
class EMMDBError : public platform::Exception {
public:
    using platform::Exception::Exception;
};

class TMMDBReader {
public:
    // The file is read into memory once, so that each lookup is a walk over checked bytes; the
    // stream stays the caller's and is not used afterwards.
    explicit TMMDBReader(platform::TStream& Stream);
    ~TMMDBReader();
    TMMDBReader(const TMMDBReader&) = delete;
    TMMDBReader& operator=(const TMMDBReader&) = delete;

    // True with the decoded record when the database holds data for the address, false when it
    // holds none. Raises EMMDBError for an address text that is not IPv4 or IPv6 and for
    // malformed data.
    bool Lookup(const std::string& AddressText, std::unique_ptr<TJsonNode>& Record) const;
    // The same for the address bytes (4 or 16, network order).
    bool LookupBytes(std::span<const uint8_t> Address, std::unique_ptr<TJsonNode>& Record) const;
    // Only the value the map keys of Path lead to in the address's record ({"country", "iso_code"}):
    // true with it decoded, false when there is no record or no such value. The rest of the record
    // is passed over, not built. Raises as Lookup.
    bool LookupPath(const std::string& AddressText, std::span<const std::string_view> Path,
                    std::unique_ptr<TJsonNode>& Value) const;

    const TJsonNode& Metadata() const { return *FMetadata; }
    uint32_t NodeCount() const { return FNodeCount; }
    uint16_t RecordSize() const { return FRecordSize; }
    uint16_t IpVersion() const { return FIpVersion; }

    // Maps and arrays nested deeper than this are refused, as are records that decode to more
    // values than MaxValues (pointers let a small file describe an exponentially large tree).
    static constexpr int MaxDepth = 512;
    static constexpr uint32_t MaxValues = 1u << 16;

private:
    std::vector<uint8_t> FFile;
    uint32_t FMetadataOffset = 0;
    std::unique_ptr<TJsonNode> FMetadata;
    uint32_t FNodeCount = 0;
    uint32_t FNodeSize = 0;
    uint32_t FTreeSize = 0;
    uint16_t FRecordSize = 0;
    uint16_t FIpVersion = 0;
    // The data section: from 16 bytes behind the search tree up to the metadata marker.
    std::span<const uint8_t> FData;

    // Where IPv4 lookups start: node 0, or on an IPv6 tree what 96 zero bits lead to.
    uint32_t FIpv4Start = 0;

    static constexpr uint32_t NoRecord = UINT32_MAX;

    void ReadMetadata();
    // The offset in the data section of the address's record, or NoRecord.
    uint32_t RecordOffset(std::span<const uint8_t> Address) const;
    uint32_t ReadRecord(uint32_t Node, int Bit) const;
    // Follows the address bits from Node; answers a record at or above the node count, or the
    // node where the bits ran out.
    uint32_t Walk(uint32_t Node, const uint8_t* Bytes, int Bits) const;
};

// The address text as bytes: 4 for dotted IPv4, 16 for IPv6 (with "::" for a run of zero groups).
// EMMDBError "Invalid address format" for anything else.
std::vector<uint8_t> MMDBAddressBytes(const std::string& AddressText);
// The same into Bytes (room for 16); answers 4 or 16, 0 for a text that is not an address.
size_t ParseAddress(std::string_view Text, uint8_t* Bytes);

} // namespace tallyra
