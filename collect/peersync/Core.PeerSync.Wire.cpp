// The announcement and usage-record layouts, and the values they carry.

#include "Core.PeerSync.h"

#include "Os.Random.h"
#include "Rtl.Strings.h"
#include "Rtl.Unicode.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace tallyra {

using platform::TByteReader;
using platform::TByteWriter;

namespace {

// Dates of the years 1 to 9999: 0001-01-01 is day -693593, 9999-12-31 day 2958465.
constexpr double FirstPeerDay = -693593;
constexpr double PastLastPeerDay = 2958466;

// The name field: a length byte and room for the longest name.
constexpr size_t NameFieldSize = 1 + PeerComputerNameMax;
static_assert(sizeof(TPeerInstanceId) + 8 + NameFieldSize == PeerAnnouncementSize);

void WriteDouble(TByteWriter& Out, double Value)
{
    Out.WriteU64Le(std::bit_cast<uint64_t>(Value));
}
double ReadDouble(TByteReader& In)
{
    return std::bit_cast<double>(In.ReadU64Le());
}

// The longest prefix of at most Max bytes that ends on a character boundary.
std::string_view CutUtf8(std::string_view Text, size_t Max)
{
    if (Text.size() <= Max) return Text;
    size_t End = Max;
    while (End > 0 && (static_cast<uint8_t>(Text[End]) & 0xC0) == 0x80) --End;
    return Text.substr(0, End);
}

} // namespace

TPeerAnnouncementBytes EncodeAnnouncement(const TPeerAnnouncement& Announcement)
{
    std::vector<uint8_t> Data;
    TByteWriter Out(Data);
    Out.WriteBytes(Announcement.InstanceId);
    WriteDouble(Out, Announcement.LatestDay);
    const std::string_view Name = CutUtf8(Announcement.ComputerName, PeerComputerNameMax);
    Out.WriteU8(static_cast<uint8_t>(Name.size()));
    Out.WriteBytes(Name);
    Out.WriteZeros(PeerAnnouncementSize - Out.Size());
    TPeerAnnouncementBytes Bytes;
    std::copy(Data.begin(), Data.end(), Bytes.begin());
    return Bytes;
}

bool DecodeAnnouncement(const uint8_t* Data, size_t Size, TPeerAnnouncement& Announcement)
{
    if (Size != PeerAnnouncementSize) return false;
    TByteReader In(Data, Size);
    const auto Id = In.ReadBytes(sizeof(TPeerInstanceId));
    const double LatestDay = ReadDouble(In);
    // The length byte can address at most 255 bytes, which the field always holds.
    TByteReader NameField = In.Sub(NameFieldSize);
    std::string Name = NameField.ReadString(NameField.ReadU8());
    if (!platform::IsValidUtf8(Name)) return false;
    std::copy(Id.begin(), Id.end(), Announcement.InstanceId.begin());
    Announcement.LatestDay = LatestDay;
    Announcement.ComputerName = std::move(Name);
    return true;
}

void EncodeUsageRequest(double FromDay, TByteWriter& Out)
{
    WriteDouble(Out, FromDay);
}
double DecodeUsageRequest(TByteReader& In)
{
    return ReadDouble(In);
}
void EncodeRecordCount(uint32_t Count, TByteWriter& Out)
{
    Out.WriteU32Le(Count);
}
uint32_t DecodeRecordCount(TByteReader& In)
{
    return In.ReadU32Le();
}

void EncodeUsageRecord(const TPeerUsageRecord& Record, TByteWriter& Out)
{
    WriteDouble(Out, Record.Day);
    Out.WriteU32Le(Record.Hour);
    Out.WriteU64Le(Record.DataIn);
    Out.WriteU64Le(Record.DataOut);
}

TPeerUsageRecord DecodeUsageRecord(TByteReader& In)
{
    TPeerUsageRecord Record;
    Record.Day = ReadDouble(In);
    Record.Hour = In.ReadU32Le();
    Record.DataIn = In.ReadU64Le();
    Record.DataOut = In.ReadU64Le();
    return Record;
}

bool IsPeerDay(double Value)
{
    return std::isfinite(Value) && Value >= FirstPeerDay && Value < PastLastPeerDay;
}

// A name is shown and stored: it needs one character that is not a control character (C0,
// DEL or C1). The text is valid UTF-8 by now, so C1 is the lead byte 0xC2 before 0x80..0x9F.
bool IsUsablePeerName(std::string_view Name)
{
    for (size_t i = 0; i < Name.size(); ++i) {
        const auto C = static_cast<uint8_t>(Name[i]);
        if (C < 0x20 || C == 0x7F) continue;
        if (C == 0xC2 && i + 1 < Name.size() && static_cast<uint8_t>(Name[i + 1]) <= 0x9F) {
            ++i;
            continue;
        }
        return true;
    }
    return false;
}

// Byte counts are stored in SQLite's signed 64-bit integers.
bool IsStorableUsageRecord(const TPeerUsageRecord& Record)
{
    return IsPeerDay(Record.Day) && Record.Hour <= 23 && Record.DataIn <= MaxHourBytes &&
           Record.DataOut <= MaxHourBytes;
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

std::string PeerInstanceIdText(const TPeerInstanceId& Id)
{
    std::string Text;
    for (uint8_t Byte : Id) Text += platform::IntToHex(Byte, 2);
    return Text;
}

bool ParsePeerInstanceId(std::string_view Text, TPeerInstanceId& Id)
{
    if (Text.size() != 2 * Id.size()) return false;
    auto Nibble = [](char C) {
        if (C >= '0' && C <= '9') return C - '0';
        if (C >= 'A' && C <= 'F') return C - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < Id.size(); ++i) {
        const int High = Nibble(Text[2 * i]), Low = Nibble(Text[2 * i + 1]);
        if (High < 0 || Low < 0) return false;
        Id[i] = static_cast<uint8_t>(High << 4 | Low);
    }
    return true;
}

} // namespace tallyra
