#include "Core.Notify.h"

#include "Os.Win32Handle.h"
#include "Rtl.Unicode.h"

namespace tallyra {

namespace {

// The quoting that CommandLineToArgvW and the C run-time undo: backslashes double only before a
// quote, and an argument with a blank, a tab or a quote is enclosed in quotes.
void AppendArgument(std::u16string& Line, const std::u16string& Arg)
{
    if (!Line.empty()) Line += u' ';
    if (!Arg.empty() && Arg.find_first_of(u" \t\"") == std::u16string::npos) {
        Line += Arg;
        return;
    }
    Line += u'"';
    size_t Backslashes = 0;
    for (const char16_t C : Arg) {
        if (C == u'\\') {
            ++Backslashes;
            continue;
        }
        if (C == u'"')
            Line.append(Backslashes * 2 + 1, u'\\');
        else
            Line.append(Backslashes, u'\\');
        Backslashes = 0;
        Line += C;
    }
    Line.append(Backslashes * 2, u'\\');
    Line += u'"';
}

} // namespace

bool PlatformStartProgram(const std::string& Program, const std::vector<std::string>& Arguments)
{
    std::u16string Line;
    AppendArgument(Line, platform::Utf8ToUtf16Lossy(Program));
    for (const std::string& Arg : Arguments) AppendArgument(Line, platform::Utf8ToUtf16Lossy(Arg));
    STARTUPINFOW Startup{};
    Startup.cb = sizeof(Startup);
    PROCESS_INFORMATION Info{};
    if (!CreateProcessW(nullptr, reinterpret_cast<wchar_t*>(Line.data()), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &Startup, &Info))
        return false;
    // The program runs on; nothing waits for it.
    const platform::TUniqueHandle Process(Info.hProcess), Thread(Info.hThread);
    return true;
}

void PlatformInformationBeep()
{
    MessageBeep(MB_ICONINFORMATION); // a failed beep is not worth a message
}

} // namespace tallyra
