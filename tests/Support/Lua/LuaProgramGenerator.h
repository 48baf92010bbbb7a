/*
 * Writes program text top down: a block is a run of random statements, statements open inner
 * blocks, and expressions are built by the type they must yield. A stack of scopes mirrors the Lua
 * blocks open at the point being written, and a name enters it once its declaration is complete,
 * so expressions refer to locals that already hold a value of the wanted type. A second stack does
 * the same for open functions. Both kinds of recursion stop at a depth limit. The host's emit has
 * to take several values at once, booleans and nil among them.
 */
#pragma once

// Random Lua 5.1 programs that always end and say what they computed: every loop is bounded, a function calls only
// functions made before it, and values reach the host through a global `emit(value)`. Numbers, strings and tables
// keyed by numbers and strings only, so that what a program emits is the same on every run of the same Lua. The
// programs cover numeric, while, repeat and generic loops with break, closures over locals and loop variables,
// varargs, table constructors, method calls, multiple assignment and results, and/or, comparisons, string
// operations, and now and then a long function with hundreds of constants and locals.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace LuaChunkTest {

class LuaProgramGenerator {
public:
    explicit LuaProgramGenerator(uint32_t seed) : oRandom(seed) {}

    // Returns the text of one program.
    std::string Program() {
        // Everything but the random engine starts afresh, so another call gives a further program
        // from the same seed. The first scope and kind stand for the main chunk, which Lua
        // compiles as a vararg function.
        aScopes.assign(1, Scope());
        iNames = 0;
        aFunctionKinds.assign(1, FunctionKind{true, false});
        std::string out;
        if (Pick(8) == 0) LongStatements(out);
        Block(out, 0, 3 + Pick(6));
        out += "return " + Number(0) + ", " + Text(0) + "\n";
        return out;
    }

private:
    // The names declared in one open block, sorted by what they hold, so that a name drawn from a
    // list fits where it is used.
    struct Scope {
        std::vector<std::string> aNumbers;    // locals that may be assigned
        std::vector<std::string> aCounters;   // loop counters: read only, so that loops end
        std::vector<std::string> aStrings;
        std::vector<std::string> aTables;     // array-like tables of numbers
        std::vector<std::string> aObjects;    // tables with a method m
        std::vector<std::string> aFunctions;  // f(a, b) returning two numbers
        bool bLoop = false;
    };
    // One entry per function being written, the main chunk at the bottom: the stack's size tells
    // whether the text is inside a function, its top whether "..." may be used there.
    struct FunctionKind {
        bool bVararg;
        bool bMethod;
    };

    std::mt19937 oRandom;
    std::vector<Scope> aScopes;
    std::vector<FunctionKind> aFunctionKinds;
    int iNames = 0;

    // Gives 0 to n - 1. n must be positive, so callers check a list for emptiness before drawing
    // from it.
    int Pick(int n) { return static_cast<int>(oRandom() % static_cast<uint32_t>(n)); }
    const std::string& Any(const std::vector<std::string>& names) { return names[Pick(static_cast<int>(names.size()))]; }
    // The number runs on whatever the prefix, as in n0, s1, n2, so no two generated names clash
    // within a program.
    std::string NewName(const char* prefix) { return prefix + std::to_string(iNames++); }

    // Collects one kind of name from every open block, outermost first. Blocks of enclosing
    // functions count too, which is how closures come to use upvalues.
    template <typename Member>
    std::vector<std::string> Visible(Member member) const {
        std::vector<std::string> names;
        for (const Scope& scope : aScopes) names.insert(names.end(), (scope.*member).begin(), (scope.*member).end());
        return names;
    }
    bool InLoop() const {
        // Whether a break has a loop of the current function to leave: a function body clears the outer loops' marks.
        for (const Scope& scope : aScopes) {
            if (scope.bLoop) return true;
        }
        return false;
    }

