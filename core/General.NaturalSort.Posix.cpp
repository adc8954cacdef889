// The host has no shell: the logical ordering is approximated as the shell documents it, digit
// runs compared by value and everything else without regard to case.

#include "General.NaturalSort.h"

#include "General.UnicodeText.h"

namespace tallyra {

namespace {
bool IsDigit(char C)
{
    return C >= '0' && C <= '9';
}
} // namespace

int CompareLogical(std::string_view A, std::string_view B)
{
    size_t i = 0, j = 0;
    while (i < A.size() && j < B.size()) {
        if (IsDigit(A[i]) && IsDigit(B[j])) {
            size_t EndA = i, EndB = j;
            while (EndA < A.size() && IsDigit(A[EndA])) ++EndA;
            while (EndB < B.size() && IsDigit(B[EndB])) ++EndB;
            std::string_view NA = A.substr(i, EndA - i), NB = B.substr(j, EndB - j);
            while (NA.size() > 1 && NA[0] == '0') NA.remove_prefix(1);
            while (NB.size() > 1 && NB[0] == '0') NB.remove_prefix(1);
            if (NA.size() != NB.size()) return NA.size() < NB.size() ? -1 : 1;
            if (NA != NB) return NA < NB ? -1 : 1;
            i = EndA;
            j = EndB;
            continue;
        }
        size_t EndA = i, EndB = j;
        while (EndA < A.size() && !IsDigit(A[EndA])) ++EndA;
        while (EndB < B.size() && !IsDigit(B[EndB])) ++EndB;
        if (EndA == i || EndB == j) // a digit against a letter: digits first
            return EndA == i ? -1 : 1;
        const int R = CompareUserTextNoCase(A.substr(i, EndA - i), B.substr(j, EndB - j));
        if (R != 0) return R;
        i = EndA;
        j = EndB;
    }
    if (i < A.size()) return 1;
    if (j < B.size()) return -1;
    return 0;
}

} // namespace tallyra
