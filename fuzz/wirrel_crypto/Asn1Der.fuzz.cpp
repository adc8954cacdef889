// DER input against every built-in description: a clean false result or a crypto/stream error,
// never a crash; a successful parse can be read back by name.

#include <cstddef>
#include <cstdint>

#include "Wirrel.Crypto.Asn1.h"

using namespace wirrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size == 0) return 0;
    // The first octet picks the description, the rest is the document.
    const auto Description = static_cast<TWirrelCryptoASN1Description>(Data[0] % 12);
    const TBytes Der(Data + 1, Data + Size);
    static const char* const Names[] = {"SubjectPublicKey",
                                        "PublicKeyAlgorithm",
                                        "PublicKeyParameters",
                                        "R",
                                        "S",
                                        "PubMod",
                                        "PubExp",
                                        "Value",
                                        "Items",
                                        "NotAfter",
                                        "AttrValue",
                                        "ExtnValue"};
    try {
        TWirrelCryptoASN1Compiler Compiler;
        if (!Compiler.Parse(Description, Der)) return 0;
        for (const char* Name : Names) {
            try {
                TWirrelCryptoLexemInfo* e = Compiler.GetElement(Name);
                (void)e->GetBytes();
                (void)e->GetText();
            } catch (const EWirrelCryptoError&) {}
        }
    } catch (const EWirrelCryptoError&) {
    } catch (const platform::EStreamError&) {}
    return 0;
}
