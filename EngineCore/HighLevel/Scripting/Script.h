#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

// One Lua chunk of an AI model: a function, a handler or one part of a state.
// The player runs only its byte code; in the editor the script also keeps its
// source text, which the editor saves and which a few text analyses read (an
// empty body, local names, parameters, and the table and function name of the
// chunk's function statement, which can be rewritten).
class Script : public Resource {
public:
    // Allocates an empty script with one reference; false, with a null pointer, when memory is short.
    static bool Create(Script*& resource);
    // Frees the byte code and the text.
    ~Script() override;

    // Reads the source text (editor only) and the byte code; a script left without byte code is reported. True.
    bool Load() override;
    // Fills the byte code from the kernel's linked chunk of the script's name, else from the file at `path`;
    // false, with no byte code, when neither has it.
    bool LoadByteCode(const String& path);
    // Empties text and byte code, then loads again.
    bool Reload() override;
    // Writes the source text to the script's file and clears the modified flag; false, logged, when it cannot.
    bool Save() override;

    // Returns the source text (empty in the player).
    const String& GetText() const { return oText; }
    // Replaces the source text.
    void SetText(const String& text) { oText = text; }
    // Returns the compiled chunk (empty when none could be loaded).
    const Buffer& GetByteCode() const { return oByteCode; }

    // Returns the text without comments and with blanks reduced to the single spaces between words.
    static String BuildStrippedText(const String& text);
    // BuildStrippedText of the script's text.
    String BuildStrippedText() const { return BuildStrippedText(oText); }
    // Sets `empty` to whether only blanks lie between the first ")" and the last "end" of the stripped text;
    // false when either is missing.
    static bool FindIfBodyIsEmpty(const String& text, bool& empty);
    // FindIfBodyIsEmpty of the script's text.
    bool FindIfBodyIsEmpty(bool& empty) const { return FindIfBodyIsEmpty(oText, empty); }
    // Collects the names declared by "local" lists and the first variable of each "for"; true when any.
    static bool FindLocalVariables(const String& text, Array<String, 0>& names);
    // FindLocalVariables of the script's text.
    bool FindLocalVariables(Array<String, 0>& names) const { return FindLocalVariables(oText, names); }
    // Collects the parameter names of the first function statement; true when any.
    static bool FindFunctionParameters(const String& text, Array<String, 0>& names);
    // FindFunctionParameters of the script's text.
    bool FindFunctionParameters(Array<String, 0>& names) const { return FindFunctionParameters(oText, names); }
    // Returns in `name` the table name of the first function statement; true when not empty.
    static bool FindFunctionMetatable(const String& text, String& name);
    // FindFunctionMetatable of the script's text.
    bool FindFunctionMetatable(String& name) const { return FindFunctionMetatable(oText, name); }
    // Returns in `name` the function name of the first function statement; true when not empty.
    static bool FindFunctionName(const String& text, String& name);
    // FindFunctionName of the script's text.
    bool FindFunctionName(String& name) const { return FindFunctionName(oText, name); }
    // Puts `name` in place of the table name of the first function statement; false, text unchanged, without one.
    bool ReplaceFunctionMetatable(const String& name);
    // Puts `name` in place of the function name of the first function statement; false, text unchanged, without one.
    bool ReplaceFunctionName(const String& name);

protected:
    // An empty resource of its type, which can be saved.
    Script();

    String oText;      // Lua source; editor only
    Buffer oByteCode;  // compiled chunk as the Lua loader takes it
};

}  // namespace EngineCore
}  // namespace Veltane
