/*
 * Turns a built-in text description into a tree of lexem elements and reads DER values through
 * that tree by name. Parse or Load starts the work from a description plus the input, given as
 * bytes or as a stream. The compiler owns the tree root, complex elements own their children, and
 * links back to a parent are plain pointers. Getters on an element take no stream, whereas the
 * static decoders are handed the stream and the value record with each call. Pointers obtained
 * from GetElement or Root belong to the tree and must not outlive the compiler.
 */
#pragma once
// ASN.1 DER reading against descriptions in a small text language: element types, value decoders,
// the schema compiler, the DER matcher and the built-in descriptions.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Wirrel.Crypto.Errors.h"

namespace wirrel {

// Internal numbering from 0 (dtAny) to 25 (dtSet), unrelated to DER tag numbers: dtInteger is 5
// here while the DER tag of INTEGER is 2, hence TagToType. ASN1ClassInfos has 26 entries, as many
// as there are enumerators, so a new type has to be considered in both.
enum TWirrelCryptoASN1DataType : uint8_t {
    dtAny,
    dtImplicitArray,
    dtChoice,
    dtSimpleChoice,
    dtBoolean,
    dtInteger,
    dtBit,
    dtOctetString,
    dtNull,
    dtObjectIdentifier,
    dtEnumerated,
    dtUTF8String,
    dtNumericString,
    dtPrintableString,
    dtTeletexString,
    dtVideotexString,
    dtIA5String,
    dtGraphicString,
    dtVisibleString,
    dtGeneralString,
    dtUniversalString,
    dtBMPString,
    dtUTCTime,
    dtGeneralizedTime,
    dtSequence,
    dtSet,
};

struct TASN1ClassInfo {
    uint8_t Tag;
    const char* Keyword;
};
extern const TASN1ClassInfo ASN1ClassInfos[26];

TWirrelCryptoASN1DataType KeywordToType(const std::string& Keyword);
TWirrelCryptoASN1DataType TagToType(uint8_t Identifier);

// A seekable in-memory stream; its memory is wiped when released.
class TWirrelCryptoMemoryStream {
public:
    TWirrelCryptoMemoryStream() = default;
    // Works on a copy of the bytes, so the caller's buffer may change or go away afterwards;
    // wiping the caller's own buffer stays the caller's job.
    explicit TWirrelCryptoMemoryStream(const TBytes& Bytes) : FData(Bytes) {}
    ~TWirrelCryptoMemoryStream();
    int64_t Size() const { return static_cast<int64_t>(FData.size()); }
    int64_t Position() const { return FPosition; }
    void Seek(int64_t Position) { FPosition = Position; }
    int64_t Read(uint8_t* Destination, int64_t Count);
    const TBytes& Data() const { return FData; }

private:
    TBytes FData;
    int64_t FPosition = 0;
};

void WipeByteArray(TBytes& Bytes);
void WipeMemoryStream(TWirrelCryptoMemoryStream* Stream);

// A default record describes nothing yet: no content, zero position and sizes, and dtAny for both
// the actual and the declared type.
struct TWirrelCryptoLexemData {
    TBytes Content;
    int64_t Position = 0;
    int64_t ContentSize = 0;
    int32_t HeaderSize = 0;
    TWirrelCryptoASN1DataType DataType = dtAny;
    TWirrelCryptoASN1DataType DeclaredType = dtAny;
};

// The value decoders (a class without fields).
class TWirrelCryptoASN1Reader {
public:
    // Destination carries no length of its own, so the caller must provide room for Count bytes.
    static void ReadContent(const TWirrelCryptoMemoryStream* Stream, const TWirrelCryptoLexemData& Record,
                            int64_t Offset, uint8_t* Destination, int64_t Count);
    static TBytes GetContentBytes(const TWirrelCryptoMemoryStream* Stream, const TWirrelCryptoLexemData& Record);
    static std::string GetValueText(const TWirrelCryptoMemoryStream* Stream, const TWirrelCryptoLexemData& Record);
    static std::u16string GetUnicodeText(const TWirrelCryptoMemoryStream* Stream, const TWirrelCryptoLexemData& Record);
    static bool GetBoolean(const TWirrelCryptoMemoryStream* Stream, const TWirrelCryptoLexemData& Record);
    static TBytes GetUnsignedIntegerBytes(const TWirrelCryptoMemoryStream* Stream,
                                          const TWirrelCryptoLexemData& Record);
    static std::string GetOidText(const TWirrelCryptoMemoryStream* Stream, const TWirrelCryptoLexemData& Record);
    static double GetDateTime(const TWirrelCryptoMemoryStream* Stream, const TWirrelCryptoLexemData& Record);
    static std::u16string DecodeUtf8String(const TWirrelCryptoMemoryStream* Stream,
                                           const TWirrelCryptoLexemData& Record);
    static std::u16string DecodeBmpString(const TWirrelCryptoMemoryStream* Stream,
                                          const TWirrelCryptoLexemData& Record);
    static std::u16string DecodeUniversalString(const TWirrelCryptoMemoryStream* Stream,
                                                const TWirrelCryptoLexemData& Record);
    // These three checks work on bare octets, so they need neither a stream nor a record.
    static bool IsValidUtf8(const TBytes& Octets);
    static bool IsValidBmp(const TBytes& Octets);
    static bool IsValidStringContent(TWirrelCryptoASN1DataType Type, const TBytes& Octets);
};

// Date-time value (days since 1899-12-30) of a UTC moment in the current time zone; false with the
// system's error text when the conversion fails. Platform halves.
bool UtcToLocalDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second, double& Result,
                        std::string& Error);

