#pragma once
// Bytes written as hexadecimal text in the SNMP tests: "2B 06 01" and back.

#include "Wirrel.Snmp.Protocol.h"

#include <string>

namespace snmptest {

// Pairs of hexadecimal digits; blanks between them are ignored.
inline wirrel::TSnmpBytes Hex(const std::string& Text)
{
    wirrel::TSnmpBytes Out;
    std::string Digits;
    for (char c : Text)
        if (c != ' ') Digits += c;
    for (size_t i = 0; i + 1 < Digits.size(); i += 2)
        Out.push_back(uint8_t(std::stoi(Digits.substr(i, 2), nullptr, 16)));
    return Out;
}

// Upper-case pairs separated by single blanks.
inline std::string ToHex(const wirrel::TSnmpBytes& Bytes)
{
    static const char* H = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < Bytes.size(); ++i) {
        if (i) s += ' ';
        s += H[Bytes[i] >> 4];
        s += H[Bytes[i] & 15];
    }
    return s;
}

} // namespace snmptest