    // The fraction's digits are joined as drawn: 12 and 5 give 12.5. A negative literal has
    // parentheses to keep its sign under "^": (-3) ^ 2 is 9, while -3 ^ 2 is -9.
    std::string Literal() {
        switch (Pick(5)) {
            case 0: return std::to_string(Pick(10));
            case 1: return std::to_string(Pick(100000)) + "." + std::to_string(Pick(100));
            case 2: return "(-" + std::to_string(Pick(50)) + ")";
            case 3: return std::to_string(Pick(3)) + "e" + std::to_string(Pick(20));
            // The decimal digits are read as hexadecimal, so the values run from 0x10, which is
            // 16, to 0x89, which is 137.
            default: return "0x" + std::to_string(10 + Pick(80));
        }
    }

    // Returns an expression that yields a number. Beyond depth 3 just the first three cases are
    // left, none of which recurses, so the expression ends. A case that finds no fitting name
    // falls back to a literal.
    std::string Number(int depth) {
        const std::vector<std::string> numbers = Visible(&Scope::aNumbers);
        const std::vector<std::string> counters = Visible(&Scope::aCounters);
        const int choice = depth > 3 ? Pick(3) : Pick(16);
        switch (choice) {
            case 0: return Literal();
            case 1:
                if (!numbers.empty()) return numbers[Pick(static_cast<int>(numbers.size()))];
                return Literal();
            case 2:
                if (!counters.empty()) return counters[Pick(static_cast<int>(counters.size()))];
                return Literal();
            case 3: {
                static const char* const kOps[] = {"+", "-", "*", "/", "%", "^"};
                // Operands need no check: Lua 5.1's numbers are doubles, so dividing by zero gives
                // an infinity or NaN, not an error.
                return "(" + Number(depth + 1) + " " + kOps[Pick(6)] + " " + Number(depth + 1) + ")";
            }
            case 4: return "(- " + Number(depth + 1) + ")";
            // Lua counts every number as true, 0 included, so this yields one of the two numbers
            // and never a boolean.
            case 5: return "(" + Bool(depth + 1) + " and " + Number(depth + 1) + " or " + Number(depth + 1) + ")";
            // Unary operators bind below "^": the parentheses keep "#" on its own operand.
            case 6: return "(#" + Text(depth + 1) + ")";
            case 7: {
                const std::vector<std::string> tables = Visible(&Scope::aTables);
                if (tables.empty()) return Literal();
                const std::string& t = tables[Pick(static_cast<int>(tables.size()))];
                if (Pick(2)) return "(#" + t + ")";
                // An index may lie past the end: with {5, 6}, index 3 is nil and the expression
                // gives 0.
                return "(" + t + "[" + std::to_string(1 + Pick(4)) + "] or 0)";
            }
            case 8: {
                // Only the main function calls functions, so that calls do not multiply down a chain of them.
                const std::vector<std::string> functions = Visible(&Scope::aFunctions);
                if (functions.empty() || aFunctionKinds.size() > 1) return Literal();
                // The call has no parentheses around it, so as a last argument it passes on both
                // results: emit(f0(1, 2)) emits two values.
                return functions[Pick(static_cast<int>(functions.size()))] + "(" + Number(depth + 1) + ", " +
                       Number(depth + 1) + ")";
            }
            case 9: {
                const std::vector<std::string> objects = Visible(&Scope::aObjects);
                if (objects.empty()) return Literal();
                // Unlike a plain read, this changes the object: with v at 2, o0:m(3) yields 5 and
                // leaves v at 5.
                return objects[Pick(static_cast<int>(objects.size()))] + ":m(" + Number(depth + 1) + ")";
            }
            case 10:
                // Lua rejects "..." outside a vararg function, hence the check. The inner
                // parentheses cut it to its first value, and "or 1" covers a call without extra
                // arguments.
                if (aFunctionKinds.back().bVararg) return Pick(2) ? "select('#', ...)" : "((...) or 1)";
                return Literal();
            // tonumber gives nil for text such as 'abc'; the literal then takes its place.
            case 11: return "(tonumber(" + Text(depth + 1) + ") or " + Literal() + ")";
            case 12: return "(" + Number(depth + 1) + " % 3)";
            case 13: return "string.len(" + Text(depth + 1) + ")";
            case 14: {
                const std::vector<std::string> tables = Visible(&Scope::aTables);
                if (tables.empty()) return Literal();
                return "(" + tables[Pick(static_cast<int>(tables.size()))] + ".n or " + Literal() + ")";
            }
            default: return "(" + Number(depth + 1) + " + " + Literal() + ")";
        }
    }

