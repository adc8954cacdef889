// What UPnP discovery does with a device description from the network: bytes that are not XML fail
// with the XML library's own errors, a document is read without any other failure.

#include "Core.UPnP.h"
#include "Struvel.Xml.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    using namespace tallyra;
    TUPnPServiceList List("http://192.168.1.1:5000/rootDesc.xml", nullptr);
    try {
        List.ParseDescription(TBytes(Data, Data + Size));
    } catch (const EXmlError&) {
    } catch (const EStruvelUnicodeError&) {
    } catch (const platform::EInvalidOperation&) {
        // A UDN listed twice.
    }
    return 0;
}