// Separate bits that are combined in an element's one-byte Flags: an empty optional element holds
// 2 + 8 = 10, and IsEmpty tests it with 10 & 2. The values 64 and 128 are still free before the
// field has to grow.
enum : uint8_t { lfRaw = 1, lfEmpty = 2, lfImplicit = 4, lfOptional = 8, lfLoaded = 16, lfModified = 32 };

// Names an element's class without RTTI. Clone takes it by pointer so that nullptr can mean the
// element's own class.
enum class TLexemClass { Base, Oid, Complex, Array, Root };

class TWirrelCryptoLexemInfo {
public:
    // Must stay virtual: children of any class are held and deleted through unique_ptr to this
    // base.
    virtual ~TWirrelCryptoLexemInfo();
    virtual TLexemClass ClassKind() const { return TLexemClass::Base; }

    virtual TWirrelCryptoLexemInfo* GetItem(int32_t Index);
    virtual int32_t ItemCount() const { return 0; }
    virtual void SetItemCount(int32_t Count);
    virtual void AssignTo(TWirrelCryptoLexemInfo& Destination) const;
    // A new element of the given class (or this element's own), filled by AssignTo.
    virtual std::unique_ptr<TWirrelCryptoLexemInfo> Clone(const TLexemClass* Class = nullptr) const;
    virtual TWirrelCryptoLexemInfo* FindElement(const std::string& Name);
    virtual std::unique_ptr<TWirrelCryptoLexemInfo> Create() const;
    // A plain element stands for itself, so callers can resolve any element without testing its
    // class first; the complex class supplies its own version, which arrays and the root inherit.
    virtual TWirrelCryptoLexemInfo* Resolve() { return this; }
    virtual void SelectAlternative(const std::string& Name);

    TWirrelCryptoLexemInfo* GetElement(const std::string& Name);
    TBytes GetBytes() const;
    std::string GetText() const;
    std::u16string GetUnicodeText() const;
    TBytes GetUnsignedInteger() const;
    std::string GetObjectIdentifier() const;
    double GetDateTime() const;
    const TWirrelCryptoMemoryStream* FindSource() const;
    bool IsEmpty() const { return (Flags & lfEmpty) != 0; }
    void MarkModified();
    void ClearEmptyUpwards();

    TWirrelCryptoLexemData Data;
    // Not owned. Ownership runs from parent to child, so an element must not be used once its
    // parent is gone.
    TWirrelCryptoLexemInfo* Parent = nullptr;
    std::string Name;
    // An element starts out empty; IsEmpty stays true until the lfEmpty bit is cleared.
    uint8_t Flags = lfEmpty;
    uint32_t AllowedTypes = 0;
    uint8_t TagByte = 0;

private:
    const TWirrelCryptoMemoryStream* ValueSource() const;
};

class TWirrelCryptoOidLexemInfo : public TWirrelCryptoLexemInfo {
public:
    TLexemClass ClassKind() const override { return TLexemClass::Oid; }
    void AssignTo(TWirrelCryptoLexemInfo& Destination) const override;
    std::unique_ptr<TWirrelCryptoLexemInfo> Create() const override;
    std::string ExpectedOid;
};

// The children of a complex element, in declaration order; the element owns them.
using TWirrelCryptoLexemInfos = std::vector<std::unique_ptr<TWirrelCryptoLexemInfo>>;

