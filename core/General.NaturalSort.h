#pragma once
// Natural ordering of texts that mix words and numbers ("Port 9" before "Port 10"), the string-list
// sort built on it, and the shell's logical ordering.

#include "Rtl.FormatSettings.h"
#include "Rtl.StringList.h"

#include <string_view>

namespace tallyra {

// -1, 0 or 1. Integer numbers only.
int NaturalCompare(std::string_view A, std::string_view B,
                   const platform::TFormatSettings& Settings = platform::LocaleFormatSettings());
// -1, 0 or 1. Numbers may carry a decimal fraction and thousands grouping (the settings' separators;
// by default the locale's).
int NaturalCompareDecimal(std::string_view A, std::string_view B,
                          const platform::TFormatSettings& Settings = platform::LocaleFormatSettings());

// Mode 0 sorts with NaturalCompare, mode 1 with NaturalCompareDecimal; any other mode leaves the
// order as it is.
void SortNatural(platform::TStringList& List, int Mode);

// The Windows shell's logical ordering (StrCmpLogicalW); -1, 0 or 1.
int CompareLogical(std::string_view A, std::string_view B);

} // namespace tallyra
