/*
 * Sends simulated socket requests through the driver and checks the records and failure counters
 * they leave behind. A case opens a socket, sends raw request bytes together with a scripted
 * reply, and reads the record back. The fixture's builders place the fields at 64-bit or 32-bit
 * offsets to match the calling process. Exact counts and socket ids are compared, so a case relies
 * on starting with empty tables. The last two tests call the control code and address decoders
 * directly.
 */
#include <gtest/gtest.h>

#include "Driver.Harness.h"

namespace tallyra::test {
namespace {

uint64_t Stat(volatile uint64_t& counter)
{
    return KxRead64(&counter);
}

// Copies the whole 28-byte field, so that a comparison also covers the bytes behind a shorter IPv4
// address.
TBytes Field(const uint8_t (&field)[28])
{
    return TBytes(field, field + 28);
}

// An IPv4 address takes 16 bytes and the record fields 28, which is why the expected values go
// through Padded.
const TBytes ServerAddress = Ipv4Address(192, 0, 2, 10, 443);
const TBytes LocalAddress = Ipv4Address(10, 0, 0, 5, 50000);
const TBytes ClientAddress = Ipv4Address(198, 51, 100, 7, 61000);

// Every case runs for a 64-bit and for a 32-bit caller, whose requests have their own offsets.
class AfdTest : public ::testing::TestWithParam<bool> {
protected:
    TDriverHarness H;
    KxProcess* Caller = nullptr;

    void SetUp() override
    {
        Caller = H.NewProcess(200, 9, u"\\Device\\HarddiskVolume1\\caller.exe");
        // The builders below and the driver must agree on the width, so both follow the same test
        // parameter.
        Caller->Is32Bit = GetParam();
    }
    bool Is32() const { return GetParam(); }
    // Chooses between the 64-bit and the 32-bit value of an offset or size.
    uint32_t Pick(uint32_t wide, uint32_t narrow) const { return Is32() ? narrow : wide; }

    KxFile* Open(uint32_t protocol = 6) { return H.OpenSocket(protocol, 2, Caller); }
    // Sends the request as Caller. The reply sets what the simulated socket driver answers:
    // status, byte count, output bytes, and whether the request stays pending.
    KxStatus Ioctl(KxFile* file, uint32_t op, const TBytes& input, TReply reply = {}, uint32_t outputLength = 0)
    {
        return H.Ioctl(file, op, input, std::move(reply), outputLength, Caller);
    }
    // A handle takes 4 bytes in a 32-bit request and 8 in a 64-bit one, which is what shifts the
    // fields behind it.
    void PutHandle(TBytes& buffer, size_t offset, KxFile* file)
    {
        if (Is32())
            PutU32(buffer, offset, static_cast<uint32_t>(H.HandleOf(file)));
        else
            PutU64(buffer, offset, H.HandleOf(file));
    }

