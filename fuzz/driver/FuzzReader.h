// The driver targets' reading of their input: little-endian fields that read as zero once the
// input has ended, so every input is some request.
#ifndef TALLYRA_FUZZ_DRIVER_READER_H
#define TALLYRA_FUZZ_DRIVER_READER_H

#include <cstddef>
#include <cstdint>
#include <vector>

struct TFuzzReader {
    const uint8_t* Data;
    size_t Size;
    uint8_t Byte()
    {
        if (!Size) return 0;
        --Size;
        return *Data++;
    }
    std::vector<uint8_t> Bytes(size_t count)
    {
        if (count > Size) count = Size;
        std::vector<uint8_t> out(Data, Data + count);
        Data += count;
        Size -= count;
        return out;
    }
    uint16_t U16() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
    uint32_t U32() { return U16() | (static_cast<uint32_t>(U16()) << 16); }
};

#endif
