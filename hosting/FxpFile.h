// VST 2 program (".fxp") and bank (".fxb") data: the "CcnK" records of the
// VST 2.4 SDK, every number big-endian. The reader takes the program name,
// the parameter values or the opaque chunk out of such data without a
// plug-in; the writers make the same records from them. Outside data is
// untrusted: every size and count is checked against the bytes there before
// anything is read or allocated.
#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <memory>

struct FxpFile
{
    // The opaque chunk of an "FPCh" or "FBCh" record; empty otherwise.
    juce::MemoryBlock chunk;
    // The program name read last.
    juce::String programName;
    // Parameter values by position; as many as were read.
    juce::Array<float> parameters;
    // Why parse or readParameters refused the data (empty after success).
    juce::String error;

    // Fills the record; false (with error set) when the data is not usable.
    // The record may hold partial data after a failure.
    bool parse (const void* data, size_t size);

    // Reads one "FxCk" program starting at program, of which available bytes
    // lie within the data, into programName and parameters.
    bool readParameters (const void* program, size_t available);

    void keepChunk (const void* data, size_t size);

    // Parses the block; when it held no parameter values, decodes the chunk
    // as the framework's binary XML (within the patch reader's limits). Null
    // when either step fails.
    std::unique_ptr<juce::XmlElement> readXmlChunk (const juce::MemoryBlock& data);

    // The fixed parts of the records.
    static constexpr size_t programHeaderSize = 56; // up to the first value or the chunk size
    static constexpr size_t bankHeaderSize = 156;   // up to the first program or the chunk size
    static constexpr int formatVersion = 1;

    // Who a written record is for: the plug-in's unique id and version.
    struct Identity
    {
        int32_t uniqueId = 0;
        int32_t version = 0;
    };

    // One program of parameter values ("FxCk").
    struct Program
    {
        juce::String name;
        juce::Array<float> parameters;
    };

    // ".fxp" records: parameter values ("FxCk") or an opaque chunk ("FPCh").
    // Names longer than 27 bytes of UTF-8 are cut so the field keeps its NUL.
    static juce::MemoryBlock writeProgram (Identity who, const Program& program);
    static juce::MemoryBlock writeChunkProgram (Identity who, int numPrograms, const juce::String& name, const juce::MemoryBlock& chunk);

    // ".fxb" records: programs of equal parameter count ("FxBk"; shorter
    // programs are padded with zeros) or an opaque chunk ("FBCh").
    static juce::MemoryBlock writeBank (Identity who, int currentProgram, const juce::Array<Program>& programs);
    static juce::MemoryBlock writeChunkBank (Identity who, int numPrograms, int currentProgram, const juce::MemoryBlock& chunk);

    // A copy of checked data that the framework's VST 2 hosting can read
    // without going past its end, whatever program the plug-in is on: every
    // name field NUL-terminated, and a bank cut right after its last program
    // (the framework finds the plug-in's program by its index and reads it
    // when it starts inside the data). Empty when parse refuses the data;
    // error then says why.
    static juce::MemoryBlock makeSafeForHost (const juce::MemoryBlock& data, juce::String& error);
};
