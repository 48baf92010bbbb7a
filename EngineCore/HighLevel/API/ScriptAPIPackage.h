#pragma once

#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Types.h"

struct lua_State;

namespace Veltane {
namespace EngineCore {

// A script function as Lua calls it: it reads its arguments from the state and returns how many results it pushed.
typedef int (*ScriptAPIFunction)(lua_State* state);

// One function of a package: the name Lua sees in the package table and the function, then texts for tools.
struct ScriptAPIFunctionDesc {
    const char* pName;          // name in the package table
    ScriptAPIFunction pFunction;
    const char* pReturns;       // results, comma-separated, with their type prefixes; never null
    const char* pArguments;     // arguments, the same way; never null
    const char* pHelp;          // help text; never null
    u32 iFlag;                  // 0 or 1, for tools
};

// One constant of a package: its name, its type and its value.
struct ScriptAPIConstantDesc {
    // Constant types.
    enum Type : u32 {
        kTypeNumber = 1,
        kTypeString = 2,
    };
    const char* pName;  // name in the package table
    u32 iType;          // Type; any other value reaches Lua as nil
    union {
        float fNumber;        // kTypeNumber
        const char* pString;  // kTypeString
    } oValue;
    u32 iFlag;  // 0 or 1, for tools

    // Returns the record of a number constant, flag 0.
    static constexpr ScriptAPIConstantDesc Number(const char* name, float value) {
        return {name, kTypeNumber, {value}, 0};
    }
};

// One script package: a global Lua table of functions and constants, described by static records.
class ScriptAPIPackage {
public:
    // Nothing to free: the records are static data.
    virtual ~ScriptAPIPackage() {}
    // Returns the name of the package's Lua table.
    virtual const char* GetName() const = 0;
    // Returns the package's description ("" unless a package says more).
    virtual const char* GetDescription() const { return ""; }
    // Returns the number of function records.
    virtual u32 GetFunctionsCount() const = 0;
    // Returns the number of constant records.
    virtual u32 GetConstantsCount() const = 0;
    // Returns the function record at an index below GetFunctionsCount().
    virtual const ScriptAPIFunctionDesc* GetFunctionAt(u32 index) const = 0;
    // Returns the constant record at an index below GetConstantsCount().
    virtual const ScriptAPIConstantDesc* GetConstantAt(u32 index) const = 0;
    // Nothing: the player writes no documentation.
    void BuildHTMLDocumentation(String&) const {}
};

// A package described by its class's static tables: `Package` gives kName, kFunctionsCount, kConstantsCount,
// aTheFunctions and aTheConstants, each table ended by an all-zero record that the counts leave out. The
// accessors do not test the index: the callers hold it below the count.
template <class Package>
class ScriptAPIStaticPackage : public ScriptAPIPackage {
public:
    // Returns the package's Lua table name.
    const char* GetName() const override { return Package::kName; }
    // Returns the number of function records.
    u32 GetFunctionsCount() const override { return Package::kFunctionsCount; }
    // Returns the number of constant records.
    u32 GetConstantsCount() const override { return Package::kConstantsCount; }
    // Returns the function record at an index below the count.
    const ScriptAPIFunctionDesc* GetFunctionAt(u32 index) const override { return &Package::aTheFunctions[index]; }
    // Returns the constant record at an index below the count.
    const ScriptAPIConstantDesc* GetConstantAt(u32 index) const override { return &Package::aTheConstants[index]; }
};

}  // namespace EngineCore
}  // namespace Veltane
