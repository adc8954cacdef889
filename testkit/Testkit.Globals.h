#pragma once
// Guards that save a piece of global state, let the test change it and put it back when the guard
// goes, also when an assertion leaves the test early: environment variables, the time zone, the
// locale format settings and any process-wide object behind a setter or a variable.

#include "Rtl.FormatSettings.h"

#include <optional>
#include <string>
#include <utility>

namespace testkit {

// Reads an environment variable; nullopt when it is not set.
std::optional<std::string> GetEnvironment(const std::string& Name);
// Sets (or, with nullopt, removes) an environment variable of this process.
void SetEnvironment(const std::string& Name, const std::optional<std::string>& Value);

class TEnvironmentGuard {
public:
    TEnvironmentGuard(std::string Name, const std::optional<std::string>& Value);
    ~TEnvironmentGuard();
    TEnvironmentGuard(const TEnvironmentGuard&) = delete;
    TEnvironmentGuard& operator=(const TEnvironmentGuard&) = delete;

private:
    std::string FName;
    std::optional<std::string> FSaved;
};

// TZ set to a POSIX rule such as "CET-1CEST,M3.5.0,M10.5.0/3", and the C library told so (host).
class TTimeZoneGuard {
public:
    explicit TTimeZoneGuard(const std::string& Rule);
    ~TTimeZoneGuard();
    TTimeZoneGuard(const TTimeZoneGuard&) = delete;
    TTimeZoneGuard& operator=(const TTimeZoneGuard&) = delete;

private:
    std::optional<std::string> FSaved;
};

// The program's locale format settings for the guard's life.
class TFormatSettingsGuard {
public:
    explicit TFormatSettingsGuard(const platform::TFormatSettings& Settings);
    ~TFormatSettingsGuard();
    TFormatSettingsGuard(const TFormatSettingsGuard&) = delete;
    TFormatSettingsGuard& operator=(const TFormatSettingsGuard&) = delete;

private:
    platform::TFormatSettings FSaved;
};

// A process-wide object behind a setter that returns the previous one, as the seams of the
// program do (SetOSUtil, SetDataProtector, SetNetUtilPlatform ...):
//   TSetterGuard Os(SetOSUtil, &FakeOs);
template <class T> class TSetterGuard {
public:
    using TSetter = T (*)(T);
    TSetterGuard(TSetter Setter, T Value) : FSetter(Setter), FSaved(Setter(std::move(Value))) {}
    ~TSetterGuard() { FSetter(std::move(FSaved)); }
    TSetterGuard(const TSetterGuard&) = delete;
    TSetterGuard& operator=(const TSetterGuard&) = delete;

private:
    TSetter FSetter;
    T FSaved;
};

// A global variable: TValueGuard Level(SomeGlobal, 3) keeps the old value and sets 3.
template <class T> class TValueGuard {
public:
    TValueGuard(T& Variable, T Value) : FVariable(Variable), FSaved(std::exchange(Variable, std::move(Value))) {}
    ~TValueGuard() { FVariable = std::move(FSaved); }
    TValueGuard(const TValueGuard&) = delete;
    TValueGuard& operator=(const TValueGuard&) = delete;

private:
    T& FVariable;
    T FSaved;
};

} // namespace testkit