    // Numbers are compared with numbers and strings with strings, since Lua raises an error when
    // it orders one against the other. Beyond depth 3 it is one comparison of two numbers that no
    // longer recurse.
    std::string Bool(int depth) {
        static const char* const kCompare[] = {"<", "<=", ">", ">=", "==", "~="};
        switch (depth > 3 ? 0 : Pick(6)) {
            case 0: return "(" + Number(depth + 1) + " " + kCompare[Pick(6)] + " " + Number(depth + 1) + ")";
            case 1: return "(" + Text(depth + 1) + " " + kCompare[Pick(6)] + " " + Text(depth + 1) + ")";
            case 2: return "not " + Bool(depth + 1);
            case 3: return "(" + Bool(depth + 1) + " and " + Bool(depth + 1) + ")";
            case 4: return "(" + Bool(depth + 1) + " or " + Bool(depth + 1) + ")";
            default: return Pick(2) ? "true" : "false";
        }
    }

    // Returns an expression that yields a string. Beyond depth 3 it is a fixed word or a cut
    // local. The words '7' and '1.5' are there for tonumber to convert.
    std::string Text(int depth) {
        const std::vector<std::string> strings = Visible(&Scope::aStrings);
        switch (depth > 3 ? Pick(2) : Pick(7)) {
            case 0: {
                static const char* const kWords[] = {"'abc'", "\"x y\"", "'Orc'", "''", "'7'", "'1.5'", "'zz\\n'"};
                return kWords[Pick(7)];
            }
            case 1:
                // Cut, so that strings built from strings stay short.
                if (!strings.empty()) return "string.sub(" + Any(strings) + ", 1, 12)";
                return "'s'";
            // The spaces around ".." matter after a number: Lua reads "5.." as a malformed number.
            case 2: return "(" + Text(depth + 1) + " .. " + Number(depth + 1) + " .. " + Text(depth + 1) + ")";
            case 3: return "tostring(" + Number(depth + 1) + ")";
            // The end may lie before the start, which gives an empty string, as with 2 and 1.
            case 4: return "string.sub(" + Text(depth + 1) + ", " + std::to_string(Pick(3)) + ", " +
                           std::to_string(Pick(5)) + ")";
            // The parentheses let a literal take a method call: ('abc'):rep(2) is valid Lua,
            // 'abc':rep(2) is not.
            case 5: return "(" + Text(depth + 1) + "):rep(" + std::to_string(Pick(3)) + ")";
            default: return "string.upper(" + Text(depth + 1) + ")";
        }
    }

    void Indent(std::string& out, int depth) { out.append(static_cast<size_t>(depth) * 2, ' '); }

    void Block(std::string& out, int depth, int statements) {
        for (int k = 0; k < statements; ++k) Statement(out, depth);
    }

    // Writes the statements of an inner block while its scope is open; the names declared there
    // vanish with the pop, just as the locals do in Lua. The caller writes the lines that open and
    // close the block.
    void Nested(std::string& out, int depth, Scope scope, int statements) {
        aScopes.push_back(std::move(scope));
        Block(out, depth + 1, statements);
        aScopes.pop_back();
    }

