/*
 * Orders texts by walking two cursors in step: blanks are skipped, digits met on both sides are
 * read as numbers, and other text is compared in runs up to the next digit. The first difference
 * decides, and a full tie falls to the shorter text. Both public comparisons share one routine and
 * differ only in whether numbers may carry a fraction and grouping; the list sort ranks indexes
 * with it before refilling the list.
 */
#include "General.NaturalSort.h"

#include "General.UnicodeText.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace tallyra {

namespace {

bool IsDigit(char C)
{
    return C >= '0' && C <= '9';
}

// Current and StartsWith need Pos inside Text, so callers test More first. Count grows by one for
// each blank, digit or separator taken and breaks ties between equal numbers.
struct TCursor {
    std::string_view Text;
    size_t Pos = 0;
    int Count = 0;

    bool More() const { return Pos < Text.size(); }
    char Current() const { return Text[Pos]; }
    // An empty separator must not match: it would advance the cursor by nothing and ReadDecimal
    // would loop forever.
    bool StartsWith(std::string_view S) const { return !S.empty() && Text.substr(Pos, S.size()) == S; }
};

double ReadInteger(TCursor& C)
{
    // A double keeps a long digit run from overflowing an integer; above 2^53 it holds the value
    // only approximately.
    double Value = 0;
    while (C.More() && IsDigit(C.Current())) {
        Value = Value * 10 + (C.Current() - '0');
        ++C.Pos;
        ++C.Count;
    }
    return Value;
}

// A thousands separator counts only with a digit right before it and three digits right after it.
bool ValidThousands(const TCursor& C, std::string_view Sep)
{
    if (C.Pos == 0 || !IsDigit(C.Text[C.Pos - 1])) return false;
    const size_t After = C.Pos + Sep.size();
    if (After + 3 > C.Text.size()) return false;
    for (size_t i = After; i < After + 3; ++i)
        if (!IsDigit(C.Text[i])) return false;
    return true;
}

// With "," for thousands and "." for decimals, "1,234.5" grows from 1 to 1234, then adds 5 * 10^-1
// for 1234.5, with Count raised by 7.
double ReadDecimal(TCursor& C, const platform::TFormatSettings& Settings)
{
    const std::string_view DecimalSep = Settings.DecimalSeparator;
    const std::string_view ThousandSep = Settings.ThousandSeparator;
    double Value = 0;
    bool InFraction = false;
    int FractionDigits = 0;
    while (C.More()) {
        if (IsDigit(C.Current())) {
            const int Digit = C.Current() - '0';
            if (InFraction)
                Value += Digit * std::pow(10.0, -(++FractionDigits));
            else
                Value = Value * 10 + Digit;
            ++C.Pos;
            ++C.Count;
        } else if (C.StartsWith(DecimalSep)) {
            if (InFraction) break; // a second decimal separator ends the number
            InFraction = true;
            C.Pos += DecimalSep.size();
            ++C.Count;
        } else if (C.StartsWith(ThousandSep) && ValidThousands(C, ThousandSep)) {
            C.Pos += ThousandSep.size();
            ++C.Count;
        } else {
            break;
        }
    }
    return Value;
}

// Empty when the cursor is at the end or on a digit.
std::string_view RunOf(const TCursor& C)
{
    if (!C.More()) return {};
    size_t End = C.Pos;
    while (End < C.Text.size() && !IsDigit(C.Text[End])) ++End;
    return C.Text.substr(C.Pos, End - C.Pos);
}

// Steps one character of UTF-8 text (a lead byte and its continuation bytes).
void AdvanceChar(TCursor& C)
{
    if (!C.More()) return;
    ++C.Pos;
    while (C.More() && (static_cast<unsigned char>(C.Current()) & 0xC0) == 0x80) ++C.Pos;
}

int Compare(std::string_view A, std::string_view B, bool Decimal, const platform::TFormatSettings& Settings)
{
    int R = 0;
    if (!A.empty() && !B.empty()) {
        TCursor CA{A}, CB{B};
        while (R == 0 && CA.More() && CB.More()) {
            // The tie-break covers only the blanks and number of this round.
            CA.Count = CB.Count = 0;
            while (CA.More() && CA.Current() == ' ') {
                ++CA.Pos;
                ++CA.Count;
            }
            while (CB.More() && CB.Current() == ' ') {
                ++CB.Pos;
                ++CB.Count;
            }
            // A side that ran out after its blanks has an empty run, which the comparison below
            // orders before any other.
            if (CA.More() && CB.More() && IsDigit(CA.Current()) && IsDigit(CB.Current())) {
                // Equal values fall back to Count: "7" against "007" gives 1 against 3, so "7"
                // goes first.
                const double NA = Decimal ? ReadDecimal(CA, Settings) : ReadInteger(CA);
                const double NB = Decimal ? ReadDecimal(CB, Settings) : ReadInteger(CB);
                if (NA < NB)
                    R = -1;
                else if (NA > NB)
                    R = 1;
                else
                    R = (CA.Count > CB.Count) - (CA.Count < CB.Count);
            } else {
                const std::string_view RA = RunOf(CA), RB = RunOf(CB);
                if (RA == RB) {
                    // Steps one character, not the whole equal run, so that the next round checks
                    // for blanks again: in "Port 9" the space is skipped and counted before the
                    // digit is read.
                    AdvanceChar(CA);
                    AdvanceChar(CB);
                } else {
                    R = CompareLinguistic(RA, RB);
                }
            }
        }
    }
    // Lengths are in bytes. This settles empty texts and a side that ran out first: "Port 9" goes
    // before "Port 9a".
    if (R == 0 && A.size() != B.size()) R = A.size() < B.size() ? -1 : 1;
    return R;
}

} // namespace

int NaturalCompare(std::string_view A, std::string_view B, const platform::TFormatSettings& Settings)
{
    return Compare(A, B, false, Settings);
}

int NaturalCompareDecimal(std::string_view A, std::string_view B, const platform::TFormatSettings& Settings)
{
    return Compare(A, B, true, Settings);
}

void SortNatural(platform::TStringList& List, int Mode)
{
    // Indexes are sorted instead of entries, so each text keeps its object; stable sorting leaves
    // equal texts in their earlier order.
    std::vector<int> Order(static_cast<size_t>(List.Count()));
    std::iota(Order.begin(), Order.end(), 0);
    if (Mode == 0 || Mode == 1) {
        std::stable_sort(Order.begin(), Order.end(), [&](int X, int Y) {
            return Compare(List[X], List[Y], Mode == 1, platform::LocaleFormatSettings()) < 0;
        });
    }
    // The reordered copy must be complete before Clear, since it is read from List itself.
    platform::TStringList Sorted;
    for (int Index : Order) Sorted.AddObject(List[Index], List.Objects(Index));
    List.Clear();
    for (int i = 0; i < Sorted.Count(); ++i) List.AddObject(Sorted[i], Sorted.Objects(i));
}

} // namespace tallyra
