/*
 * Reads and changes process-wide settings, and provides guards that put the old value back when
 * they go out of scope. Each guard saves before it sets, so nested guards unwind correctly in
 * reverse order. An empty optional stands for a variable that is not set.
 */
#include "Testkit.Globals.h"

#include <cstdlib>
#include <ctime>

#ifdef _WIN32
#include <windows.h>
#endif

namespace testkit {

std::optional<std::string> GetEnvironment(const std::string& Name)
{
    const char* Value = std::getenv(Name.c_str());
    if (!Value) return std::nullopt;
    return std::string(Value);
}

void SetEnvironment(const std::string& Name, const std::optional<std::string>& Value)
{
#ifdef _WIN32
    // Both the C run time's copy (getenv) and the process's own block (child processes, the system).
    _putenv_s(Name.c_str(), Value ? Value->c_str() : "");
    // A null value removes the variable from the process's block.
    SetEnvironmentVariableA(Name.c_str(), Value ? Value->c_str() : nullptr);
#else
    if (Value)
        setenv(Name.c_str(), Value->c_str(), 1);
    else
        unsetenv(Name.c_str());
#endif
}

TEnvironmentGuard::TEnvironmentGuard(std::string Name, const std::optional<std::string>& Value)
    : FName(std::move(Name)), FSaved(GetEnvironment(FName))
{
    SetEnvironment(FName, Value);
}

TEnvironmentGuard::~TEnvironmentGuard()
{
    SetEnvironment(FName, FSaved);
}

TTimeZoneGuard::TTimeZoneGuard(const std::string& Rule) : FSaved(GetEnvironment("TZ"))
{
    SetEnvironment("TZ", Rule);
    // The C library keeps the zone it has read, so a changed TZ needs tzset to take effect.
    tzset();
}

TTimeZoneGuard::~TTimeZoneGuard()
{
    SetEnvironment("TZ", FSaved);
    // Needed again, or the guard's zone would outlive it.
    tzset();
}

TFormatSettingsGuard::TFormatSettingsGuard(const platform::TFormatSettings& Settings)
    : FSaved(platform::LocaleFormatSettings())
{
    platform::SetLocaleFormatSettings(Settings);
}

TFormatSettingsGuard::~TFormatSettingsGuard()
{
    platform::SetLocaleFormatSettings(FSaved);
}

} // namespace testkit