    // depth counts nested blocks, while expressions count their own from 0. From depth 4 on just
    // cases 0 to 5 remain, none of which opens a block, so nesting ends.
    void Statement(std::string& out, int depth) {
        const int choice = depth >= 4 ? Pick(6) : Pick(22);
        Indent(out, depth);
        // Refers into aScopes, so it holds only until a nested block pushes a scope and the vector
        // may move.
        Scope& scope = aScopes.back();
        switch (choice) {
            case 0: {
                const std::string name = NewName("n");
                out += "local " + name + " = " + Number(0) + "\n";
                // Entered after the initializer is built: in "local n0 = n0 + 1" the right-hand n0
                // would be a global holding nil, and the addition an error.
                scope.aNumbers.push_back(name);
                break;
            }
            case 1: out += "emit(" + Number(0) + ")\n"; break;
            case 2: out += "emit(" + Text(0) + ")\n"; break;
            case 3: {
                const std::vector<std::string> numbers = Visible(&Scope::aNumbers);
                if (numbers.size() < 2) {
                    out += "emit(" + Bool(0) + ")\n";
                    break;
                }
                const std::string& a = numbers[Pick(static_cast<int>(numbers.size()))];
                const std::string& b = numbers[Pick(static_cast<int>(numbers.size()))];
                // Lua works out both right-hand values before it stores either, so when the names
                // differ the first gets the second's old value.
                out += a + ", " + b + " = " + b + ", " + Number(1) + "\n";
                break;
            }
            case 4: {
                const std::string name = NewName("s");
                out += "local " + name + " = " + Text(0) + "\n";
                aScopes.back().aStrings.push_back(name);
                break;
            }
            case 5: {
                const std::vector<std::string> numbers = Visible(&Scope::aNumbers);
                if (numbers.empty()) {
                    out += "emit(" + Number(0) + ")\n";
                    break;
                }
                out += numbers[Pick(static_cast<int>(numbers.size()))] + " = " + Number(0) + "\n";
                break;
            }
            case 6: {
                const std::string name = NewName("i");
                static const char* const kSteps[] = {"", ", -1", ", 2", ", 0.5", ", -0.75"};
                const int step = Pick(5);
                // The steps at index 1 and 4 count down, from 4 to 0 or 1; the others count up.
                // From 2 to 1 the body does not run at all, and from 0 to 4 by 0.5 it runs nine
                // times.
                const std::string from = std::to_string(step == 1 || step == 4 ? 4 : Pick(3));
                const std::string to = std::to_string(step == 1 || step == 4 ? Pick(2) : 1 + Pick(4));
                out += "for " + name + " = " + from + ", " + to + kSteps[step] + " do\n";
                Scope body;
                body.bLoop = true;
                // The body may assign the loop variable: Lua 5.1 counts in a hidden copy, so this
                // cannot prolong the loop.
                body.aNumbers.push_back(name);
                Nested(out, depth, body, 1 + Pick(3));
                Indent(out, depth);
                out += "end\n";
                break;
            }
            case 7: {
                const std::string counter = NewName("w");
                out += "local " + counter + " = 0\n";
                Indent(out, depth);
                out += "while " + counter + " < " + std::to_string(1 + Pick(4)) + " do\n";
                Indent(out, depth + 1);
                out += counter + " = " + counter + " + 1\n";
                // Assignments draw from aNumbers, so a name kept as a counter cannot be set back
                // by the body. It belongs to the enclosing block and stays readable after the
                // loop.
                aScopes.back().aCounters.push_back(counter);
                Scope body;
                body.bLoop = true;
                Nested(out, depth, body, 1 + Pick(3));
                Indent(out, depth);
                out += "end\n";
                break;
            }
            case 8: {
                const std::string counter = NewName("r");
                out += "local " + counter + " = 0\n";
                aScopes.back().aCounters.push_back(counter);
                Indent(out, depth);
                out += "repeat\n";
                Indent(out, depth + 1);
                out += counter + " = " + counter + " + 1\n";
                Scope body;
                body.bLoop = true;
                const std::string inner = NewName("u");
                // The body may overwrite this number and so defeat the first half of the
                // condition; the counter then ends the loop on its fifth pass at the latest.
                body.aNumbers.push_back(inner);
                Indent(out, depth + 1);
                out += "local " + inner + " = " + counter + "\n";
                aScopes.push_back(body);
                Block(out, depth + 1, Pick(3));
                // The condition sees the body's locals, and may be captured by a closure in it.
                Indent(out, depth);
                out += "until " + inner + " >= " + std::to_string(1 + Pick(3)) + " or " + counter + " > 4\n";
                aScopes.pop_back();
                break;
            }
            case 9: {
                const std::vector<std::string> tables = Visible(&Scope::aTables);
                const std::string k = NewName("k");
                const std::string v = NewName("v");
                // A copy: the body may add to the table, which would keep ipairs going and upset pairs.
                const std::string source =
                    tables.empty() ? "{1, 2, 3}" : "{k = 1, unpack(" + Any(tables) + ")}";
                static const char* const kIterators[] = {"ipairs", "pairs"};
                if (Pick(4) == 0) {
                    // A closure as iterator, over its own upvalue.
                    const std::string limit = std::to_string(1 + Pick(4));
                    // The outer function is called at once and returns the iterator. With a limit
                    // of 2 it gives 1, 2 and then nil, which ends the loop.
                    out += "for " + v + " in (function() local c = 0 return function() c = c + 1 if c <= " + limit +
                           " then return c end end end)() do\n";
                } else {
                    out += std::string("for ") + k + ", " + v + " in " + kIterators[Pick(2)] + "(" + source + ") do\n";
                }
                Scope body;
                body.bLoop = true;
                // The key is not offered to the body as a number, since under pairs it can be the
                // string "k".
                body.aCounters.push_back(v);
                Nested(out, depth, body, 1 + Pick(3));
                Indent(out, depth);
                out += "end\n";
                break;
            }
            case 10:
                if (InLoop()) {
                    // The break has an if of its own because Lua 5.1 accepts it only as the last
                    // statement of a block.
                    out += "if " + Bool(0) + " then break end\n";
                } else {
                    out += "emit(" + Bool(0) + ")\n";
                }
                break;
            case 11: {
                out += "if " + Bool(0) + " then\n";
                // Each branch gets its own scope, so a local of one is never offered in another.
                Nested(out, depth, Scope(), 1 + Pick(2));
                Indent(out, depth);
                if (Pick(2)) {
                    out += "elseif " + Bool(0) + " then\n";
                    Nested(out, depth, Scope(), 1);
                    Indent(out, depth);
                }
                out += "else\n";
                Nested(out, depth, Scope(), 1);
                Indent(out, depth);
                out += "end\n";
                break;
            }
            case 12:
            case 13: Closure(out, depth); break;
            case 14: {
                const std::string name = NewName("t");
                out += "local " + name + " = {" + Number(1) + ", " + Number(1);
                // Only the last item of a constructor spreads: "..." adds all its values at the
                // end of the list, but just one when a call follows it. The call, coming last,
                // adds both its results.
                if (aFunctionKinds.back().bVararg && Pick(2)) out += ", ...";
                const std::vector<std::string> functions = Visible(&Scope::aFunctions);
                if (!functions.empty() && Pick(2)) {
                    out += ", " + functions[Pick(static_cast<int>(functions.size()))] + "(1, 2)";
                }
                out += "}\n";
                aScopes.back().aTables.push_back(name);
                break;
            }
            case 15: {
                const std::vector<std::string> tables = Visible(&Scope::aTables);
                if (tables.empty()) {
                    out += "emit(" + Text(0) + ")\n";
                    break;
                }
                const std::string& t = tables[Pick(static_cast<int>(tables.size()))];
                if (Pick(2)) {
                    // With {5, 6} this writes index 3. The field n below lies beside the items and
                    // does not count towards "#".
                    out += t + "[#" + t + " + 1] = " + Number(0) + "\n";
                } else {
                    out += t + ".n = " + Number(0) + "\n";
                }
                break;
            }
            case 16: {
                const std::string name = NewName("o");
                out += "local " + name + " = {v = " + Number(0) + "}\n";
                Indent(out, depth);
                out += "function " + name + ":m(x) self.v = self.v + x return self.v end\n";
                aScopes.back().aObjects.push_back(name);
                break;
            }
            case 17: {
                const std::vector<std::string> functions = Visible(&Scope::aFunctions);
                if (functions.empty()) {
                    out += "emit(" + Number(0) + ")\n";
                    break;
                }
                const std::string a = NewName("m");
                const std::string b = NewName("m");
                // Generated functions return two numbers, by an early return as well as at the
                // end, so both locals can join the assignable numbers.
                out += "local " + a + ", " + b + " = " + functions[Pick(static_cast<int>(functions.size()))] + "(" +
                       Number(1) + ", " + Number(1) + ")\n";
                aScopes.back().aNumbers.push_back(a);
                aScopes.back().aNumbers.push_back(b);
                Indent(out, depth);
                out += "emit(" + a + ", " + b + ")\n";
                break;
            }
            case 18: {
                if (!aFunctionKinds.back().bVararg) {
                    out += "emit(" + Number(0) + ", " + Text(0) + ")\n";
                    break;
                }
                const std::string a = NewName("a");
                out += "local " + a + " = {...}\n";
                Indent(out, depth);
                // For a call with (1, 2, 3, nil, 5), p and q take two arguments and "..." holds 3,
                // nil, 5; select counts three, the nil included.
                out += "emit(#" + a + ", select('#', ...), ...)\n";
                break;
            }
            case 19: {
                // Closures made in a loop each keep their own loop variable.
                const std::string fs = NewName("c");
                const std::string i = NewName("i");
                // Emits 10 + 30 = 40, as the first closure holds 1 and the third holds 3.
                out += "local " + fs + " = {} for " + i + " = 1, 3 do " + fs + "[" + i + "] = function() return " + i +
                       " * 10 end end emit(" + fs + "[1]() + " + fs + "[3]())\n";
                break;
            }
            case 20: {
                // In the main chunk an early return would cut off the rest of the program, so one
                // is written only inside a function, and there outside loops.
                if (InLoop() || aFunctionKinds.size() == 1) {
                    out += "emit(" + Text(0) + ")\n";
                    break;
                }
                out += "if " + Bool(0) + " then return " + Number(0) + ", " + Number(0) + " end\n";
                break;
            }
            // The local ends with its do block, so its name is not entered in the scope.
            default: out += "do local " + NewName("d") + " = " + Number(0) + " emit(" + Text(0) + ") end\n"; break;
        }
    }