    // The request ends right after its flags: 16 + 4 = 20 bytes, or 12 + 4 = 16. One byte less is
    // too short to hold them.
    TBytes ReceiveRequest(uint32_t flags)
    {
        TBytes request(Pick(20, 16), 0);
        PutU32(request, Pick(16, 12), flags);
        return request;
    }
    // The address starts at 24 or 12 and takes 16 bytes, hence 40 or 28. The handle stays zero
    // unless a file is given, which names the socket when the request goes to another file object.
    TBytes ConnectRequest(const TBytes& remote, KxFile* handleOf = nullptr)
    {
        TBytes request(Pick(40, 28), 0);
        if (handleOf) PutHandle(request, Pick(16, 8), handleOf);
        PutBytes(request, Pick(24, 12), remote);
        return request;
    }
    // The flags are the last field: 60 + 4 = 64 bytes, or 40 + 4 = 44.
    TBytes TransmitFileRequest(uint32_t flags)
    {
        TBytes request(Pick(64, 44), 0);
        PutU32(request, Pick(60, 40), flags);
        return request;
    }
    TBytes TransmitPacketsRequest(uint32_t flags)
    {
        TBytes request(Pick(20, 16), 0);
        PutU32(request, Pick(16, 12), flags);
        return request;
    }
    // Sequence and handle start at the same offsets for both widths; only the size of the handle
    // differs, giving 8 + 8 = 16 or 8 + 4 = 12 bytes.
    TBytes AcceptRequest(uint32_t sequence, KxFile* accepted)
    {
        TBytes request(Pick(16, 12), 0);
        PutU32(request, 4, sequence);
        PutHandle(request, 8, accepted);
        return request;
    }
    // The three lengths describe the reply: received data first, then the area of the local and
    // that of the remote address. Byte 1 tells whether the addresses are aligned within it.
    TBytes AcceptExRequest(KxFile* accepted, uint32_t receive, uint32_t local, uint32_t remote, bool aligned)
    {
        TBytes request(Pick(28, 20), 0);
        request[1] = aligned ? 1 : 0;
        PutHandle(request, Pick(8, 4), accepted);
        PutU32(request, Pick(16, 8), receive);
        PutU32(request, Pick(20, 12), local);
        PutU32(request, Pick(24, 16), remote);
        return request;
    }
    // 4 bytes of sequence and 16 of address make the 20 bytes that the cases give as Information.
    TBytes WaitForListenReply(uint32_t sequence, const TBytes& remote)
    {
        TBytes reply;
        PutU32(reply, 0, sequence);
        PutBytes(reply, 4, remote);
        return reply;
    }
    // A transport-address list of one entry, as the socket driver reports bound addresses.
    static TBytes TransportAddress(const TBytes& address)
    {
        // One entry in 4 bytes, then the length of the address without its 2-byte family (16 - 2 =
        // 14), then the address itself: 22 bytes in all.
        TBytes list = {1, 0, 0, 0, static_cast<uint8_t>(address.size() - 2), 0};
        list.insert(list.end(), address.begin(), address.end());
        return list;
    }
    // Opens a socket and binds it to LocalAddress, so the record knows its local end. The request
    // carries the address at offset 4, and the reply reports its 22 bytes as a transport list.
    KxFile* Bound(uint32_t protocol = 6)
    {
        KxFile* file = Open(protocol);
        TBytes bind(24, 0);
        PutBytes(bind, 4, LocalAddress);
        Ioctl(file, AfdBind, bind, {.Information = 22, .Output = TransportAddress(LocalAddress)}, 64);
        return file;
    }
    // Listens on a bound socket, whose local address the accepting cases expect to see on the
    // accepted one.
    KxFile* Listening()
    {
        KxFile* file = Bound();
        Ioctl(file, AfdListen, TBytes(8, 0));
        return file;
    }
};

// Runs each fixture case twice and names the runs after the caller's width.
INSTANTIATE_TEST_SUITE_P(Bitness, AfdTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Caller32" : "Caller64"; });

TEST_P(AfdTest, BindTakesTheReplyOrElseTheRequestedAddress)
{
    KxFile* file = Bound();
    TALLYRA_SOCKET_RECORD r = H.Record(file);
    EXPECT_EQ(r.State, SOCKET_STATE_BOUND);
    EXPECT_EQ(Field(r.LocalAddress), Padded(LocalAddress));

    // No reply buffer: the capture fails, the requested address is taken and flagged.
    KxFile* other = Open();
    TBytes bind(20, 0);
    PutBytes(bind, 4, Ipv4Address(10, 0, 0, 6, 1));
    Ioctl(other, AfdBind, bind, {}, 0);
    r = H.Record(other);
    EXPECT_EQ(Field(r.LocalAddress), Padded(Ipv4Address(10, 0, 0, 6, 1)));
    // The flag is set when the record is made, and a TCP socket that does not listen keeps it
    // until both ends are known.
    EXPECT_EQ(r.Flags & SOCKET_FLAG_INCOMPLETE, SOCKET_FLAG_INCOMPLETE);
    EXPECT_EQ(Stat(Driver.Stats.CaptureFailures), 2u); // the capture, then the finished request
    // A reply buffer that was locked for reading must be unlocked again, also on the failing path.
    EXPECT_EQ(platform::KernelHost().LockedMdls, 0);
}

TEST_P(AfdTest, ConnectSetsTheRemoteAddressAndCompletesTheRecord)
{
    KxFile* file = Bound();
    Ioctl(file, AfdConnect, ConnectRequest(ServerAddress));
    const TALLYRA_SOCKET_RECORD r = H.Record(file);
    EXPECT_EQ(r.State, SOCKET_STATE_CONNECTED);
    EXPECT_EQ(Field(r.RemoteAddress), Padded(ServerAddress));
    // The bind gave the local end and the connect the remote one, so INCOMPLETE is gone and no
    // other flag was set.
    EXPECT_EQ(r.Flags, 0u);
}

// The request arrives on a file object without a record, so the handle inside it is the one way to
// the socket.
TEST_P(AfdTest, ConnectOnAnotherFileObjectFindsTheSocketByHandle)
{
    KxFile* socket = Open();
    KxFile* helper = H.NewFile(); // no record of its own
    Ioctl(helper, AfdConnect, ConnectRequest(ServerAddress, socket));
    EXPECT_EQ(H.Record(socket).State, SOCKET_STATE_CONNECTED);
    EXPECT_EQ(Field(H.Record(socket).RemoteAddress), Padded(ServerAddress));
}

TEST_P(AfdTest, FailedOrPendingConnectChangesNothing)
{
    KxFile* file = Open();
    Ioctl(file, AfdConnect, ConnectRequest(ServerAddress), {.Status = STATUS_UNSUCCESSFUL});
    EXPECT_EQ(H.Record(file).State, SOCKET_STATE_CREATED);
    // A pending request has no result yet, so the record must wait for the completion below before
    // it becomes connected.
    Ioctl(file, AfdConnect, ConnectRequest(ServerAddress), {.Pend = true});
    EXPECT_EQ(H.Record(file).State, SOCKET_STATE_CREATED);
    H.CompletePending(STATUS_SUCCESS, 0);
    EXPECT_EQ(H.Record(file).State, SOCKET_STATE_CONNECTED);
}

// Each request reports 10 bytes, and the status and the peek flag decide whether they count. A cut
// datagram still delivered its 10 bytes, a peek leaves the data to be received again, and a failed
// send is counted while a failed receive is not.
TEST_P(AfdTest, ReceivesAndSendsAreCountedByStatus)
{
    struct TCase {
        const char* Name;
        uint32_t Op;
        uint32_t Flags;
        KxStatus Status;
        uint64_t Received;
        uint64_t Sent;
    };
    const TCase cases[] = {
        {"receive", AfdReceive, 0, STATUS_SUCCESS, 10, 0},
        {"receive datagram", AfdReceiveDatagram, 0, STATUS_SUCCESS, 10, 0},
        {"receive message", AfdReceiveMessage, 0, STATUS_SUCCESS, 10, 0},
        {"peek", AfdReceive, AfdReceivePeek, STATUS_SUCCESS, 0, 0},
        {"failed receive", AfdReceive, 0, STATUS_UNSUCCESSFUL, 0, 0},
        {"cut datagram", AfdReceiveDatagram, 0, STATUS_BUFFER_OVERFLOW, 10, 0},
        {"send", AfdSend, 0, STATUS_SUCCESS, 0, 10},
        {"send datagram", AfdSendDatagram, 0, STATUS_SUCCESS, 0, 10},
        {"send message", AfdSendMessage, 0, STATUS_SUCCESS, 0, 10},
        {"failed send", AfdSend, 0, STATUS_UNSUCCESSFUL, 0, 10},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new socket for each case, so the totals start at zero.
        KxFile* file = Open(17);
        const bool receive = c.Op == AfdReceive || c.Op == AfdReceiveDatagram || c.Op == AfdReceiveMessage;
        Ioctl(file, c.Op, receive ? ReceiveRequest(c.Flags) : TBytes(16, 0), {.Status = c.Status, .Information = 10});
        EXPECT_EQ(H.Record(file).BytesReceived, c.Received);
        EXPECT_EQ(H.Record(file).BytesSent, c.Sent);
    }
    // Ten cases less the peek and the failed receive; the failed send is among the 8.
    EXPECT_EQ(Stat(Driver.Stats.IrpTransfers), 8u); // peeks and failed receives are no transfers
}

TEST_P(AfdTest, ZeroByteTransferCountsButDoesNotChangeTheRecord)
{
    KxFile* file = Open();
    const uint64_t sequence = H.Record(file).ChangeSequence;
    // MarkSocketChanged leaves a record that was not handed out yet in place. Without this query
    // the sequence would stay the same even if the send had marked the record.
    H.QuerySockets(0);
    Ioctl(file, AfdSend, TBytes(16, 0), {.Information = 0});
    EXPECT_EQ(H.Record(file).ChangeSequence, sequence);
    EXPECT_EQ(Stat(Driver.Stats.IrpTransfers), 1u);
}

// Without its flags a receive might be a peek, so its bytes are left out and the record is flagged
// as untracked instead.
TEST_P(AfdTest, UnreadableReceiveFlagsLeaveTheReceiveUncounted)
{
    KxFile* shortRequest = Open();
    // One byte short of the end of the flags.
    Ioctl(shortRequest, AfdReceive, TBytes(Pick(19, 15), 0), {.Information = 10});
    EXPECT_EQ(H.Record(shortRequest).BytesReceived, 0u);
    EXPECT_EQ(H.Record(shortRequest).Flags & SOCKET_FLAG_UNTRACKED, SOCKET_FLAG_UNTRACKED);
    EXPECT_EQ(Stat(Driver.Stats.TrackFailures), 1u);

    // The copy of caller memory faults half way through the request.
    KxFile* faulting = Open();
    // The hook runs when the request is about to be sent, when the address of its input is known.
    // The fault starts at byte 8, before the flags at 16 or 12.
    H.BeforeSend = [](TRequest& request) {
        platform::KernelHost().Faulting.push_back({reinterpret_cast<uintptr_t>(request.Input.data()) + 8, 4096});
    };
    Ioctl(faulting, AfdReceive, ReceiveRequest(0), {.Information = 10});
    // Hook and fault range are removed before the checks, so they cannot affect anything that
    // follows.
    H.BeforeSend = nullptr;
    platform::KernelHost().Faulting.clear();
    EXPECT_EQ(H.Record(faulting).BytesReceived, 0u);
    EXPECT_EQ(H.Record(faulting).Flags & SOCKET_FLAG_UNTRACKED, SOCKET_FLAG_UNTRACKED);
    EXPECT_EQ(Stat(Driver.Stats.TrackFailures), 2u);
    // Only the faulting copy counts as a capture failure. The short request was turned down by its
    // length, so it adds to TrackFailures alone.
    EXPECT_EQ(Stat(Driver.Stats.CaptureFailures), 1u);
}

TEST_P(AfdTest, UserRequestPointingIntoKernelSpaceIsNotRead)
{
    KxFile* file = Open();
    TBytes request = ReceiveRequest(0);
    // Declares the whole address range kernel space. The request itself is complete, so its
    // location is the one reason not to read it.
    platform::KernelHost().KernelSpace.push_back({0, ~uintptr_t{0}});
    Ioctl(file, AfdReceive, request, {.Information = 10});
    platform::KernelHost().KernelSpace.clear();
    EXPECT_EQ(H.Record(file).BytesReceived, 0u);
    EXPECT_EQ(Stat(Driver.Stats.CaptureFailures), 1u);
    EXPECT_EQ(Stat(Driver.Stats.TrackFailures), 1u);
}

// The request is well formed, but reading caller memory may cause a page fault, which cannot be
// served at dispatch level.
TEST_P(AfdTest, CallerMemoryIsNotReadAtDispatchLevel)
{
    KxFile* file = Open();
    platform::SetIrql(KX_DISPATCH_LEVEL);
    Ioctl(file, AfdReceive, ReceiveRequest(0), {.Information = 10});
    platform::SetIrql(KX_PASSIVE_LEVEL);
    EXPECT_EQ(H.Record(file).BytesReceived, 0u);
    EXPECT_EQ(H.Record(file).Flags & SOCKET_FLAG_UNTRACKED, SOCKET_FLAG_UNTRACKED);
}

TEST_P(AfdTest, AddressQueriesReadTheReply)
{
    KxFile* file = Open();
    Ioctl(file, AfdGetLocalAddress, {}, {.Information = 16, .Output = LocalAddress}, 64);
    Ioctl(file, AfdGetRemoteAddress, {}, {.Information = 16, .Output = ServerAddress}, 64);
    const TALLYRA_SOCKET_RECORD r = H.Record(file);
    EXPECT_EQ(Field(r.LocalAddress), Padded(LocalAddress));
    EXPECT_EQ(Field(r.RemoteAddress), Padded(ServerAddress));
    // Both ends are known from the queries alone, which clears INCOMPLETE without a bind or
    // connect.
    EXPECT_EQ(r.Flags, 0u);

    // Only the bytes the driver reported count: a cut reply is not an address.
    KxFile* cut = Open();
    // The output holds all 16 bytes of the address, but the reported count of 15 is what limits
    // the reading.
    Ioctl(cut, AfdGetLocalAddress, {}, {.Information = 15, .Output = LocalAddress}, 64);
    EXPECT_EQ(H.Record(cut).LocalAddress[0], 0);
    EXPECT_EQ(H.Record(cut).Flags & SOCKET_FLAG_INCOMPLETE, SOCKET_FLAG_INCOMPLETE);
}

// An IPv6 address fills the field exactly: 2 bytes family, 2 port, 4 flow information, 16 address
// and 4 scope id make 28. The scope id is set because it comes last and would be the first part
// lost by a short copy.
TEST_P(AfdTest, Ipv6AddressesAreKeptWhole)
{
    const uint8_t ip[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    TBytes address = Ipv6Address(ip, 8443);
    PutU32(address, 24, 7); // scope id
    // 23 is the Windows address family for IPv6; the fixture's Open uses 2, for IPv4.
    KxFile* file = H.OpenSocket(6, 23, Caller);
    Ioctl(file, AfdGetRemoteAddress, {}, {.Information = 28, .Output = address}, 64);
    EXPECT_EQ(Field(H.Record(file).RemoteAddress), address);
}

// The peer's address arrives with the wait, the socket to use with the later accept, and the
// sequence number joins the two. Two connections wait here, so taking the wrong slot would show up
// as the wrong remote address.
TEST_P(AfdTest, WaitForListenThenAcceptGivesTheAcceptedSocketBothEnds)
{
    KxFile* listener = Listening();
    EXPECT_EQ(H.Record(listener).State, SOCKET_STATE_LISTENING);
    EXPECT_EQ(H.Record(listener).Flags, 0u);
    Ioctl(listener, AfdWaitForListen, {}, {.Information = 20, .Output = WaitForListenReply(7, ClientAddress)}, 64);
    Ioctl(listener, AfdWaitForListen, {}, {.Information = 20, .Output = WaitForListenReply(8, ServerAddress)}, 64);

    // This socket is not bound, so its local address below can only come from the listener.
    KxFile* accepted = Open();
    Ioctl(listener, AfdAccept, AcceptRequest(7, accepted));
    const TALLYRA_SOCKET_RECORD r = H.Record(accepted);
    EXPECT_EQ(r.State, SOCKET_STATE_CONNECTED);
    // INBOUND and nothing else: with both ends known the record is no longer incomplete.
    EXPECT_EQ(r.Flags, SOCKET_FLAG_INBOUND);
    EXPECT_EQ(Field(r.LocalAddress), Padded(LocalAddress));
    EXPECT_EQ(Field(r.RemoteAddress), Padded(ClientAddress));
    int inUse = 0;
    for (const auto& slot : Driver.Pending) inUse += slot.InUse;
    EXPECT_EQ(inUse, 1); // sequence 8 still waits

    // Closing the listener also frees the slot of sequence 8, which nobody can accept any more,
    // and takes the record out of the lookup table.
    H.Cleanup(listener);
    inUse = 0;
    for (const auto& slot : Driver.Pending) inUse += slot.InUse;
    EXPECT_EQ(inUse, 0);
    EXPECT_EQ(H.Entry(listener), nullptr);
}

// Sequences 1000 to 1255 fill the 256 slots without a failure. Sequence 0x305 finds none free and
// overwrites the slot given by its low byte, 0x05. The connection that is pushed out counts as one
// capture failure.
TEST_P(AfdTest, FullPendingTableOverwritesTheSequencesSlot)
{
    KxFile* listener = Listening();
    for (uint32_t sequence = 0; sequence < PendingConnectionSlots; ++sequence)
        Ioctl(listener, AfdWaitForListen, {},
              {.Information = 20, .Output = WaitForListenReply(sequence + 1000, ClientAddress)}, 64);
    EXPECT_EQ(Stat(Driver.Stats.CaptureFailures), 0u);
    Ioctl(listener, AfdWaitForListen, {}, {.Information = 20, .Output = WaitForListenReply(0x305, ServerAddress)}, 64);
    EXPECT_EQ(Stat(Driver.Stats.CaptureFailures), 1u);
    EXPECT_EQ(Driver.Pending[5].Sequence, 0x305u);
    EXPECT_EQ(TBytes(Driver.Pending[5].RemoteAddress, Driver.Pending[5].RemoteAddress + 28), Padded(ServerAddress));
}

TEST_P(AfdTest, AcceptExCountsInitialDataOnTheAcceptedSocket)
{
    KxFile* listener = Listening();
    KxFile* accepted = Open();
    // The data takes bytes 0 to 49, the local area 50 to 97 and the remote area 98 to 145.
    const uint32_t receive = 50, local = 48, remote = 48;
    // The filler makes a read at a wrong offset visible, as it forms neither of the two addresses.
    TBytes reply(receive + local + remote, 0xAB);
    // Unaligned: the local address starts 4 bytes into its area.
    PutBytes(reply, receive, TBytes(4, 0));
    PutBytes(reply, receive + 4, LocalAddress);
    PutBytes(reply, receive + local, ClientAddress);
    // Information covers the 50 data bytes only, so the addresses have to be found through the
    // lengths in the request.
    Ioctl(listener, AfdAcceptEx, AcceptExRequest(accepted, receive, local, remote, false),
          {.Information = 50, .Output = reply}, static_cast<uint32_t>(reply.size()));
    const TALLYRA_SOCKET_RECORD r = H.Record(accepted);
    EXPECT_EQ(r.BytesReceived, 50u);
    EXPECT_EQ(r.State, SOCKET_STATE_CONNECTED);
    EXPECT_EQ(r.Flags, SOCKET_FLAG_INBOUND);
    EXPECT_EQ(Field(r.LocalAddress), Padded(LocalAddress));
    EXPECT_EQ(Field(r.RemoteAddress), Padded(ClientAddress));
    // The data belongs to the new connection, so the listener's total stays at zero.
    EXPECT_EQ(H.Record(listener).BytesReceived, 0u);
}

TEST_P(AfdTest, AcceptExWithBadAddressLengthsIsFlagged)
{
    KxFile* listener = Listening();
    KxFile* accepted = Open();
    TBytes reply(400, 0);
    // The local length of 129 is refused, so neither address is taken from the reply. The accept
    // itself succeeded and still connects the socket.
    Ioctl(listener, AfdAcceptEx, AcceptExRequest(accepted, 0, 129, 48, true), {.Information = 0, .Output = reply}, 400);
    const TALLYRA_SOCKET_RECORD r = H.Record(accepted);
    EXPECT_EQ(r.State, SOCKET_STATE_CONNECTED);
    // The listening socket's address is still known; the remote end is not.
    EXPECT_EQ(Field(r.LocalAddress), Padded(LocalAddress));
    EXPECT_EQ(r.Flags, SOCKET_FLAG_INBOUND | SOCKET_FLAG_INCOMPLETE);

    // Lengths whose sum wraps 32 bits do not reach past the reply.
    KxFile* wrapped = Open();
    // 0xFFFFFFA0 + 48 + 48 is exactly 2^32, which a 32-bit sum turns into 0 and which would then
    // seem to fit the 400 bytes.
    Ioctl(listener, AfdAcceptEx, AcceptExRequest(wrapped, 0xFFFFFFA0u, 48, 48, true),
          {.Information = 0, .Output = reply}, 400);
    EXPECT_EQ(H.Record(wrapped).Flags & SOCKET_FLAG_INCOMPLETE, SOCKET_FLAG_INCOMPLETE);
    EXPECT_EQ(platform::KernelHost().LockedMdls, 0);
}

// The reply holds a good address, so only the interrupt level keeps it from being captured. As in
// the bind without a reply buffer, the one request counts two failures.
TEST_P(AfdTest, ReplyIsNotMappedAtDispatchLevel)
{
    KxFile* file = Open();
    platform::SetIrql(KX_DISPATCH_LEVEL);
    Ioctl(file, AfdGetLocalAddress, {}, {.Information = 16, .Output = LocalAddress}, 64);
    platform::SetIrql(KX_PASSIVE_LEVEL);
    EXPECT_EQ(H.Record(file).LocalAddress[0], 0);
    EXPECT_EQ(H.Record(file).Flags & SOCKET_FLAG_INCOMPLETE, SOCKET_FLAG_INCOMPLETE);
    EXPECT_EQ(Stat(Driver.Stats.CaptureFailures), 2u);
}

TEST_P(AfdTest, ConnectExCountsItsInitialData)
{
    KxFile* file = Bound();
    // The address sits at offset 10 for both widths: 10 + 16 = 26 bytes.
    TBytes request(26, 0);
    PutBytes(request, 10, ServerAddress);
    // Information is the amount of data sent along with the connect, which must show up in
    // BytesSent.
    Ioctl(file, AfdConnectEx, request, {.Information = 100});
    const TALLYRA_SOCKET_RECORD r = H.Record(file);
    EXPECT_EQ(r.BytesSent, 100u);
    EXPECT_EQ(r.State, SOCKET_STATE_CONNECTED);
    EXPECT_EQ(Field(r.RemoteAddress), Padded(ServerAddress));
}

// The flags decide what follows the transfer: nothing, a return to the bound state, or a new
// record for the reused socket. Reading them at the wrong width's offset would miss the disconnect
// and reuse cases.
TEST_P(AfdTest, TransmitRequestsReadTheirFlagsAtTheirOffsets)
{
    struct TCase {
        const char* Name;
        uint32_t Op;
        uint32_t Flags;
        bool NewRecord;
        uint32_t State;
    };
    const TCase cases[] = {
        {"transmit file", AfdTransmitFile, 0, false, SOCKET_STATE_CONNECTED},
        {"transmit file, disconnect", AfdTransmitFile, AfdTransmitDisconnect, false, SOCKET_STATE_BOUND},
        {"transmit file, reuse", AfdTransmitFile, AfdTransmitDisconnect | AfdTransmitReuse, true, SOCKET_STATE_CLOSED},
        {"transmit packets", AfdTransmitPackets, 0, false, SOCKET_STATE_CONNECTED},
        {"transmit packets, disconnect", AfdTransmitPackets, AfdTransmitDisconnect, false, SOCKET_STATE_BOUND},
        {"transmit packets, reuse", AfdTransmitPackets, AfdTransmitReuse, true, SOCKET_STATE_CLOSED},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        KxFile* file = Bound();
        Ioctl(file, AfdConnect, ConnectRequest(ServerAddress));
        // Kept across the request, since after a reuse the file object leads to the new record.
        // The old one stays in memory because records are recycled only when the table is full.
        TSocketEntry* old = H.Entry(file);
        const uint64_t oldId = old->Public.SocketId;
        Ioctl(file, c.Op, c.Op == AfdTransmitFile ? TransmitFileRequest(c.Flags) : TransmitPacketsRequest(c.Flags),
              {.Information = 4096});
        EXPECT_EQ(old->Public.BytesSent, 4096u);
        EXPECT_EQ(old->Public.Flags & SOCKET_FLAG_TRANSMIT, SOCKET_FLAG_TRANSMIT);
        // A reuse sets the old record to CLOSING, and the release at the end of the request makes
        // it CLOSED.
        EXPECT_EQ(old->Public.State, c.State);
        EXPECT_EQ(H.Record(file).SocketId != oldId, c.NewRecord);
    }
    EXPECT_EQ(Stat(Driver.Stats.TransmitFlagFailures), 0u);
}

// Unlike a receive, a transmit keeps its bytes when the flags cannot be read, because they do not
// affect the amount. What stays unknown is whether the socket was disconnected or reused.
TEST_P(AfdTest, UnreadableTransmitFlagsAreCountedAndFlagged)
{
    KxFile* file = Bound();
    // One byte short of the end of the flags.
    Ioctl(file, AfdTransmitFile, TBytes(Pick(63, 43), 0), {.Information = 10});
    const TALLYRA_SOCKET_RECORD r = H.Record(file);
    EXPECT_EQ(r.BytesSent, 10u);
    EXPECT_EQ(r.Flags & (SOCKET_FLAG_TRANSMIT | SOCKET_FLAG_UNTRACKED), SOCKET_FLAG_TRANSMIT | SOCKET_FLAG_UNTRACKED);
    EXPECT_EQ(Stat(Driver.Stats.TransmitFlagFailures), 1u);
}

// A plain disconnect keeps the record and its id and returns it to the bound state. A reuse closes
// that record and continues under id 2 with the same local address.
TEST_P(AfdTest, DisconnectExReusesOrUnbinds)
{
    KxFile* file = Bound();
    Ioctl(file, AfdConnect, ConnectRequest(ServerAddress));
    TBytes plain;
    PutU32(plain, 0, AfdTransmitDisconnect);
    Ioctl(file, AfdDisconnectEx, plain);
    EXPECT_EQ(H.Record(file).State, SOCKET_STATE_BOUND);
    EXPECT_EQ(H.Record(file).SocketId, 1u);

    TBytes reuse;
    PutU32(reuse, 0, AfdTransmitReuse);
    TSocketEntry* old = H.Entry(file);
    Ioctl(file, AfdDisconnectEx, reuse);
    EXPECT_EQ(old->Public.State, SOCKET_STATE_CLOSED);
    const TALLYRA_SOCKET_RECORD fresh = H.Record(file);
    EXPECT_EQ(fresh.SocketId, 2u);
    EXPECT_EQ(fresh.State, SOCKET_STATE_BOUND);
    EXPECT_EQ(Field(fresh.LocalAddress), Padded(LocalAddress));

    // Three bytes cannot hold the 4-byte flags, so the driver cannot tell whether the socket was
    // reused and flags the current record.
    Ioctl(file, AfdDisconnectEx, TBytes(3, 0));
    EXPECT_EQ(H.Record(file).Flags & SOCKET_FLAG_UNTRACKED, SOCKET_FLAG_UNTRACKED);
    EXPECT_EQ(Stat(Driver.Stats.TrackFailures), 1u);
}

// Plain reads and writes are counted like receives and sends; the failed read adds nothing to the
// 33 bytes.
TEST_P(AfdTest, ReadAndWriteRequestsCount)
{
    KxFile* file = Open();
    H.Read(file, {.Information = 33});
    H.Write(file, {.Information = 44});
    H.Read(file, {.Status = STATUS_UNSUCCESSFUL, .Information = 5});
    EXPECT_EQ(H.Record(file).BytesReceived, 33u);
    EXPECT_EQ(H.Record(file).BytesSent, 44u);
}

// A file object without a record must not get one from a transfer, and nothing may stay allocated
// for it.
TEST_P(AfdTest, RequestsOnUnknownFileObjectsAreNotTracked)
{
    KxFile* stranger = H.NewFile();
    Ioctl(stranger, AfdSend, TBytes(16, 0), {.Information = 10});
    H.Read(stranger, {.Information = 10});
    EXPECT_EQ(Stat(Driver.Stats.IrpTransfers), 0u);
    EXPECT_EQ(Driver.SocketCount, 0u);
    EXPECT_EQ(platform::KernelHost().LiveAllocations, 0);
}

// The lowest two bits of a code are the transfer method and the bits above them the operation:
// 0x1200C is operation 3, buffered. An operation is accepted with its own method only, so 0x1200F,
// the same operation with method 3, is refused.
TEST(AfdCodes, OnlyTheTableShapeIsDecoded)
{
    struct TCase {
        uint32_t Code;
        bool Decoded;
    };
    const TCase cases[] = {
        {0x12003, true}, // bind, neither
        {0x12000, false}, // bind, buffered
        {0x1200C, true}, // wait for listen, buffered
        {0x1200F, false}, // wait for listen, neither
        {0x12010, true}, // accept
        {0x1201F, true}, // send datagram
        {0x12027, false}, // operation 9: not in the table
        {0x1202F, true}, // get local address
        {0x120D3, true}, // accept-ex
        {0x120D0, false}, {0x120D3 + 0x1000, false}, {0x02003, false}, {0x120D3 | 0x10000000, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Code);
        uint32_t op = 0;
        EXPECT_EQ(IsAfdCode(c.Code, &op), c.Decoded);
    }
}

// Accepts a bare IPv4 or IPv6 address or a transport list holding one, and refuses input that is a
// single byte too short or of another family.
TEST(AfdAddress, ParsesSocketAddressesAndTransportLists)
{
    struct TCase {
        const char* Name;
        TBytes Input;
        bool Ok;
        TBytes Expected;
    };
    const TBytes v4 = Ipv4Address(1, 2, 3, 4, 80);
    const uint8_t ip[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9};
    const TBytes v6 = Ipv6Address(ip, 80);
    // One entry of 14 bytes, counted without the 2-byte family, followed by the 16-byte address.
    TBytes list = {1, 0, 0, 0, 14, 0};
    list.insert(list.end(), v4.begin(), v4.end());
    const TCase cases[] = {
        {"empty", {}, false, {}},
        {"one byte", {2}, false, {}},
        {"ipv4", v4, true, Padded(v4)},
        {"ipv4 one short", TBytes(v4.begin(), v4.end() - 1), false, {}},
        {"ipv6", v6, true, v6},
        {"ipv6 one short", TBytes(v6.begin(), v6.end() - 1), false, {}},
        {"transport list", list, true, Padded(v4)},
        {"transport list cut", TBytes(list.begin(), list.end() - 1), false, {}},
        {"family 17", {17, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, false, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        uint8_t address[28];
        // The prefill shows whether the parser also writes the 12 bytes behind an IPv4 address;
        // left alone they would still read 0xEE.
        std::fill(address, address + 28, 0xEE);
        EXPECT_EQ(ParseSocketAddress(c.Input.data(), static_cast<uint32_t>(c.Input.size()), address), c.Ok);
        if (c.Ok) { EXPECT_EQ(TBytes(address, address + 28), c.Expected); }
    }
}

} // namespace
} // namespace tallyra::test
