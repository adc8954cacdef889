// The facade's ASN.1 document: one compiler over a built-in description.

#include "Wirrel.Crypto.Asn1.h"
#include "Wirrel.Crypto.h"

namespace wirrel {

TWirrelCryptoAsn1Document::TWirrelCryptoAsn1Document(TWirrelCryptoAsn1Format Format, const TBytes& Der)
{
    // Has to come before the cast below: it stops format numbers beyond the last supported one
    // from being taken as a description.
    if (Format > wfRsaPssParams) throw EWirrelCryptoError("Unsupported ASN.1 format");
    FCompiler = std::make_unique<TWirrelCryptoASN1Compiler>();
    // The cast relies on both enums numbering the same structures alike.
    if (!FCompiler->Parse(static_cast<TWirrelCryptoASN1Description>(Format), Der))
        throw EWirrelCryptoError("The ASN.1 document is malformed");
}

// Defaulted here, where the compiler class is a complete type, as deleting it through a smart
// pointer requires.
TWirrelCryptoAsn1Document::~TWirrelCryptoAsn1Document() = default;

// The common entry of the getters. The element stays owned by the compiler's tree, so it is valid
// no longer than the document.
const TWirrelCryptoLexemInfo* TWirrelCryptoAsn1Document::Element(const std::string& Name) const
{
    if (Name.empty()) throw EWirrelCryptoError("ASN.1 element name must not be empty");
    if (!FCompiler || FCompiler->Root() == nullptr) throw EWirrelCryptoError("ASN.1 document is not initialized");
    return FCompiler->GetElement(Name);
}

TBytes TWirrelCryptoAsn1Document::GetBytes(const std::string& Name) const
{
    return Element(Name)->GetBytes();
}

TBytes TWirrelCryptoAsn1Document::GetUnsignedInteger(const std::string& Name) const
{
    return Element(Name)->GetUnsignedInteger();
}

std::string TWirrelCryptoAsn1Document::GetObjectIdentifier(const std::string& Name) const
{
    return Element(Name)->GetObjectIdentifier();
}

} // namespace wirrel
