/*
 * Finds Internet gateways by SSDP, reads the device description each reply names and keeps the WAN
 * counter services listed there for later SOAP queries. The discovery thread runs the path: Search
 * sends from one socket per local address, ReadReplies and HandleReply turn a datagram into a USN
 * and a location, and the service list's constructor fetches and parses the description before the
 * list is stored. The URL helpers resolve the control URLs of a description against its base. The
 * service root is shared with other threads and is changed under its lock, which is taken after
 * the slow HTTP fetch. Counter queries use a client of the caller's, apart from the one discovery
 * fetches with.
 */
#include "Core.UPnP.h"

#include "NetUtil.h"
#include "Struvel.XPath.h"
#include "Struvel.XmlValues.h"

#include "Rtl.Clock.h"
#include "Rtl.DateTime.h"
#include "Rtl.Strings.h"
#include "Rtl.Unicode.h"

#include <mutex>

namespace tallyra {

using namespace wirrel;

// ---- URLs --------------------------------------------------------------------------------------

namespace {

// RFC 3986, appendix B.
struct TUriParts {
    bool HasScheme = false;
    std::string Scheme;
    bool HasAuthority = false;
    std::string Authority;
    std::string Path;
    bool HasQuery = false;
    std::string Query;
    bool HasFragment = false;
    std::string Fragment;
};

bool IsSchemeText(const std::string& Text)
{
    // The cast matters for bytes above 127: as negative char values they would be undefined
    // behaviour in the ctype calls.
    if (Text.empty() || !std::isalpha(static_cast<unsigned char>(Text[0]))) return false;
    for (const char C : Text)
        if (!std::isalnum(static_cast<unsigned char>(C)) && C != '+' && C != '-' && C != '.') return false;
    return true;
}

TUriParts ParseUri(const std::string& Text)
{
    TUriParts U;
    size_t i = 0;
    // The colon counts as the end of a scheme when it comes before the other delimiters. In
    // "ctl/a:b" the slash is found first, so the colon stays part of the path.
    const size_t SchemeEnd = Text.find_first_of(":/?#");
    if (SchemeEnd != std::string::npos && Text[SchemeEnd] == ':' && IsSchemeText(Text.substr(0, SchemeEnd))) {
        U.HasScheme = true;
        U.Scheme = Text.substr(0, SchemeEnd);
        i = SchemeEnd + 1;
    }
    // i can equal the size here, as for "http:"; compare accepts that position and finds no match.
    if (Text.compare(i, 2, "//") == 0) {
        U.HasAuthority = true;
        // Without a further delimiter the search gives npos, and the minimum turns that into the
        // end of the text.
        const size_t End = std::min(Text.find_first_of("/?#", i + 2), Text.size());
        U.Authority = Text.substr(i + 2, End - i - 2);
        i = End;
    }
    const size_t PathEnd = std::min(Text.find_first_of("?#", i), Text.size());
    U.Path = Text.substr(i, PathEnd - i);
    i = PathEnd;
    if (i < Text.size() && Text[i] == '?') {
        U.HasQuery = true;
        const size_t End = std::min(Text.find('#', i), Text.size());
        U.Query = Text.substr(i + 1, End - i - 1);
        i = End;
    }
    if (i < Text.size() && Text[i] == '#') {
        U.HasFragment = true;
        U.Fragment = Text.substr(i + 1);
    }
    return U;
}

// RFC 3986, 5.2.4.
std::string RemoveDotSegments(std::string In)
{
    // Segments move from the front of In to the end of Out, and ".." takes the last one back. For
    // "/a/b/../c", "/a" and "/b" are moved, "/../c" becomes "/c" and cuts "/b" off, and the result
    // is "/a/c".
    std::string Out;
    while (!In.empty()) {
        if (In.starts_with("../")) {
            In.erase(0, 3);
        } else if (In.starts_with("./")) {
            In.erase(0, 2);
        } else if (In.starts_with("/./")) {
            // Two characters go, not three: the second slash has to stay as the start of the next
            // segment.
            In.erase(0, 2);
        } else if (In == "/.") {
            In = "/";
        } else if (In.starts_with("/../") || In == "/..") {
            In = In == "/.." ? "/" : In.substr(3);
            const size_t Slash = Out.rfind('/');
            // With nothing left to take back, Out stays empty, so "/../x" gives "/x" and a path
            // cannot climb above its root.
            Out.erase(Slash == std::string::npos ? 0 : Slash);
        } else if (In == "." || In == "..") {
            In.clear();
        } else {
            // A leading slash is passed over, so a segment moves together with the slash before
            // it. At least one character leaves In, which is what ends the loop.
            const size_t Next = In.find('/', In[0] == '/' ? 1 : 0);
            const size_t Cut = Next == std::string::npos ? In.size() : Next;
            Out += In.substr(0, Cut);
            In.erase(0, Cut);
        }
    }
    return Out;
}

// RFC 3986, 5.2.3.
std::string MergePaths(const TUriParts& Base, const std::string& Reference)
{
    if (Base.HasAuthority && Base.Path.empty()) return "/" + Reference;
    const size_t Slash = Base.Path.rfind('/');
    // Replaces what follows the last slash: "/a/desc.xml" with "ctl" gives "/a/ctl".
    return Slash == std::string::npos ? Reference : Base.Path.substr(0, Slash + 1) + Reference;
}

// RFC 3986, 5.3, with the scheme and host in lower case (6.2.2.1).
std::string Recompose(TUriParts U)
{
    std::string Text;
    if (U.HasScheme) Text += platform::LowerCase(U.Scheme) + ":";
    if (U.HasAuthority) {
        // User information up to the last "@" keeps its case; the host after it does not depend on
        // case and is lowered.
        const size_t At = U.Authority.rfind('@');
        const size_t HostStart = At == std::string::npos ? 0 : At + 1;
        Text += "//" + U.Authority.substr(0, HostStart) + platform::LowerCase(U.Authority.substr(HostStart));
        if (U.Path.empty()) U.Path = "/";
    }
    Text += U.Path;
    if (U.HasQuery) Text += "?" + U.Query;
    if (U.HasFragment) Text += "#" + U.Fragment;
    return Text;
}

} // namespace

std::string NormalizeUPnPUrl(const std::string& Url)
{
    TUriParts U = ParseUri(Url);
    U.Path = RemoveDotSegments(U.Path);
    return Recompose(U);
}

// RFC 3986, 5.2.2.
std::string ResolveUPnPUrl(const std::string& Base, const std::string& Reference)
{
    const TUriParts R = ParseUri(Reference);
    const TUriParts B = ParseUri(Base);
    if (!R.HasScheme && !B.HasScheme) return Reference;
    TUriParts T;
    if (R.HasScheme) {
        // A reference with its own scheme is already absolute, so nothing of the base is used.
        T = R;
        T.Path = RemoveDotSegments(R.Path);
    } else {
        if (R.HasAuthority) {
            T = R;
            T.Path = RemoveDotSegments(R.Path);
        } else {
            if (R.Path.empty()) {
                T.Path = B.Path;
                T.HasQuery = R.HasQuery ? true : B.HasQuery;
                T.Query = R.HasQuery ? R.Query : B.Query;
            } else {
                T.Path = RemoveDotSegments(R.Path[0] == '/' ? R.Path : MergePaths(B, R.Path));
                T.HasQuery = R.HasQuery;
                T.Query = R.Query;
            }
            T.HasAuthority = B.HasAuthority;
            T.Authority = B.Authority;
        }
        T.HasScheme = B.HasScheme;
        T.Scheme = B.Scheme;
    }
    // The base's fragment is dropped in all cases; it belongs to the base document, not to what
    // the reference names.
    T.HasFragment = R.HasFragment;
    T.Fragment = R.Fragment;
    return Recompose(T);
}

// ---- SSDP --------------------------------------------------------------------------------------

std::string UPnPSearchMessage()
{
    // MX: 1 asks devices to answer within one second, and the empty line at the end closes the
    // header block.
    return "M-SEARCH * HTTP/1.1\r\n"
           "HOST: 239.255.255.250:1900\r\n"
           "MAN: \"ssdp:discover\"\r\n"
           "MX: 1\r\n"
           "ST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n"
           "\r\n";
}

namespace {

// The XML classes work with UTF-16, the rest of this code with UTF-8; these two convert at that
// border.
std::u16string U16(const std::string& Text)
{
    return platform::Utf8ToUtf16Lossy(Text);
}
std::string U8(const std::u16string& Text)
{
    return platform::Utf16ToUtf8Lossy(Text);
}

// An absent child and an empty one both give an empty text, so callers handle the two alike.
std::string GetChildText(const TXmlNode& Node, const char16_t* Name)
{
    const TXmlNode* Child = Node.FindChild(Name);
    return Child ? U8(Child->GetText()) : std::string();
}

// Only a description URL on the sender's own address is followed.
bool LocationBelongsToSender(const std::string& Location, const TEndpoint& Sender)
{
    TWirrelUrl Url;
    // The host is compared as text with the sender's address, so a host name does not match even
    // if it resolves to that address. The port is left out of the comparison.
    return ParseUrl(Location, Url) && Url.Scheme == "http" && !Url.Host.empty() && Url.Host == Sender.Address;
}

// A control URL stays on the gateway that served the description, so a description cannot aim
// the program's requests at another host (this computer's own services included).
bool OnLocationHost(const std::string& ControlUrl, const std::string& Location)
{
    TWirrelUrl Control, Described;
    return ParseUrl(ControlUrl, Control) && ParseUrl(Location, Described) && Control.Scheme == "http" &&
           platform::SameText(Control.Host, Described.Host);
}

} // namespace

// ---- service item ------------------------------------------------------------------------------

bool TUPnPServiceItem::QueryValue(TWirrelHttpClient& Client, const std::string& Name, uint64_t& Value) const
{
    // Cleared first, so that the early return on a status other than 200 leaves 0 behind.
    Value = 0;
    Client.Reset();
    Client.RequestHeaders().Add("SOAPAction", "\"" + std::string(WanCommonInterfaceConfigType) + "#Get" + Name + "\"");
    Client.ContentType = "text/xml";
    const std::string Body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                             "<s:Envelope s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\" "
                             "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">\r\n"
                             "<s:Body>\r\n"
                             "<u:Get" +
                             Name + " xmlns:u=\"" + WanCommonInterfaceConfigType +
                             "\" />\r\n"
                             "</s:Body>\r\n"
                             "</s:Envelope>\r\n";
    Client.BodyStream().Clear();
    Client.BodyStream().WriteBuffer(Body.data(), Body.size());
    // Writing moved the position to the end of the body; sending has to start from the beginning.
    Client.BodyStream().SetPosition(0);
    if (!Client.Execute("POST", ControlURL)) throw platform::EAbort("Operation aborted");
    if (Client.StatusCode() != 200) return false;
    TXmlDocument Document;
    Document.LoadFromStream(&Client.BodyStream());
    // "//" looks at all depths, so the envelope and its prefixes need not be known; for
    // TotalBytesSent the element is NewTotalBytesSent.
    const TXmlNode* Node = SelectNode(Document.DocumentElement(), U16("//New" + Name));
    int64_t Signed;
    // A negative number is read as a 32-bit counter printed with a sign, and its low 32 bits are
    // kept: -1 becomes 4294967295 and -2147483648 becomes 2147483648. Signed has no value until
    // the conversion succeeds, hence the order of the two conditions.
    if (TryGetInt64(Node, Signed) && Signed < 0) {
        Value = static_cast<uint32_t>(static_cast<uint64_t>(Signed));
        return true;
    }
    // Taken for values from zero up, including those above the signed 64-bit range.
    return TryGetUInt64(Node, Value);
}

// ---- service list ------------------------------------------------------------------------------

TUPnPServiceList::TUPnPServiceList(std::string ALocation, TWirrelHttpClient* HttpClient)
    : Location(std::move(ALocation)), Created(platform::GetClock().Now())
{
    // Without a client the list is empty and Error stays empty as well; the caller fills it with
    // Add or ParseDescription.
    if (!HttpClient) return;
    HttpClient->Reset();
    if (!HttpClient->Execute("GET", Location)) {
        Error = HttpClient->LastError();
        return;
    }
    if (HttpClient->StatusCode() != 200) {
        Error = "HTTP status " + std::to_string(HttpClient->StatusCode());
        return;
    }
    try {
        // Items are added while the description is walked, so an error halfway can leave some
        // behind. The handler clears them: a description counts as a whole or not at all.
        ParseDescription(ReadStreamBytes(&HttpClient->BodyStream()));
    } catch (const platform::Exception& E) {
        // A device that serves a broken description offers nothing; discovery goes on.
        FItems.clear();
        Error = E.Message();
    }
}

void TUPnPServiceList::ParseDescription(const TBytes& Body)
{
    TXmlDocument Document;
    Document.LoadFromBytes(Body);
    const TXmlNode& Top = *Document.DocumentElement();
    // A URLBase in the description takes precedence over the address it was fetched from.
    std::string BaseUrl = GetChildText(Top, u"URLBase");
    if (BaseUrl.empty()) BaseUrl = Location;
    BaseUrl = NormalizeUPnPUrl(BaseUrl);
    const TXmlNode* Device = Top.FindChild(u"device");
    // No root device leaves the list empty without an error.
    if (!Device) return;
    AddDeviceServices(*Device, GetChildText(*Device, u"friendlyName"), BaseUrl);
}

// Takes the services of this device, then goes down into its nested devices. The WAN service
// normally sits on a WANDevice below the gateway, not on the root device itself.
void TUPnPServiceList::AddDeviceServices(const TXmlNode& Device, const std::string& GatewayName,
                                         const std::string& BaseUrl)
{
    if (const TXmlNode* Services = Device.FindChild(u"serviceList")) {
        for (const TXmlNode* S = Services->FirstChildElement(); S; S = S->NextSiblingElement()) {
            if (GetChildText(*S, u"serviceType") != WanCommonInterfaceConfigType) continue;
            auto Item = std::make_unique<TUPnPServiceItem>();
            // The root device's name is passed down, so a nested device shows the name of its
            // gateway; its own name serves when the root has none.
            Item->FriendlyName = GatewayName.empty() ? GetChildText(Device, u"friendlyName") : GatewayName;
            Item->ServiceId = GetChildText(*S, u"serviceId");
            Item->ControlURL = ResolveUPnPUrl(BaseUrl, GetChildText(*S, u"controlURL"));
            if (!OnLocationHost(Item->ControlURL, Location)) continue;
            // The key is the UDN of the device that carries the service, not the root's. A second
            // matching service under the same UDN makes Add throw, which ends the parse.
            Add(GetChildText(Device, u"UDN"), std::move(Item));
        }
    }
    // Depth is bounded by the document's nesting limit.
    if (const TXmlNode* Devices = Device.FindChild(u"deviceList"))
        for (const TXmlNode* D = Devices->FirstChildElement(); D; D = D->NextSiblingElement())
            AddDeviceServices(*D, GatewayName, BaseUrl);
}

bool TUPnPServiceList::IsStale() const
{
    // 299 whole seconds are still fresh and 300 are stale. A gateway that answers again gets a new
    // list with a new Created.
    return platform::SecondsBetween(platform::GetClock().Now(), Created) > UPnPStaleSeconds;
}

void TUPnPServiceList::Add(const std::string& Udn, std::unique_ptr<TUPnPServiceItem> Item)
{
    if (FItems.contains(Udn)) throw platform::EInvalidOperation("Duplicates not allowed in dictionary");
    FItems.emplace(Udn, std::move(Item));
}

// The pointer handed out belongs to the list and lasts no longer than it.
bool TUPnPServiceList::TryGetValue(const std::string& Udn, TUPnPServiceItem*& Item) const
{
    const auto It = FItems.find(Udn);
    Item = It == FItems.end() ? nullptr : It->second.get();
    return Item != nullptr;
}

// ---- service root ------------------------------------------------------------------------------

void TUPnPServiceRoot::Store(const std::string& Usn, std::unique_ptr<TUPnPServiceList> List)
{
    FLists[Usn] = std::move(List);
}

void TUPnPServiceRoot::Remove(const std::string& Usn)
{
    FLists.erase(Usn);
}

bool TUPnPServiceRoot::TryGetValue(const std::string& Usn, TUPnPServiceList*& List) const
{
    const auto It = FLists.find(Usn);
    List = It == FLists.end() ? nullptr : It->second.get();
    return List != nullptr;
}

// ---- discovery ---------------------------------------------------------------------------------

TUPnPDiscovery::TUPnPDiscovery(TUPnPDiscoveryOptions Options)
    : TSignalledThread(true), FOptions(std::move(Options)), FBuffer(SsdpBufferSize)
{
    // A fetch holds up the discovery thread and with it the reading of the other sockets, so its
    // duration and size are limited.
    FHttpClient.ConnectTimeout = 3000;
    FHttpClient.IoTimeout = 3000;
    FHttpClient.TotalTimeout = 10000;
    FHttpClient.MaxBodySize = UPnPDescriptionMaxBody;
    FHttpClient.KeepAlive = false;
}

TUPnPDiscovery::~TUPnPDiscovery()
{
    // The thread has to end here, while the sockets, the HTTP client and this class's Run still
    // exist; the base destructor runs after they are gone.
    TerminateAndWait();
}

std::vector<std::string> TUPnPDiscovery::LocalAddresses() const
{
    if (FOptions.LocalAddresses) return FOptions.LocalAddresses();
    std::vector<std::string> Addresses;
    try {
        const std::unique_ptr<TIfList> List = CreateIfList();
        for (const auto& Item : List->Items())
            for (const uint32_t Address : Item->IPv4Addrs) Addresses.push_back(IPv4ToStr(Address));
    } catch (const platform::Exception&) {
        // No interface list this time: this search sends nothing, the next one tries again.
        Addresses.clear();
    }
    return Addresses;
}

void TUPnPDiscovery::Search()
{
    // The sockets are made anew for each search, so addresses that came or went since the last one
    // are taken into account.
    FSockets.clear();
    for (const std::string& Address : LocalAddresses()) {
        try {
            auto Socket = std::make_unique<TWirrelUdpSocket>();
            // Port 0 lets the system choose a free port; replies come back to the port the search
            // was sent from. One socket per address sends the search from each of them.
            Socket->Bind(Address, 0);
            FSockets.push_back(std::move(Socket));
        } catch (const std::exception&) {
            // An address that cannot be bound is skipped for this search.
        }
    }
    const std::string Message = UPnPSearchMessage();
    for (const auto& Socket : FSockets) {
        try {
            Socket->SendTo(FOptions.Target, Message.data(), Message.size());
        } catch (const EWirrelException&) {
            // One failed send does not stop the others.
        }
    }
    // Runs even when no socket could be bound, so old gateways expire while the network is down.
    RemoveStale();
}

void TUPnPDiscovery::ReadReplies(TWirrelUdpSocket& Socket)
{
    // Empties the socket: a wait of 0 asks for a waiting datagram without blocking.
    while (Socket.WaitReadable(0)) {
        TEndpoint Sender;
        uint64_t Size;
        try {
            Size = Socket.ReceiveFrom(Sender, FBuffer.data(), FBuffer.size());
        } catch (const EWirrelDisconnected&) {
            // A disconnect reported by a receive costs that receive alone; the loop goes on to the
            // next datagram.
            continue;
        }
        if (Size > 0) HandleReply(Sender, FBuffer.data(), static_cast<size_t>(Size));
    }
}

bool ReadSsdpReply(const TEndpoint& Sender, std::string_view Text, std::string& Usn, std::string& Location)
{
    Usn.clear();
    Location.clear();
    size_t Start = 0;
    while (Start < Text.size()) {
        // Either character ends a line, so replies with bare line feeds are read as well.
        size_t End = Text.find_first_of("\r\n", Start);
        if (End == std::string_view::npos) End = Text.size();
        const std::string_view Line = Text.substr(Start, End - Start);
        if (platform::StartsText("USN:", Line))
            Usn = platform::Trim(Line.substr(4));
        else if (platform::StartsText("Location:", Line))
            Location = platform::Trim(Line.substr(9));
        // A CR LF pair is passed as one line end. On the last line End equals the size: compare
        // finds nothing there and Start moves past the end, which ends the loop.
        Start = End + (Text.compare(End, 2, "\r\n") == 0 ? 2 : 1);
    }
    return !Usn.empty() && !Location.empty() && LocationBelongsToSender(Location, Sender);
}

void TUPnPDiscovery::HandleReply(const TEndpoint& Sender, const uint8_t* Data, size_t Size)
{
    std::string Usn, Location;
    if (!ReadSsdpReply(Sender, std::string_view(reinterpret_cast<const char*>(Data), Size), Usn, Location)) return;
    // The fetch comes before the lock, since it can take seconds and readers would wait that long.
    // A list whose fetch failed is stored too, with its Error, in place of an earlier one under
    // this USN.
    auto List = std::make_unique<TUPnPServiceList>(Location, &FHttpClient);
    TUPnPServiceRootLock Guard(FServices);
    FServices.Store(Usn, std::move(List));
}

void TUPnPDiscovery::RemoveStale()
{
    TUPnPServiceRootLock Guard(FServices);
    // The names are collected first, because erasing inside the loop over the map would invalidate
    // its iterator.
    std::vector<std::string> Stale;
    for (const auto& [Usn, List] : FServices)
        if (List->IsStale()) Stale.push_back(Usn);
    for (const std::string& Usn : Stale) FServices.Remove(Usn);
}

void TUPnPDiscovery::Run()
{
    try {
        // Zero makes the first turn search, one turn interval after the start.
        uint64_t NextSearch = 0;
        while (!Terminated()) {
            // The wait both paces the loop and stops it: a result other than a timeout means that
            // the thread has been woken to end.
            if (WakeEvent().WaitFor(UPnPTurnInterval) != platform::TWaitResult::wrTimeout || Terminated()) return;
            const uint64_t Now = platform::GetTickCount64Ms();
            if (Now >= NextSearch) {
                // Counted from this turn and not from the time that was due, so a long turn is not
                // followed by searches that catch up.
                NextSearch = Now + UPnPSearchInterval;
                Search();
            }
            for (const auto& Socket : FSockets) {
                try {
                    if (Socket->WaitReadable(0)) ReadReplies(*Socket);
                } catch (const EWirrelException&) {
                    // The other sockets are still read this turn.
                }
            }
        }
    } catch (...) {
        // Anything else ends discovery; what was found stays in Services.
    }
}

namespace {

// Freed at exit: the destructor stops the thread (the wake event ends its wait) and joins it.
std::unique_ptr<TUPnPDiscovery>& DiscoveryInstance()
{
    static std::unique_ptr<TUPnPDiscovery> Instance;
    return Instance;
}

} // namespace

TUPnPDiscovery& GetUPnPDiscovery()
{
    static std::once_flag Once;
    std::call_once(Once, [] {
        auto Discovery = std::make_unique<TUPnPDiscovery>();
        // The thread may already run when the pointer is moved; the object itself stays where it
        // is. If making or starting it throws, call_once leaves the flag unset and the next call
        // tries again.
        Discovery->Start();
        DiscoveryInstance() = std::move(Discovery);
    });
    return *DiscoveryInstance();
}

} // namespace tallyra
