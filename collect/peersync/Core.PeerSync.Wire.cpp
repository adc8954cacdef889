// The announcement and usage-record layouts, and the values they carry.

#include "Core.PeerSync.h"

#include "Os.Random.h"
#include "Rtl.Unicode.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace tallyra {

namespace {

// Announcement offsets.
constexpr size_t IdOffset = 0;
constexpr size_t DayOffset = 16;
constexpr size_t NameOffset = 24;

// Usage-record offsets.
constexpr size_t RecordDay = 0;
constexpr size_t RecordHour = 8;
constexpr size_t RecordIn = 12;
constexpr size_t RecordOut = 20;

// Dates of the years 1 to 9999: 0001-01-01 is day -693593, 9999-12-31 day 2958465.
constexpr double FirstPeerDay = -693593;
constexpr double PastLastPeerDay = 2958466;

template <class T>
void PutLe(uint8_t* Out, T Value)
{
    for (size_t i = 0; i < sizeof(T); ++i)
        Out[i] = static_cast<uint8_t>(Value >> (8 * i));
}

template <class T>
T GetLe(const uint8_t* Data)
{
    T Value = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        Value |= static_cast<T>(Data[i]) << (8 * i);
    return Value;
}

void PutDouble(uint8_t* Out, double Value) { PutLe(Out, std::bit_cast<uint64_t>(Value)); }
double GetDouble(const uint8_t* Data) { return std::bit_cast<double>(GetLe<uint64_t>(Data)); }

// The longest prefix of at most Max bytes that ends on a character boundary.
std::string_view CutUtf8(std::string_view Text, size_t Max)
{
    if (Text.size() <= Max)
        return Text;
    size_t End = Max;
    while (End > 0 && (static_cast<uint8_t>(Text[End]) & 0xC0) == 0x80)
        --End;
    return Text.substr(0, End);
}

} // namespace

TPeerAnnouncementBytes EncodeAnnouncement(const TPeerAnnouncement& Announcement)
{
    TPeerAnnouncementBytes Bytes{};
    std::memcpy(Bytes.data() + IdOffset, Announcement.InstanceId.data(), Announcement.InstanceId.size());
    PutDouble(Bytes.data() + DayOffset, Announcement.LatestDay);
    const std::string_view Name = CutUtf8(Announcement.ComputerName, PeerComputerNameMax);
    Bytes[NameOffset] = static_cast<uint8_t>(Name.size());
    std::memcpy(Bytes.data() + NameOffset + 1, Name.data(), Name.size());
    return Bytes;
}

bool DecodeAnnouncement(const uint8_t* Data, size_t Size, TPeerAnnouncement& Announcement)
{
    if (Size != PeerAnnouncementSize)
        return false;
    // The length byte can address at most 255 bytes, which the 256-byte field always holds.
    const size_t Length = Data[NameOffset];
    const std::string Name(reinterpret_cast<const char*>(Data + NameOffset + 1), Length);
    if (!platform::IsValidUtf8(Name))
        return false;
    std::memcpy(Announcement.InstanceId.data(), Data + IdOffset, Announcement.InstanceId.size());
    Announcement.LatestDay = GetDouble(Data + DayOffset);
    Announcement.ComputerName = Name;
    return true;
}

void EncodeUsageRequest(double FromDay, uint8_t* Out) { PutDouble(Out, FromDay); }
double DecodeUsageRequest(const uint8_t* Data) { return GetDouble(Data); }
void EncodeRecordCount(uint32_t Count, uint8_t* Out) { PutLe(Out, Count); }
uint32_t DecodeRecordCount(const uint8_t* Data) { return GetLe<uint32_t>(Data); }

void EncodeUsageRecord(const TPeerUsageRecord& Record, uint8_t* Out)
{
    PutDouble(Out + RecordDay, Record.Day);
    PutLe(Out + RecordHour, Record.Hour);
    PutLe(Out + RecordIn, Record.DataIn);
    PutLe(Out + RecordOut, Record.DataOut);
}

TPeerUsageRecord DecodeUsageRecord(const uint8_t* Data)
{
    TPeerUsageRecord Record;
    Record.Day = GetDouble(Data + RecordDay);
    Record.Hour = GetLe<uint32_t>(Data + RecordHour);
    Record.DataIn = GetLe<uint64_t>(Data + RecordIn);
    Record.DataOut = GetLe<uint64_t>(Data + RecordOut);
    return Record;
}

bool IsPeerDay(double Value)
{
    return std::isfinite(Value) && Value >= FirstPeerDay && Value < PastLastPeerDay;
}

TPeerInstanceId NewPeerInstanceId()
{
    TPeerInstanceId Id{};
    if (!platform::SystemRandomFill(Id.data(), Id.size()))
        throw platform::EOSError("no random bytes for the instance id", 0);
    // Version 4 sits in the high nibble of the third field, stored little-endian (byte 7); the
    // variant in the top bits of byte 8.
    Id[7] = static_cast<uint8_t>((Id[7] & 0x0F) | 0x40);
    Id[8] = static_cast<uint8_t>((Id[8] & 0x3F) | 0x80);
    return Id;
}

} // namespace tallyra