// Arrays and the root derive from this class but report their own ClassKind, so a test for
// TLexemClass::Complex alone does not match them.
class TWirrelCryptoComplexLexemInfo : public TWirrelCryptoLexemInfo {
public:
    TLexemClass ClassKind() const override { return TLexemClass::Complex; }
    void AssignTo(TWirrelCryptoLexemInfo& Destination) const override;
    std::unique_ptr<TWirrelCryptoLexemInfo> Clone(const TLexemClass* Class = nullptr) const override;
    TWirrelCryptoLexemInfo* FindElement(const std::string& Name) override;
    std::unique_ptr<TWirrelCryptoLexemInfo> Create() const override;
    TWirrelCryptoLexemInfo* Resolve() override;
    void SelectAlternative(const std::string& Name) override;

    TWirrelCryptoLexemInfo* AddChild(TWirrelCryptoASN1DataType Type, bool Array);
    // Search without raising; nullptr when absent.
    virtual TWirrelCryptoLexemInfo* Search(const std::string& Name);

    TWirrelCryptoLexemInfos Children;
    // Index 0 is already a real child, so -1 marks that nothing has been selected.
    int32_t SelectedIndex = -1;
};

class TWirrelCryptoArrayLexemInfo : public TWirrelCryptoComplexLexemInfo {
public:
    TLexemClass ClassKind() const override { return TLexemClass::Array; }
    TWirrelCryptoLexemInfo* GetItem(int32_t Index) override;
    // Items may still be null, which counts as an array of zero elements.
    int32_t ItemCount() const override { return Items ? Items->Count() : 0; }
    void SetItemCount(int32_t Count) override;
    std::unique_ptr<TWirrelCryptoLexemInfo> Create() const override;
    TWirrelCryptoLexemInfo* Search(const std::string& Name) override;

    // Kept apart from the inherited Children; null until a list has been created, so test it
    // before use.
    std::unique_ptr<TWirrelCryptoObjectList<TWirrelCryptoLexemInfo>> Items;
};

class TWirrelCryptoRootLexemInfo : public TWirrelCryptoArrayLexemInfo {
public:
    TLexemClass ClassKind() const override { return TLexemClass::Root; }
    std::unique_ptr<TWirrelCryptoLexemInfo> Create() const override;
    // Deliberately skips the array version of Search and goes to the complex one, although the
    // root is an array by inheritance.
    TWirrelCryptoLexemInfo* Search(const std::string& Name) override
    {
        return TWirrelCryptoComplexLexemInfo::Search(Name);
    }
    // Borrowed, not owned: the stream has to stay alive while values are read through the tree.
    const TWirrelCryptoMemoryStream* Source = nullptr;
};

// TWirrelCryptoAsn1Document casts its public format number straight to this enum, so reordering or
// inserting entries at the front would silently select other descriptions. The twelve entries
// match the size of DescriptionTexts.
enum TWirrelCryptoASN1Description : uint8_t {
    asn1_CERTIFICATE_DESC,
    asn1_EC_SIGN_DESC,
    asn1_RSA_PUBLIC_KEY_PKCS1_DESC,
    asn1_RSA_PRIVATE_KEY_PKCS1_DESC,
    asn1_RSASSA_PSS_PARAMS_DESC,
    asn1_ENUMERATED_DESC,
    asn1_UNIVERSAL_STRING_DESC,
    asn1_UTC_TIME_DESC,
    asn1_STRING_DESC,
    asn1_COMPLEX_CHOICE_DESC,
    asn1_PREDEFINED_ARRAY_DESC,
    asn1_WRAPPED_CHOICE_DESC,
};
extern const char* const DescriptionTexts[12];

class TWirrelCryptoASN1Compiler {
public:
    TWirrelCryptoASN1Compiler();
    ~TWirrelCryptoASN1Compiler();
    // Reports unusable input through the result; the document class turns false into an exception.
    bool Parse(TWirrelCryptoASN1Description Description, const TBytes& Bytes);
    bool Load(TWirrelCryptoASN1Description Description, TWirrelCryptoMemoryStream* Stream);
    TWirrelCryptoLexemInfo* GetElement(const std::string& Name);
    // Can be null, which the document class tests before it looks up a name.
    TWirrelCryptoRootLexemInfo* Root() const { return FRoot.get(); }

    // Compiles description text (0-based First, inclusive Last) into Parent's children.
    static void Compile(const std::string& Text, size_t First, size_t Last, TWirrelCryptoComplexLexemInfo& Parent);

private:
    void ReleaseStream();
    std::unique_ptr<TWirrelCryptoRootLexemInfo> FRoot;
    std::unique_ptr<TWirrelCryptoMemoryStream> FStream;
};

} // namespace wirrel
