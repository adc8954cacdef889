// Peer-sync datagrams and replies: an announcement that decodes re-encodes to the same fields; a
// reply is read as the client reads it (count, then records until the data ends), and every
// record the client would store encodes back to the bytes it came from.

#include "Core.PeerSync.h"

#include "Rtl.ByteReader.h"
#include "Rtl.Unicode.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace tallyra;

namespace {

void Check(bool Condition)
{
    if (!Condition) std::abort();
}

void Announcement(const uint8_t* Data, size_t Size)
{
    TPeerAnnouncement Decoded;
    if (!DecodeAnnouncement(Data, Size, Decoded)) return;
    Check(Size == PeerAnnouncementSize && platform::IsValidUtf8(Decoded.ComputerName));
    (void)IsUsablePeerName(Decoded.ComputerName);
    const TPeerAnnouncementBytes Again = EncodeAnnouncement(Decoded);
    // Id, day and name field come back byte for byte; the padding after the name is zeroed.
    const size_t NameEnd = sizeof(TPeerInstanceId) + 8 + 1 + Decoded.ComputerName.size();
    Check(std::memcmp(Again.data(), Data, NameEnd) == 0);
    TPeerAnnouncement Twice;
    Check(DecodeAnnouncement(Again.data(), Again.size(), Twice));
    Check(Twice.ComputerName == Decoded.ComputerName && Twice.InstanceId == Decoded.InstanceId);
}

void Reply(const uint8_t* Data, size_t Size)
{
    platform::TByteReader In(Data, Size);
    try {
        const uint32_t Count = DecodeRecordCount(In);
        for (uint32_t i = 0; i < Count && i < MaxPeerUsageRecords; ++i) {
            const size_t At = Size - In.Remaining();
            const TPeerUsageRecord Record = DecodeUsageRecord(In);
            if (!IsStorableUsageRecord(Record)) continue;
            Check(IsPeerDay(Record.Day) && Record.Hour < 24);
            std::vector<uint8_t> Bytes;
            platform::TByteWriter Out(Bytes);
            EncodeUsageRecord(Record, Out);
            Check(Bytes.size() == PeerUsageRecordSize && std::memcmp(Bytes.data(), Data + At, Bytes.size()) == 0);
        }
    } catch (const platform::ETruncated&) {
        // The data ended inside a field: the client refuses the reply.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    Announcement(Data, Size);
    Reply(Data, Size);
    return 0;
}
