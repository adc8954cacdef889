/*
 * Signed big integers for the public-key code, with modular inverse, Barrett reduction and modular
 * exponentiation. A value is stored as WordCount words, least significant first, followed by a
 * sign word, and negative values are in two's complement. Arithmetic mostly converts the operands
 * to sign and magnitude with ToSigned, works on plain magnitudes with the Mag functions and
 * returns to the stored form through FromSigned, while non-negative operands can be read in place
 * through a TView. PrepareBarrett must have run on a modulus before BarrettReduce or MulModBarrett
 * uses it; ModPow does that itself. Many temporaries are wiped after use.
 */
#include "Wirrel.Crypto.BigInteger.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Wirrel.Crypto.Buffer.h"
#include "Wirrel.Crypto.Functions.h"

namespace wirrel {

namespace {

// Magnitudes: least significant word first, no zero top words; zero is empty.
using TMag = std::vector<uint32_t>;

// Working form for signed arithmetic. Zero is an empty Mag with Negative false, so there is no
// negative zero to treat separately.
struct TSigned {
    bool Negative = false;
    TMag Mag;
};

// Restores the magnitude invariant after a step that may leave zero top words; MagCompare depends
// on it because it compares lengths first.
void Trim(TMag& m)
{
    while (!m.empty() && m.back() == 0) m.pop_back();
}

// The significant words of a non-negative value or magnitude, without a copy.
struct TView {
    // Borrowed pointer: the view is valid only as long as the viewed vector is neither changed in
    // size nor destroyed.
    const uint32_t* Data = nullptr;
    size_t Size = 0;
};

TView ViewOf(const TMag& m)
{
    return {m.data(), m.size()};
}
TView ViewOf(const TBigInteger& v)
{
    // The sign word at Words[WordCount] is left out, and zero top words are dropped. The stored
    // zero, one word of 0, therefore gives an empty view.
    size_t n = v.WordCount > 0 ? static_cast<size_t>(v.WordCount) : 0;
    while (n > 0 && v.Words[n - 1] == 0) --n;
    return {v.Words.data(), n};
}
// Drops the lowest words, which is floor(v / 2^(32 Words)) without a copy; the result is empty
// when nothing remains.
TView Above(TView v, size_t Words)
{
    return v.Size > Words ? TView{v.Data + Words, v.Size - Words} : TView{};
}

int MagCompare(TView a, TView b)
{
    // With no zero top words, the longer magnitude is the larger one.
    if (a.Size != b.Size) return a.Size < b.Size ? -1 : 1;
    for (size_t i = a.Size; i-- > 0;)
        if (a.Data[i] != b.Data[i]) return a.Data[i] < b.Data[i] ? -1 : 1;
    return 0;
}

TMag MagAdd(TView a, TView b)
{
    // One word more than the longer operand, to take the final carry.
    TMag r(std::max(a.Size, b.Size) + 1, 0);
    uint64_t Carry = 0;
    for (size_t i = 0; i + 1 < r.size(); ++i) {
        // Widening the first term makes the whole sum 64-bit. It is at most 2(2^32 - 1) + 1, so
        // the carry is 0 or 1.
        const uint64_t v = uint64_t(i < a.Size ? a.Data[i] : 0) + (i < b.Size ? b.Data[i] : 0) + Carry;
        r[i] = static_cast<uint32_t>(v);
        Carry = v >> 32;
    }
    r.back() = static_cast<uint32_t>(Carry);
    Trim(r);
    return r;
}

// a - b for a >= b.
TMag MagSub(TView a, TView b)
{
    TMag r;
    r.reserve(a.Size + 1); // room for the sign word of the integer it usually becomes
    r.resize(a.Size, 0);
    uint64_t Borrow = 0;
    for (size_t i = 0; i < a.Size; ++i) {
        const uint64_t v = uint64_t(a.Data[i]) - (i < b.Size ? b.Data[i] : 0) - Borrow;
        r[i] = static_cast<uint32_t>(v);
        // A negative difference wraps and sets the upper half of v. For 0 - 1 the word becomes
        // 0xFFFFFFFF and the borrow 1.
        Borrow = (v >> 32) & 1;
    }
    Trim(r);
    return r;
}

// Schoolbook product; only the words below Limit when one is given (a product modulo b^Limit).
TMag MagMul(TView a, TView b, size_t Limit = SIZE_MAX)
{
    if (a.Size == 0 || b.Size == 0 || Limit == 0) return {};
    // Without a limit this is one word more than the product can need. Trim takes it off the size
    // but not off the capacity, where FromSigned finds room for the sign word.
    TMag r(std::min(a.Size + b.Size + 1, Limit), 0);
    for (size_t i = 0; i < a.Size && i < r.size(); ++i) {
        if (a.Data[i] == 0) continue;
        uint64_t Carry = 0;
        // Cuts the row off at the end of r, so that words at or above Limit are never formed.
        const size_t End = std::min(b.Size, r.size() - i);
        for (size_t j = 0; j < End; ++j) {
            // Cannot overflow: (2^32 - 1)^2 + 2(2^32 - 1) is exactly 2^64 - 1.
            const uint64_t v = uint64_t(a.Data[i]) * b.Data[j] + r[i + j] + Carry;
            r[i + j] = static_cast<uint32_t>(v);
            Carry = v >> 32;
        }
        // Plain assignment is enough, since earlier rows ended below this word and left it 0. When
        // the limit cut the row short, the carry belongs above Limit and is dropped.
        if (i + End < r.size()) r[i + End] = static_cast<uint32_t>(Carry);
    }
    Trim(r);
    return r;
}

int MagCompare(const TMag& a, const TMag& b)
{
    return MagCompare(ViewOf(a), ViewOf(b));
}
TMag MagAdd(const TMag& a, const TMag& b)
{
    return MagAdd(ViewOf(a), ViewOf(b));
}
TMag MagSub(const TMag& a, const TMag& b)
{
    return MagSub(ViewOf(a), ViewOf(b));
}
TMag MagMul(const TMag& a, const TMag& b)
{
    return MagMul(ViewOf(a), ViewOf(b));
}

TMag MagShiftLeft(const TMag& a, uint32_t n)
{
    if (a.empty()) return {};
    const size_t Words = n / 32, Bits = n % 32;
    TMag r(a.size() + Words + 1, 0);
    for (size_t i = 0; i < a.size(); ++i) {
        // Bits of 0 is handled apart because shifting a 32-bit word by 32 is undefined. Shifting
        // 0x80000001 left by 40 gives Words 1 and Bits 8, so r[1] is 0x00000100 and r[2] is 0x80.
        r[i + Words] |= Bits ? a[i] << Bits : a[i];
        if (Bits) r[i + Words + 1] |= a[i] >> (32 - Bits);
    }
    Trim(r);
    return r;
}

TMag MagShiftRight(const TMag& a, uint32_t n)
{
    const size_t Words = n / 32, Bits = n % 32;
    // The whole value is shifted out. The bits lost are simply cut off; ShiftRight does the
    // rounding for negative values.
    if (Words >= a.size()) return {};
    TMag r(a.size() - Words, 0);
    for (size_t i = 0; i < r.size(); ++i) {
        const uint32_t Lo = a[i + Words];
        const uint32_t Hi = i + Words + 1 < a.size() ? a[i + Words + 1] : 0;
        r[i] = Bits ? (Lo >> Bits) | (Hi << (32 - Bits)) : Lo;
    }
    Trim(r);
    return r;
}

// Knuth, TAOCP vol. 2, 4.3.1, Algorithm D (single-word divisors by short division).
void MagDivMod(const TMag& a, const TMag& b, TMag* Quotient, TMag* Remainder)
{
    // Thrown before either output is touched.
    if (b.empty()) throw EDivByZero("Division by zero");
    // Besides being a shortcut, this guarantees below that a has at least as many words as b, so
    // the quotient has at least one word.
    if (MagCompare(a, b) < 0) {
        if (Quotient) Quotient->clear();
        if (Remainder) *Remainder = a;
        return;
    }
    if (b.size() == 1) {
        TMag q(a.size(), 0);
        uint64_t Rem = 0;
        for (size_t i = a.size(); i-- > 0;) {
            // Rem is smaller than b[0], so the quotient of this step fits in 32 bits.
            const uint64_t Cur = (Rem << 32) | a[i];
            q[i] = static_cast<uint32_t>(Cur / b[0]);
            Rem = Cur % b[0];
        }
        Trim(q);
        if (Quotient) *Quotient = std::move(q);
        if (Remainder) {
            Remainder->assign(1, static_cast<uint32_t>(Rem));
            Trim(*Remainder);
        }
        return;
    }
    // Shifts the divisor until its top bit is set, which keeps the estimated quotient word close
    // to the true one. The quotient is unaffected because the dividend is shifted alike. b.back()
    // is not 0, as __builtin_clz requires.
    const int Shift = __builtin_clz(b.back());
    TMag v = MagShiftLeft(b, Shift);
    TMag u = MagShiftLeft(a, Shift);
    // MagShiftLeft trims its result, but the loop reads u[j + n] from the first step on, so the
    // extra top word must exist even when it is 0.
    u.resize(a.size() + 1, 0);
    const size_t n = v.size(), m = u.size() - n;
    TMag q(m, 0);
    const uint64_t Base = uint64_t(1) << 32;
    for (size_t jj = m; jj-- > 0;) {
        const size_t j = jj;
        const uint64_t Num = (uint64_t(u[j + n]) << 32) | u[j + n - 1];
        // Estimates the quotient word from the top two words of the current remainder and the top
        // word of the divisor. The loop below corrects it with one more word of both; v[n - 2]
        // exists because one-word divisors have already returned.
        uint64_t qhat = Num / v[n - 1], rhat = Num % v[n - 1];
        while (qhat >= Base || qhat * v[n - 2] > ((rhat << 32) | u[j + n - 2])) {
            --qhat;
            rhat += v[n - 1];
            // Once rhat reaches 2^32 the test can no longer hold, and rhat << 32 would overflow.
            if (rhat >= Base) break;
        }
        // Multiply and subtract.
        int64_t Borrow = 0;
        uint64_t Carry = 0;
        for (size_t i = 0; i < n; ++i) {
            const uint64_t p = qhat * v[i] + Carry;
            Carry = p >> 32;
            // Signed, so that a borrow shows as a negative t. The smallest value is -2^32, so the
            // borrow is never more than 1.
            const int64_t t = int64_t(u[i + j]) - Borrow - static_cast<int64_t>(p & 0xFFFFFFFF);
            u[i + j] = static_cast<uint32_t>(t);
            Borrow = t < 0;
        }
        const int64_t t = int64_t(u[j + n]) - Borrow - static_cast<int64_t>(Carry);
        u[j + n] = static_cast<uint32_t>(t);
        if (t < 0) {
            // Added back: qhat was one too large.
            --qhat;
            uint64_t c = 0;
            for (size_t i = 0; i < n; ++i) {
                const uint64_t s = uint64_t(u[i + j]) + v[i] + c;
                u[i + j] = static_cast<uint32_t>(s);
                c = s >> 32;
            }
            // The carry out of this addition cancels the borrow of the subtraction, so the sum is
            // meant to wrap modulo 2^32.
            u[j + n] = static_cast<uint32_t>(u[j + n] + c);
        }
        q[j] = static_cast<uint32_t>(qhat);
    }
    Trim(q);
    if (Quotient) *Quotient = std::move(q);
    if (Remainder) {
        // What is left in the low n words is the remainder, still scaled by the normalising shift,
        // which is undone before it is handed out.
        u.resize(n);
        Trim(u);
        *Remainder = MagShiftRight(u, Shift);
    }
    // u and v hold shifted copies of the operands or what remains of them, which may be secret.
    WipeVector(u);
    WipeVector(v);
}

TSigned ToSigned(const TBigInteger& x)
{
    TSigned s;
    // A default-constructed or moved-from integer has no words and counts as zero.
    if (x.WordCount <= 0) return s;
    TMag w(x.Words.begin(), x.Words.begin() + x.WordCount);
    if (x.IsNegative()) {
        s.Negative = true;
        // magnitude = 2^(32 WordCount) - w
        bool AllZero = std::all_of(w.begin(), w.end(), [](uint32_t v) { return v == 0; });
        // All words 0 under a negative sign stand for -2^(32 WordCount), whose magnitude needs one
        // word more. With WordCount 1 the result is {0, 1}, that is 2^32.
        if (AllZero) {
            w.assign(x.WordCount + 1, 0);
            w.back() = 1;
        } else {
            // Inverts and adds one: -5 is stored as 0xFFFFFFFB, the inverse is 4, and the carry
            // makes it 5.
            uint64_t Carry = 1;
            for (auto& v : w) {
                const uint64_t t = uint64_t(~v) + Carry;
                v = static_cast<uint32_t>(t);
                Carry = t >> 32;
            }
        }
    }
    Trim(w);
    s.Mag = std::move(w);
    if (s.Mag.empty()) s.Negative = false;
    return s;
}

// Canonical form: non-negative values normal; a negative value uses the fewest words n with
// -2^(32 n) <= value, then its sign word.
TBigInteger FromSigned(bool Negative, TMag Mag)
{
    Trim(Mag);
    TBigInteger r;
    if (Mag.empty()) {
        r.SetZero();
        return r;
    }
    if (!Negative) {
        // The sign word is not counted in WordCount. It has to be there as an explicit 0, since
        // IsNegative looks for 0xFFFFFFFF just behind the counted words.
        r.WordCount = static_cast<int32_t>(Mag.size());
        if (Mag.capacity() > Mag.size()) {
            // Room for the sign word: the buffer moves, so no copy of the value is left behind.
            Mag.push_back(0);
            r.Words = std::move(Mag);
        } else {
            r.Words.reserve(Mag.size() + 1);
            r.Words.assign(Mag.begin(), Mag.end());
            r.Words.push_back(0);
            WipeVector(Mag);
        }
        return r;
    }
    // Smallest n with Mag <= 2^(32 n).
    size_t n = Mag.size();
    const bool PowerOfBase =
        Mag.back() == 1 && std::all_of(Mag.begin(), Mag.end() - 1, [](uint32_t v) { return v == 0; });
    // -2^(32 n) fits in n words although its magnitude has n + 1. Thus -2^32 is stored as the
    // single word 0 and its sign word.
    if (PowerOfBase) n = Mag.size() - 1;
    // A magnitude of 1 counts as a power of the base and would get no words; -1 is stored as
    // 0xFFFFFFFF plus the sign word.
    if (n == 0) n = 1;
    TMag w(n, 0);
    uint64_t Carry = 1;
    for (size_t i = 0; i < n; ++i) {
        const uint64_t t = uint64_t(~(i < Mag.size() ? Mag[i] : 0u)) + Carry;
        w[i] = static_cast<uint32_t>(t);
        Carry = t >> 32;
    }
    r.WordCount = static_cast<int32_t>(n);
    r.Words = w;
    r.Words.push_back(0xFFFFFFFF);
    WipeVector(Mag);
    WipeVector(w);
    return r;
}

TBigInteger FromSigned(const TSigned& s)
{
    // Passes a copy of the magnitude, so s is unchanged and the caller still has to wipe it.
    return FromSigned(s.Negative, s.Mag);
}

TSigned SignedAdd(const TSigned& a, const TSigned& b)
{
    TSigned r;
    if (a.Negative == b.Negative) {
        r.Negative = a.Negative;
        r.Mag = MagAdd(a.Mag, b.Mag);
    } else if (MagCompare(a.Mag, b.Mag) >= 0) {
        r.Negative = a.Negative;
        r.Mag = MagSub(a.Mag, b.Mag);
    } else {
        r.Negative = b.Negative;
        r.Mag = MagSub(b.Mag, a.Mag);
    }
    // Operands that cancel, such as -5 and 5, would otherwise leave a zero marked negative.
    if (r.Mag.empty()) r.Negative = false;
    return r;
}

void Wipe(TSigned& s)
{
    WipeVector(s.Mag);
}

} // namespace

// ---------------------------------------------------------------- life cycle

TBigInteger::TBigInteger() = default;

// The Barrett state is not taken along; a copied modulus needs its own PrepareBarrett call.
TBigInteger::TBigInteger(const TBigInteger& Source) : Words(Source.Words), WordCount(Source.WordCount) {}

// Takes over the words and the Barrett state, which stays right because the value is the same. The
// source is left with no words and reads as zero.
TBigInteger::TBigInteger(TBigInteger&& Source) noexcept
    : Words(std::move(Source.Words)), WordCount(Source.WordCount), FBarrett(Source.FBarrett.exchange(nullptr))
{
    Source.WordCount = 0;
    Source.Words.clear();
}

TBigInteger& TBigInteger::operator=(const TBigInteger& Source)
{
    if (this != &Source) Assign(Source);
    return *this;
}

TBigInteger& TBigInteger::operator=(TBigInteger&& Source) noexcept
{
    if (this != &Source) {
        // The old words are wiped before the move releases or replaces their buffer.
        WipeVector(Words);
        Words = std::move(Source.Words);
        WordCount = Source.WordCount;
        DropBarrett();
        FBarrett.store(Source.FBarrett.exchange(nullptr));
        Source.Words.clear();
        Source.WordCount = 0;
    }
    return *this;
}

TBigInteger::~TBigInteger()
{
    WipeVector(Words);
    DropBarrett();
}

void TBigInteger::DropBarrett() noexcept
{
    delete FBarrett.exchange(nullptr);
}

// Creates the state on first use without a lock, although several threads may share one modulus.
// The object returned may not hold Mu yet; Ready tells.
TBigInteger::TBarrettState& TBigInteger::Barrett() const
{
    TBarrettState* State = FBarrett.load(std::memory_order_acquire);
    if (State == nullptr) {
        auto* Fresh = new TBarrettState;
        if (FBarrett.compare_exchange_strong(State, Fresh, std::memory_order_acq_rel))
            State = Fresh;
        else
            delete Fresh; // another thread created it first; State now holds that one
    }
    return *State;
}

bool TBigInteger::BarrettReady() const
{
    const TBarrettState* State = FBarrett.load(std::memory_order_acquire);
    // The acquire load pairs with the release store in PrepareBarrett: whoever sees Ready set also
    // sees the finished Mu.
    return State != nullptr && State->Ready.load(std::memory_order_acquire);
}

void TBigInteger::Assign(const TBigInteger& Source)
{
    // Copies before wiping, so a failed allocation leaves the old value intact and assigning an
    // object to itself does no harm.
    TLongWordArr Copy(Source.Words.size());
    if (!Copy.empty()) TWirrelCryptoBuffer::Copy(Source.Words, 0, Copy, 0, static_cast<int64_t>(Copy.size()) * 4);
    WipeVector(Words);
    Words = std::move(Copy);
    WordCount = Source.WordCount;
    // Mu was computed from the old value and would reduce wrongly for the new one.
    DropBarrett();
}

void TBigInteger::SetZero()
{
    WipeVector(Words);
    // The stored form of zero is one value word and its sign word. ModInverse relies on it when it
    // compares a remainder with zero, since IsEqual compares word counts.
    Words.assign(2, 0);
    WordCount = 1;
}

// ---------------------------------------------------------------- construction

TBigInteger TBigInteger::CreateFromInt64(int64_t Value)
{
    const bool Neg = Value < 0;
    // Negating in unsigned arithmetic also covers the lowest int64_t, whose magnitude 2^63 has no
    // signed counterpart.
    const uint64_t Mag = Neg ? uint64_t(0) - static_cast<uint64_t>(Value) : static_cast<uint64_t>(Value);
    TMag m{static_cast<uint32_t>(Mag), static_cast<uint32_t>(Mag >> 32)};
    return FromSigned(Neg, m);
}

TBigInteger TBigInteger::CreateFromBytes(const TBytes& Bytes)
{
    return CreateFromBytes(Bytes, 0, static_cast<int32_t>(Bytes.size()));
}

TBigInteger TBigInteger::CreateFromBytes(const TBytes& Bytes, int32_t Offset, int32_t Count)
{
    // Compares in 64 bits and subtracts Offset instead of adding Count, so that large arguments
    // cannot overflow the check.
    if (Offset < 0 || Count < 0 || Offset > static_cast<int64_t>(Bytes.size()) ||
        static_cast<int64_t>(Bytes.size()) - Offset < Count)
        throw EWirrelCryptoError(seInvalidInputArgs);
    TMag m((Count + 3) / 4, 0);
    // The bytes are big-endian and the result is never negative. 01 02 03 04 05 gives the words
    // 0x02030405 and 0x00000001; a Count of 0 gives zero.
    for (int32_t k = 0; k < Count; ++k) m[k / 4] |= uint32_t(Bytes[Offset + Count - 1 - k]) << (8 * (k % 4));
    return FromSigned(false, std::move(m));
}

TBigInteger TBigInteger::CreateFromString(const std::string& Source, int32_t Radix)
{
    std::string Text = Source;
    for (auto& ch : Text)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
    size_t b = 0, e = Text.size();
    while (b < e && static_cast<unsigned char>(Text[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(Text[e - 1]) <= 32) --e;
    Text = Text.substr(b, e - b);
    if (Radix < 2 || Radix > 36) throw EWirrelCryptoError(seInvalidIntegerRadix);
    if (Text.empty() || Text == "-") throw EWirrelCryptoError(seInvalidInputArgs);
    size_t Pos = 0;
    const bool Negative = Text[0] == '-';
    if (Negative) Pos = 1;
    while (Pos < Text.size() && Text[Pos] == '0') ++Pos;
    TMag Value;
    for (; Pos < Text.size(); ++Pos) {
        const char ch = Text[Pos];
        // 99 exceeds any permitted radix, so an unknown character is rejected by the same test as
        // a digit that is too large.
        int Digit = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'A' && ch <= 'Z' ? ch - 'A' + 10 : 99;
        if (Digit >= Radix) throw EWirrelCryptoError(seInvalidInputArgs);
        // Multiplies by the radix and adds the digit: "-1F" in radix 16 goes from 1 to 1 * 16 + 15
        // = 31 and ends as -31. A digit of 0 is passed as an empty magnitude.
        Value = MagAdd(MagMul(Value, TMag{static_cast<uint32_t>(Radix)}),
                       Digit ? TMag{static_cast<uint32_t>(Digit)} : TMag{});
    }
    // A minus sign before nothing but zeros is an error, not zero.
    if (Negative && Value.empty()) throw EWirrelCryptoError(seNegativeUnderflow);
    return FromSigned(Negative, std::move(Value));
}

// ---------------------------------------------------------------- arithmetic

TBigInteger TBigInteger::Add(const TBigInteger& a, const TBigInteger& b)
{
    // Non-negative operands are added in place, without the copies that ToSigned makes.
    if (!a.IsNegative() && !b.IsNegative()) return FromSigned(false, MagAdd(ViewOf(a), ViewOf(b)));
    TSigned x = ToSigned(a), y = ToSigned(b), r = SignedAdd(x, y);
    TBigInteger Out = FromSigned(r);
    Wipe(x), Wipe(y), Wipe(r);
    return Out;
}

TBigInteger TBigInteger::Subtract(const TBigInteger& a, const TBigInteger& b)
{
    if (!a.IsNegative() && !b.IsNegative()) {
        const TView x = ViewOf(a), y = ViewOf(b);
        // The larger magnitude has to come first for MagSub, and the order decides the sign.
        return MagCompare(x, y) >= 0 ? FromSigned(false, MagSub(x, y)) : FromSigned(true, MagSub(y, x));
    }
    TSigned x = ToSigned(a), y = ToSigned(b);
    // Turns the subtraction into an addition; a zero keeps its non-negative sign.
    y.Negative = !y.Negative && !y.Mag.empty();
    TSigned r = SignedAdd(x, y);
    TBigInteger Out = FromSigned(r);
    Wipe(x), Wipe(y), Wipe(r);
    return Out;
}

TBigInteger TBigInteger::Negate(const TBigInteger& a)
{
    TSigned x = ToSigned(a);
    TBigInteger Out = FromSigned(!x.Negative && !x.Mag.empty(), x.Mag);
    Wipe(x);
    return Out;
}

TBigInteger TBigInteger::Multiply(const TBigInteger& a, const TBigInteger& b)
{
    TSigned x = ToSigned(a), y = ToSigned(b);
    // A zero product has an empty magnitude, for which FromSigned ignores the sign.
    TBigInteger Out = FromSigned(x.Negative != y.Negative, MagMul(x.Mag, y.Mag));
    Wipe(x), Wipe(y);
    return Out;
}

TBigInteger TBigInteger::MultiplyInt(const TBigInteger& a, int64_t n)
{
    return Multiply(a, CreateFromInt64(n));
}

TBigInteger TBigInteger::Divide(const TBigInteger& a, const TBigInteger& b)
{
    TSigned x = ToSigned(a), y = ToSigned(b);
    TMag q;
    // Divides the magnitudes, so the quotient is rounded towards zero: -7 / 2 gives -3, where
    // ShiftRight by one bit gives -4.
    MagDivMod(x.Mag, y.Mag, &q, nullptr);
    TBigInteger Out = FromSigned(x.Negative != y.Negative, std::move(q));
    Wipe(x), Wipe(y);
    return Out;
}

TBigInteger TBigInteger::Modulo(const TBigInteger& a, const TBigInteger& b)
{
    TSigned x = ToSigned(a), y = ToSigned(b);
    TMag r;
    MagDivMod(x.Mag, y.Mag, nullptr, &r);
    // Brings the result into 0 to |b| - 1 whatever the signs: for -7 modulo 3 the remainder of the
    // magnitudes is 1 and the result 3 - 1 = 2. A remainder of 0 must stay 0, not become |b|.
    if (x.Negative && !r.empty()) r = MagSub(y.Mag, r);
    TBigInteger Out = FromSigned(false, std::move(r));
    Wipe(x), Wipe(y);
    return Out;
}

TBigInteger TBigInteger::ShiftLeft(const TBigInteger& a, int32_t n)
{
    TSigned x = ToSigned(a);
    // A negative n counts as 0 here and in ShiftRight.
    TBigInteger Out = FromSigned(x.Negative, MagShiftLeft(x.Mag, static_cast<uint32_t>(std::max(n, 0))));
    Wipe(x);
    return Out;
}

TBigInteger TBigInteger::ShiftRight(const TBigInteger& a, int32_t n)
{
    // floor(a / 2^n): a negative value with bits shifted out rounds down.
    TSigned x = ToSigned(a);
    const uint32_t Shift = static_cast<uint32_t>(std::max(n, 0));
    TMag r = MagShiftRight(x.Mag, Shift);
    if (x.Negative) {
        // Shifting back and comparing shows whether 1 bits were lost. For -5 and n = 1, 5 becomes
        // 2, 2 shifted back is 4, so the magnitude is raised to 3 and the result is -3.
        const bool Lost = MagCompare(MagShiftLeft(r, Shift), x.Mag) != 0;
        if (Lost) r = MagAdd(r, TMag{1});
    }
    TBigInteger Out = FromSigned(x.Negative, std::move(r));
    Wipe(x);
    return Out;
}

TBigInteger TBigInteger::ModInverse(const TBigInteger& a, const TBigInteger& m)
{
    if (a.WordCount == 1 && a.Words[0] == 1 && !a.IsNegative()) return CreateFromInt64(1);
    // Extended Euclid on (m, a mod m) with cofactors of a.
    TSigned M = ToSigned(m);
    M.Negative = false;
    if (M.Mag.empty()) throw EDivByZero("Division by zero");
    TBigInteger Mabs = FromSigned(false, M.Mag);
    TBigInteger r0 = Mabs, r1 = Modulo(a, Mabs);
    TBigInteger t0 = CreateFromInt64(0), t1 = CreateFromInt64(1);
    TBigInteger Zero = CreateFromInt64(0);
    // Throughout the loop r0 and r1 equal t0 * a and t1 * a modulo m, so when r0 ends as 1, t0 is
    // the inverse. For a = 3 and m = 7 the first quotient is 2, leaving r1 = 1 and t1 = -2; the
    // next step ends the loop.
    while (!IsEqual(r1, Zero)) {
        TBigInteger q = Divide(r0, r1);
        TBigInteger r2 = Subtract(r0, Multiply(q, r1));
        TBigInteger t2 = Subtract(t0, Multiply(q, t1));
        r0 = std::move(r1);
        r1 = std::move(r2);
        t0 = std::move(t1);
        t1 = std::move(t2);
    }
    // r0 is now the greatest common divisor, and an inverse exists only if it is 1.
    if (!(r0.WordCount == 1 && r0.Words[0] == 1)) throw EWirrelCryptoError(seValueHasNoInverse);
    Wipe(M);
    // t0 may be negative; in the example -2 becomes 5, and 3 * 5 = 15 is 1 modulo 7.
    return Modulo(t0, Mabs);
}

void TBigInteger::PrepareBarrett() const
{
    if (BarrettReady()) return;
    TBarrettState& State = Barrett();
    std::lock_guard<std::mutex> Guard(State.Lock);
    // Another thread may have finished while this one waited. The mutex already orders the
    // accesses, so a relaxed load is enough.
    if (State.Ready.load(std::memory_order_relaxed)) return;
    const int32_t k = WordCount;
    // b^(2k) with b = 2^32: a single 1 above 2k zero words. Dividing it by the modulus gives Mu.
    TMag Top(2 * k + 1, 0);
    Top[2 * k] = 1;
    TSigned m = ToSigned(*this);
    TMag q;
    MagDivMod(Top, m.Mag, &q, nullptr);
    State.Mu = std::make_unique<TBigInteger>(FromSigned(false, std::move(q)));
    Wipe(m);
    // Set last, because readers take Ready as proof that Mu is complete.
    State.Ready.store(true, std::memory_order_release);
}

namespace {

// Handbook of Applied Cryptography, Algorithm 14.42, base b = 2^32: x mod m for 0 <= x < b^(2k),
// with k = m's word count and Mu = floor(b^(2k) / m).
TMag BarrettReduceMag(TView x, TView m, TView Mu)
{
    const size_t k = m.Size;
    // Estimates floor(x / m) by multiplication and word shifts alone; the estimate is never too
    // large and at most 2 too small. With k = 1, m = 10 and x = 57, Mu is floor(2^64 / 10), q3 is
    // 5 and r becomes 57 - 50 = 7.
    const TMag q2 = MagMul(Above(x, k - 1), Mu);
    const TView q3 = Above(ViewOf(q2), k + 1);
    // r = (x mod b^(k+1)) - (q3 m mod b^(k+1)), taken modulo b^(k+1): the wrap of the word-wise
    // subtraction adds b^(k+1) exactly when the difference is negative.
    TMag r;
    r.reserve(k + 2);
    r.resize(k + 1, 0);
    std::copy(x.Data, x.Data + std::min(x.Size, k + 1), r.begin());
    // Words above k + 1 would cancel in the subtraction, so they are not computed.
    TMag r2 = MagMul(q3, m, k + 1);
    uint64_t Borrow = 0;
    for (size_t i = 0; i <= k; ++i) {
        const uint64_t d = uint64_t(r[i]) - (i < r2.size() ? r2[i] : 0) - Borrow;
        r[i] = static_cast<uint32_t>(d);
        Borrow = (d >> 32) & 1;
    }
    // Needed before the comparison, which goes by length first. With x in range, the subtraction
    // that follows runs at most twice.
    Trim(r);
    while (MagCompare(ViewOf(r), m) >= 0) r = MagSub(ViewOf(r), m);
    WipeVector(r2);
    return r;
}

} // namespace

TBigInteger TBigInteger::BarrettReduce(const TBigInteger& x, const TBigInteger& m)
{
    // Mu is not computed on demand here: the caller must have called PrepareBarrett on this very
    // object, as copies and assigned values start without it.
    if (!m.BarrettReady()) throw EWirrelCryptoError(seInvalidInputArgs);
    TBarrettState& State = m.Barrett();
    std::lock_guard<std::mutex> Guard(State.Lock);
    TSigned X;
    if (x.IsNegative()) X = ToSigned(x);
    TMag r = BarrettReduceMag(x.IsNegative() ? ViewOf(X.Mag) : ViewOf(x), ViewOf(m), ViewOf(*State.Mu));
    Wipe(X);
    return FromSigned(false, std::move(r));
}

TBigInteger TBigInteger::MulModBarrett(const TBigInteger& a, const TBigInteger& b, const TBigInteger& m)
{
    if (a.IsNegative() || b.IsNegative()) return BarrettReduce(Multiply(a, b), m);
    if (!m.BarrettReady()) throw EWirrelCryptoError(seInvalidInputArgs);
    TBarrettState& State = m.Barrett();
    std::lock_guard<std::mutex> Guard(State.Lock);
    // Multiplies straight from the stored words. The product stays below b^(2k), as the reduction
    // needs, if a and b have no more words than m.
    TMag Product = MagMul(ViewOf(a), ViewOf(b));
    TMag r = BarrettReduceMag(ViewOf(Product), ViewOf(m), ViewOf(*State.Mu));
    WipeVector(Product);
    return FromSigned(false, std::move(r));
}

TBigInteger TBigInteger::ModPow(const TBigInteger& Base, const TBigInteger& Exponent, const TBigInteger& Modulus)
{
    if (Exponent.IsNegative() || Base.IsNegative()) throw EWirrelCryptoError(seNegativeExponent);
    TBigInteger Temp;
    const TBigInteger* m = &Modulus;
    if (Modulus.IsNegative()) {
        // The magnitude serves as modulus; Temp lives until the end of the function because m
        // points to it.
        Temp = Negate(Modulus);
        m = &Temp;
    }
    if (m->WordCount <= 0 || (m->WordCount == 1 && m->Words[0] == 0)) throw EDivByZero("Division by zero");
    m->PrepareBarrett();
    const int32_t Bits = Exponent.BitCount();
    TBigInteger Square = Modulo(Base, *m);
    // Reduced as well, so that a modulus of 1 gives 0 even for an exponent of 0.
    TBigInteger Result = Modulo(CreateFromInt64(1), *m);
    const TBigInteger One = CreateFromInt64(1);
    // A product with fewer words than the modulus is already smaller than it. Otherwise both
    // factors were below the modulus, which keeps the product in Barrett's range.
    auto Reduce = [&](TBigInteger p) { return p.WordCount >= m->WordCount ? BarrettReduce(p, *m) : std::move(p); };
    int32_t Done = 0;
    for (int32_t w = 0; w < Exponent.WordCount && Done < Bits; ++w)
        for (int b = 0; b < 32 && Done < Bits; ++b) {
            // Takes the exponent from its lowest bit up. For 3^5 modulo 7 the squares are 3, 2 and
            // 4; bits 0 and 2 are set, so Result goes from 1 to 3 and then to 12 mod 7 = 5.
            if ((Exponent.Words[w] >> b) & 1) Result = Reduce(Multiply(Result, Square));
            ++Done;
            // The square after the top bit would not be used.
            if (Done >= Bits) break;
            Square = Reduce(Multiply(Square, Square));
            // All later squares would be 1 too, so the remaining bits cannot change Result.
            if (IsEqual(Square, One)) return Result;
        }
    return Result;
}

// ---------------------------------------------------------------- queries

bool TBigInteger::IsNegative() const
{
    // Looks at the word behind the counted ones, so a non-negative value whose top word is
    // 0xFFFFFFFF is not mistaken for a negative one. Without a sign word the value is
    // non-negative.
    return WordCount >= 0 && Words.size() > static_cast<size_t>(WordCount) && Words[WordCount] == 0xFFFFFFFF;
}

bool TBigInteger::IsZeroOrNegative() const
{
    if (WordCount <= 0 || IsNegative()) return true;
    for (int32_t i = 0; i < WordCount; ++i)
        if (Words[i] != 0) return false;
    return true;
}

bool TBigInteger::IsEqual(const TBigInteger& a, const TBigInteger* b)
{
    // Comparing word counts relies on the canonical form; the same value stored with an extra zero
    // top word would compare unequal. A null b equals nothing.
    if (b == nullptr || a.IsNegative() != b->IsNegative() || a.WordCount != b->WordCount) return false;
    for (int32_t i = 0; i < a.WordCount; ++i)
        if (a.Words[i] != b->Words[i]) return false;
    return true;
}

bool TBigInteger::IsGreater(const TBigInteger& a, const TBigInteger& b)
{
    const bool na = a.IsNegative(), nb = b.IsNegative();
    if (na != nb) return nb;
    // Among negative values the one with fewer words is the greater, being closer to zero.
    if (a.WordCount != b.WordCount) return na ? a.WordCount < b.WordCount : a.WordCount > b.WordCount;
    // Holds for both signs, because two's complement words of equal length sort like the values:
    // -1 is 0xFFFFFFFF and -5 is 0xFFFFFFFB.
    for (int32_t i = a.WordCount - 1; i >= 0; --i)
        if (a.Words[i] != b.Words[i]) return a.Words[i] > b.Words[i];
    return false;
}

uint32_t TBigInteger::TestBit(int32_t n) const
{
    // Positions outside the counted words read as 0, including negative ones.
    if (n < 0 || n / 32 >= WordCount) return 0;
    return (Words[n / 32] >> (n % 32)) & 1;
}

int32_t TBigInteger::BitCount() const
{
    if (IsNegative()) throw EWirrelCryptoError(seNegativeUnderflow);
    int32_t Top = WordCount - 1;
    while (Top >= 0 && Words[Top] == 0) --Top;
    if (Top < 0) return 0;
    // Zero has returned by now, so __builtin_clz gets a nonzero word. For 256 it counts 23 leading
    // zeros, giving 32 - 23 = 9 bits.
    return 32 * Top + (32 - __builtin_clz(Words[Top]));
}

bool TBigInteger::IsOdd() const
{
    return WordCount >= 1 && (Words[0] & 1) != 0;
}
uint32_t TBigInteger::LowWord() const
{
    return WordCount >= 1 && !Words.empty() ? Words[0] : 0;
}

std::string TBigInteger::ToString(int32_t Radix) const
{
    if (Radix < 2 || Radix > 36) throw EWirrelCryptoError(seInvalidIntegerRadix);
    static const char Digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    TSigned x = ToSigned(*this);
    if (x.Mag.empty()) return "0";
    std::string Text;
    TMag q = x.Mag, r;
    while (!q.empty()) {
        TMag Next;
        // The remainder is the next digit, lowest first, hence the insertion at the front: 31 in
        // radix 16 yields F, then 1, and reads "1F". An empty remainder is the digit 0.
        MagDivMod(q, TMag{static_cast<uint32_t>(Radix)}, &Next, &r);
        Text.insert(Text.begin(), Digits[r.empty() ? 0 : r[0]]);
        q = std::move(Next);
    }
    if (x.Negative) Text.insert(Text.begin(), '-');
    Wipe(x);
    return Text;
}

void TBigInteger::ToBytes(TBytes& Out, int32_t Length) const
{
    if (Length < 1 && Length != -1) throw EWirrelCryptoError(seInvalidInputArgs);
    // Throws for a negative value, so what follows deals with magnitudes alone.
    const int32_t Bits = BitCount();
    if (Bits == 0) {
        // Zero has no significant bytes but still takes one when the minimal length is asked for.
        Out.assign(Length == -1 ? 1 : Length, 0);
        return;
    }
    const int32_t Minimal = (Bits + 7) / 8;
    if (Length == -1) Length = Minimal;
    // Too short a length is an error rather than a silent cut, and Out has not been changed yet.
    if (Length < Minimal) throw EWirrelCryptoError(seInvalidInputArgs);
    Out.assign(Length, 0);
    // Writes big-endian from the end, leaving the zero padding in front: 0x010203 with Length 4
    // becomes 00 01 02 03.
    for (int32_t k = 0; k < Minimal; ++k) Out[Length - 1 - k] = static_cast<uint8_t>(Words[k / 4] >> (8 * (k % 4)));
}

} // namespace wirrel
