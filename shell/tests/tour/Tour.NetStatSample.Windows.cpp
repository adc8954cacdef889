// The connections window's sample table for the tour. Under Wine every socket's owner is process
// 0 and the window leaves unowned rows out, so its picture would show an empty table: loaded into
// the program, the hook installs a table of believable rows through the program's exported
// connection-table seam. Their remote ends are in the documentation ranges and never contacted;
// their programs are ones the Wine prefix has, so that their icons show.

#include "NetUtil.h"

#include <windows.h>

#include <memory>
#include <string>

namespace {

using namespace tallyra;

struct TSampleRow {
    const char* Program; // the module's name; empty: the system's own
    const char* Path; // under C:\, "" for none; "@" for the program itself
    uint32_t ProcessId;
    TNetStatProtocol Protocol;
    TNetStatTcpState State;
    const char* Local;
    uint16_t LocalPort;
    const char* Remote;
    uint16_t RemotePort;
};

constexpr TSampleRow SampleRows[] = {
    {"iexplore.exe", "Program Files\\Internet Explorer\\iexplore.exe", 3184, npTCP, tsEstab, "192.168.1.23", 50412,
     "203.0.113.45", 443},
    {"iexplore.exe", "Program Files\\Internet Explorer\\iexplore.exe", 3184, npTCP, tsEstab, "192.168.1.23", 50418,
     "198.51.100.12", 443},
    {"iexplore.exe", "Program Files\\Internet Explorer\\iexplore.exe", 3184, npTCP, tsEstab, "2001:db8:4f0:12::23",
     50431, "2001:db8:85a3::8a2e:370:7334", 443},
    {"spoolsv.exe", "windows\\system32\\spoolsv.exe", 2264, npTCP, tsListen, "::", 49668, "::", 0},
    {"wmplayer.exe", "Program Files\\Windows Media Player\\wmplayer.exe", 4472, npTCP, tsEstab, "192.168.1.23", 50502,
     "198.51.100.200", 80},
    {"wmplayer.exe", "Program Files\\Windows Media Player\\wmplayer.exe", 4472, npUDP, tsNone, "0.0.0.0", 55123, "", 0},
    {"tallyra.exe", "@", 0, npTCP, tsEstab, "192.168.1.23", 50530, "192.0.2.10", 443},
    {"explorer.exe", "windows\\explorer.exe", 1876, npTCP, tsEstab, "192.168.1.23", 50388, "192.0.2.33", 443},
    {"msiexec.exe", "windows\\system32\\msiexec.exe", 6128, npTCP, tsEstab, "2001:db8:4f0:12::23", 50544,
     "2001:db8:c0a8::15", 80},
    {"svchost.exe", "windows\\system32\\svchost.exe", 1032, npTCP, tsListen, "0.0.0.0", 135, "0.0.0.0", 0},
    {"svchost.exe", "windows\\system32\\svchost.exe", 1032, npTCP, tsListen, "::", 135, "::", 0},
    {"svchost.exe", "windows\\system32\\svchost.exe", 1496, npUDP, tsNone, "0.0.0.0", 5353, "", 0},
    {"svchost.exe", "windows\\system32\\svchost.exe", 1496, npUDP, tsNone, "::", 5353, "", 0},
    {"System", "", 4, npTCP, tsListen, "0.0.0.0", 445, "0.0.0.0", 0},
};

TIPAddr Address(const char* Text)
{
    TIPAddr A;
    if (*Text) TryStrToIPAddr(Text, A);
    return A;
}

class TSampleNetStat : public TNetStat {
public:
    void Refresh() override
    {
        wchar_t Windows[MAX_PATH] = L"C:\\";
        GetWindowsDirectoryW(Windows, MAX_PATH);
        const std::string Drive = Utf8(Windows).substr(0, 3);
        wchar_t Self[MAX_PATH] = L"";
        GetModuleFileNameW(nullptr, Self, MAX_PATH);
        for (const TSampleRow& R : SampleRows) {
            const std::string Path = *R.Path == '@' ? Utf8(Self) : *R.Path ? Drive + R.Path : "";
            AddRow(Address(R.Local), Address(R.Remote), R.LocalPort, R.RemotePort, R.Protocol, R.State,
                   R.ProcessId ? R.ProcessId : GetCurrentProcessId(), R.Program, Path);
        }
    }

private:
    static std::string Utf8(const wchar_t* Text)
    {
        std::string Out(size_t(WideCharToMultiByte(CP_UTF8, 0, Text, -1, nullptr, 0, nullptr, nullptr)), '\0');
        WideCharToMultiByte(CP_UTF8, 0, Text, -1, Out.data(), int(Out.size()), nullptr, nullptr);
        Out.resize(Out.size() - 1);
        return Out;
    }
};

// The program's own platform for everything but the connection table.
class TSamplePlatform : public TNetUtilPlatform {
public:
    TNetUtilPlatform* System = nullptr;
    std::unique_ptr<TIfList> NewIfList() override { return System->NewIfList(); }
    std::unique_ptr<TNetStat> NewNetStat() override { return std::make_unique<TSampleNetStat>(); }
    std::unique_ptr<TPing> NewPing() override { return System->NewPing(); }
    std::unique_ptr<TRoute> NewRoute() override { return System->NewRoute(); }
    std::unique_ptr<TPhysMap> NewPhysMap() override { return System->NewPhysMap(); }
    uint32_t NameToIndex(const std::string& Name) override { return System->NameToIndex(Name); }
    std::string IndexToName(uint32_t Index) override { return System->IndexToName(Index); }
};

using TSwap = TNetUtilPlatform* (*)(TNetUtilPlatform*);

} // namespace

BOOL WINAPI DllMain(HINSTANCE Dll, DWORD Reason, LPVOID)
{
    if (Reason != DLL_PROCESS_ATTACH) return TRUE;
    // Only the program exports the seam; the tour loads this library too, to hook with it.
    auto Swap = reinterpret_cast<TSwap>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(nullptr), "TallyraSwapNetUtilPlatform")));
    if (!Swap) return TRUE;
    // The tables and rows made here live on in the program: this library stays loaded with them.
    HMODULE Pinned;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                            reinterpret_cast<LPCWSTR>(Dll), &Pinned))
        return TRUE;
    // Never freed: the program's threads may ask for a table up to their end.
    auto* Sample = new TSamplePlatform;
    Sample->System = Swap(Sample);
    return TRUE;
}