    void Closure(std::string& out, int depth) {
        const std::string name = NewName("f");
        const bool vararg = Pick(3) == 0;
        out += "local function " + name + "(p, q" + std::string(vararg ? ", ..." : "") + ")\n";
        Scope body;
        body.aNumbers = {"p", "q"};
        aFunctionKinds.push_back(FunctionKind{vararg, false});
        // A function body starts a new loop context: breaks inside refer to its own loops only.
        std::vector<Scope> outer = aScopes;
        for (Scope& scope : aScopes) scope.bLoop = false;
        Nested(out, depth, body, 1 + Pick(4));
        Indent(out, depth + 1);
        // The body's scope is closed by now, so these values use outer names only. The function's
        // kind is still on the stack, which keeps Number from calling generated functions here.
        out += "return " + Number(0) + ", " + Number(1) + "\n";
        // Brings back the outer blocks' loop marks, so that a break can be written again after the
        // function.
        aScopes = outer;
        aFunctionKinds.pop_back();
        Indent(out, depth);
        out += "end\n";
        // Entered last, so the body cannot name its own function; a recursive call might not end.
        aScopes.back().aFunctions.push_back(name);
        if (vararg) {
            Indent(out, depth);
            out += "emit(" + name + "(1, 2, 3, nil, 5))\n";
        }
    }

    // A function with many constants and locals: constants past the 256 an operand can name, and registers near
    // the compiler's limit.
    void LongStatements(std::string& out) {
        out += "local function long(x)\n";
        // 100 to 179 locals, with x, sum and t at most 182, stay within the 200 that Lua 5.1
        // allows a function.
        const int locals = 100 + Pick(80);
        for (int k = 0; k < locals; ++k) {
            out += "  local l" + std::to_string(k) + " = x + " + std::to_string(k * 7 + 0.5) + "\n";
        }
        out += "  local sum = 0\n";
        for (int k = 0; k < 300; ++k) {
            // The factors run from 1000.25 to 1299.25: 300 different constants, none equal to the
            // ".5" values above.
            out += "  sum = sum + l" + std::to_string(Pick(locals)) + " * " + std::to_string(1000 + k) + ".25\n";
        }
        out += "  local t = {";
        for (int k = 0; k < 120; ++k) out += "'c" + std::to_string(k) + "', ";
        // The trailing comma adds no item, so the call emits the sum, 120 and 'c76', which is item
        // 77 counting from 1.
        out += "}\n  return sum, #t, t[77]\nend\nemit(long(3))\n";
    }
};

}  // namespace LuaChunkTest
