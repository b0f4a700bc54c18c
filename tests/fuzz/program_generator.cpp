#include "program_generator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>
#include <set>

namespace {

// The fuzzer's bytes, read one choice at a time; once they run out every
// choice is the first (the simplest), so programs stay finite.
class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint32_t Pick(uint32_t count)
    {
        if (count <= 1 || at_ >= size_) return 0;
        return data_[at_++] % count;
    }
    bool Chance(uint32_t inEight) { return Pick(8) < inEight; }
    bool Empty() const { return at_ >= size_; }

    // The bytes not read yet past the first of `parts` equal parts of them,
    // taken away from these.
    Bytes Split(size_t parts)
    {
        const size_t left = size_ - std::min(size_, at_);
        const size_t kept = at_ + left / parts;
        Bytes rest(data_ + kept, size_ - kept);
        size_ = kept;
        return rest;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// ---------------------------------------------------------------------------
// Programs

enum class E {
    Num,        // number: `num`; `form` picks how it is pushed
    Str,        // string `text`
    Undef,      // undefined
    Int64,      // int64 `num`
    Bool,       // bool `num`; `form` 1 pushes the bool constant itself
    Array,      // array literal of kids
    Struct,     // struct literal: names in `names`, values in kids
    Method,     // method(undefined, script `id`)
    Var,        // variable `name` of `target`
    Elem,       // element kids[0] of the array in variable `name` of `target`
    Member,     // member `name` of the struct kids[0]
    Bin,        // kids[0] `op` kids[1], the operands in the typed form `form` (Emitter::Push)
    Cmp,        // kids[0] compared by `op` with kids[1], as a bool value
    Neg,
    Not,
    Call,       // script `id` with kids as arguments
    Builtin,    // built-in `text` with kids as arguments
    CallMethod, // the method kids[0] called with kids[1..] as arguments
    MemberCall, // the method member `name` of the struct kids[0], with kids[1..]
    Logic,      // kids[0] and (0), or (1), xor (2) kids[1] as bools by `op`, or not (3) kids[0]
    Elem2,      // element kids[1] of element kids[0] of the array of arrays in variable `name` of `target`
    Keyed,      // kids[1] indexed by the key kids[0] (an array's element or a struct's member)
    Deleted,    // the delete of local `name`: whether it held undefined
};

// Owners of variables. Object is object 1 (the things), Instance the
// instance `id`, Arg argument `id` of the running call, Static the static
// variables of the running code, Score the built-in global score.
enum class T { Local, Self, Other, Global, Object, Instance, Arg, Static, Score };

// Other names of an owner: a variable of self or a local read through the
// built-in instance type (-6), or through the one that looks in the locals
// before self (-8); score read through push.b.
enum Alias { kPlain, kBuiltin, kLocalsFirst };

// How a variable's owner is named: in the instruction, as an instance type
// popped from the stack, or as a value on the stack (stacktop).
enum Form { kInWord, kPopped, kValue };

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct Expr {
    E kind;
    double num = 0;
    std::string text;
    int op = 0;
    int form = 0;
    T target = T::Local;
    int alias = kPlain;
    bool swapped = false;  // the right operand is pushed first and the two swapped by pop's swap form
    std::string name;
    int id = 0;
    std::vector<std::string> names;
    std::vector<ExprPtr> kids;
};

enum class S {
    Assign,   // `target`.`name` (element kids[1] when `elem`) = kids[0], or `op`= kids[0]; unset when `unset`
    Member,   // member `name` of the struct kids[1] = kids[0], or `op`= kids[0]
    Print,    // show kids[0]
    Eval,     // kids[0], dropped
    If,       // if kids[0] then body else other; `form` 1 branches on the comparison kids[0] itself
    Loop,     // `count` times body, counter `name` stepped by `step`, its limit in a local when `limitLocal`
    Break,
    Continue,
    With,     // with (`id` / the struct kids[0]) body
    Try,      // try body catch (local ex) other finally last
    Throw,    // throw kids[0]
    Return,   // return kids[0] (exit when there is none)
    Assign2,  // element kids[2] of element kids[1] of the array in `target`.`name` = kids[0], or `op`= kids[0]
    Statics,  // the static variables `names` first set to kids, once per code
    Delete,   // delete member `name` of the struct kids[0]
    Owner,    // the array owner token set to `count`
    Keyed,    // element or member kids[1] of kids[2] (a keyed target) = kids[0], or `op`= kids[0]
};

struct Stmt;
using StmtPtr = std::unique_ptr<Stmt>;
using Block = std::vector<StmtPtr>;

struct Stmt {
    S kind;
    T target = T::Local;
    int alias = kPlain;
    std::string name;
    int form = 0;
    int id = 0;
    bool elem = false;
    bool intStore = false;  // the value is an int32 item stored with pop.v.i
    bool unset = false;     // the variable is left unset (pop.v.u)
    int op = -1;            // an element or member updated in place by this operation
    int count = 0;
    int step = 0;             // a loop's counter: 0 up by an int32 1, 1 up by a double 1, 2 down, 3 doubled, 4 halved
    bool limitLocal = false;  // a loop's limit is kept in a local
    bool hasCatch = false, hasFinally = false;
    std::vector<std::string> names;
    std::vector<ExprPtr> kids;
    Block body, other, last;
};

struct Script {
    std::string name;
    int arguments = 0;
    bool usesLocals = true;
    Block body;
};

// Names: locals, variables of instances and globals, struct members. None is a built-in variable.
const char* const kLocals[] = {"la", "lb", "lc", "ld"};
// Instance variables; x is a built-in of instances, which holds numbers only.
const char* const kVars[] = {"hp", "mp", "tag", "x"};
const char* const kMembers[] = {"m1", "m2", "m3"};
const char* const kGlobals[] = {"ga", "gb"};
const char* const kStatics[] = {"sa", "sb"};
const char* const kStrings[] = {"", "a", "bc", "12", "x y"};
const double kNumbers[] = {0, 1, 2, 3, 7, -1, 0.5, 2.5, 100};
// Numbers an index converts to -2147483648 from, and one far outside.
const double kOutside[] = {NAN, 4294967297.0, 2147483648.0, -2147483648.0, 1e300};
const char* const kBuiltins[] = {"string",    "typeof",    "is_undefined", "array_length", "is_struct",
                                 "floor",     "is_real",   "is_string",    "is_array",     "is_numeric"};

class Generator {
public:
    explicit Generator(Bytes bytes) : b_(bytes) {}

    std::vector<Script> scripts;
    Block create;
    bool copyOnWrite = false;

    // The scripts' forms first, then the create event, then the scripts'
    // bodies from the last third of the bytes, so that the event and the
    // scripts it calls have their shares of them.
    void Make()
    {
        tame_ = b_.Chance(4);
        copyOnWrite = !tame_ && b_.Chance(2);
        const int count = int(b_.Pick(4));
        for (int i = 0; i < count; ++i) {
            Script s;
            s.name = "s" + std::to_string(i);
            s.arguments = int(b_.Pick(3));
            s.usesLocals = !b_.Chance(2);
            scripts.push_back(std::move(s));
        }
        Bytes bodies = b_.Split(3);
        scriptIndex_ = count;
        arguments_ = 0;
        usesLocals_ = true;
        inScript_ = false;
        create = Prologue(true);
        for (StmtPtr& st : MakeBlock(0, 8)) create.push_back(std::move(st));
        // The event ends showing what each script gives, mostly.
        for (int i = 0; i < count; ++i) {
            if (!b_.Chance(6)) continue;
            auto shown = NewStmt(S::Print);
            shown->kids.push_back(ScriptCall(0, i));
            create.push_back(std::move(shown));
        }
        b_ = bodies;
        for (int i = 0; i < count; ++i) {
            Script& s = scripts[size_t(i)];
            scriptIndex_ = i;
            arguments_ = s.arguments;
            usesLocals_ = s.usesLocals;
            inScript_ = true;
            s.body = Prologue(false);
            for (StmtPtr& st : MakeBlock(0, 4)) s.body.push_back(std::move(st));
            if (b_.Chance(5)) {
                auto r = NewStmt(S::Return);
                if (b_.Chance(6)) r->kids.push_back(Returned());
                s.body.push_back(std::move(r));
            }
        }
    }

private:
    Bytes b_;
    int scriptIndex_ = 0;  // scripts callable: those below it
    int arguments_ = 0;
    bool usesLocals_ = true;
    bool inScript_ = false;
    bool tame_ = false;       // every value a number, every step one the generator works out
    bool breakable_ = false;  // break and continue have a loop or with-block to leave, with no try between
    int withs_ = 0;           // with-blocks open
    int tries_ = 0;           // try statements open
    int counters_ = 0;

    static StmtPtr NewStmt(S kind)
    {
        auto s = std::make_unique<Stmt>();
        s->kind = kind;
        return s;
    }
    static ExprPtr NewExpr(E kind)
    {
        auto e = std::make_unique<Expr>();
        e->kind = kind;
        return e;
    }

    ExprPtr Number(bool whole = false)
    {
        auto e = NewExpr(E::Num);
        e->num = kNumbers[b_.Pick(whole ? 6 : 9)];
        e->form = int(b_.Pick(6));
        return e;
    }

    // An owner for a variable read or written, with the name it goes by.
    void PickOwner(T& target, std::string& name, int& id, int& form, int& alias, bool write)
    {
        const uint32_t which = b_.Pick(usesLocals_ ? 9 : 8);
        form = kInWord;
        alias = kPlain;
        switch (which) {
        case 0: target = T::Self; break;
        case 1: target = T::Other; break;
        case 2: target = T::Global; break;
        case 3: target = T::Object; id = 1; break;
        case 4: target = T::Instance; id = 100001 + int(b_.Pick(3)); break;
        case 5:
            if (write && arguments_ > 0 && b_.Chance(4)) {
                // A store into an argument of the running call (argument scope).
                target = T::Arg;
                id = int(b_.Pick(uint32_t(arguments_)));
                form = 1;
                name = "argument" + std::to_string(id);
                return;
            }
            if (!write && (arguments_ > 0 || b_.Chance(1))) {
                target = T::Arg;
                id = int(b_.Pick(uint32_t(arguments_ + 1)));
                form = int(b_.Pick(2));
                name = "argument" + std::to_string(id);
                return;
            }
            target = T::Self;
            break;
        case 6: target = T::Static; name = kStatics[b_.Pick(2)]; return;
        case 7:
            target = T::Score;
            name = "score";
            alias = write ? kPlain : int(b_.Pick(2));
            return;
        default: target = T::Local; break;
        }
        if (target == T::Object || target == T::Instance) form = int(b_.Pick(3));
        if (target == T::Local) name = kLocals[b_.Pick(4)];
        else if (target == T::Global) name = kGlobals[b_.Pick(2)];
        else name = kVars[b_.Pick(4)];
        if (target == T::Self) alias = int(b_.Pick(3));
        if (target == T::Local && !write && b_.Chance(1)) alias = kLocalsFirst;
    }

    // An index: mostly a whole number, at times a number outside the
    // 32-bit range or NaN, as it is or worked out by the code, else any
    // expression.
    ExprPtr Index()
    {
        if (b_.Chance(5)) return Number(true);
        if (b_.Chance(2)) {
            auto e = NewExpr(E::Num);
            e->num = kOutside[b_.Pick(5)];
            e->form = int(b_.Pick(6));
            if (b_.Chance(5)) return e;
            // The number times a whole one, or plus it, in one of the typed forms.
            auto sum = NewExpr(E::Bin);
            sum->op = b_.Chance(4) ? 0 : 2;
            sum->form = b_.Chance(4) ? 3 : 0;
            sum->kids.push_back(std::move(e));
            sum->kids.push_back(Number(true));
            return sum;
        }
        return AnyIndex(2);
    }

    // Any expression as an index. A struct, an array or a method converts
    // to an index from its address, which differs from one run to the next
    // (and with it whether the index is below 0): an expression that may
    // give one is added to 0 first, which stops both loops at the same
    // error.
    ExprPtr AnyIndex(int depth)
    {
        ExprPtr e = MakeExpr(depth);
        switch (e->kind) {
        case E::Num:
        case E::Str:
        case E::Undef:
        case E::Int64:
        case E::Bool:
        case E::Bin:
        case E::Cmp:
        case E::Logic:
        case E::Deleted:
            return e;
        default: {
            auto sum = NewExpr(E::Bin);
            sum->kids.push_back(std::move(e));
            sum->kids.push_back(Number(true));
            return sum;
        }
        }
    }

    // An element of the local array of structs, where there are locals.
    ExprPtr StructElement(ExprPtr index)
    {
        auto e = NewExpr(E::Elem);
        e->target = T::Local;
        e->name = "tq";
        e->form = int(b_.Pick(3));
        e->kids.push_back(std::move(index));
        return e;
    }

    // A variable that may hold an array: a local, a global or a variable of
    // self (not x, which holds numbers only).
    void ArrayOwner(T& target, std::string& name)
    {
        T picked;
        int id = 0, form = 0, alias = 0;
        PickOwner(picked, name, id, form, alias, false);
        target = picked == T::Local || picked == T::Global ? picked : T::Self;
        if (target == T::Local) name = kLocals[b_.Pick(4)];
        if (target == T::Global) name = kGlobals[b_.Pick(2)];
        if (target == T::Self) name = kVars[b_.Pick(3)];
    }

    // Mostly the local array of arrays, where there are locals.
    void ArraysOwner(T& target, std::string& name)
    {
        if (usesLocals_ && b_.Chance(5)) {
            target = T::Local;
            name = "tg";
            return;
        }
        ArrayOwner(target, name);
    }

    // Mostly the local struct, where there are locals.
    ExprPtr StructValue()
    {
        if (!usesLocals_ || !b_.Chance(5)) return MakeExpr(1);
        auto e = NewExpr(E::Var);
        e->target = T::Local;
        e->name = "ts";
        return e;
    }

    // A first value for a variable: mostly a number, else a string, an
    // array of three numbers or a struct with every member.
    ExprPtr FirstValue()
    {
        const uint32_t k = b_.Pick(tame_ ? 9 : 16);
        if (k < 9) {
            auto e = NewExpr(E::Num);
            e->num = kNumbers[k];
            return e;
        }
        if (k < 11) {
            auto e = NewExpr(E::Str);
            e->text = kStrings[k - 8];
            return e;
        }
        auto e = NewExpr(k < 14 ? E::Array : E::Struct);
        for (int i = 0; i < 3; ++i) {
            if (e->kind == E::Struct) e->names.push_back(kMembers[i]);
            auto n = NewExpr(E::Num);
            n->num = kNumbers[(k + uint32_t(i)) % 6];
            e->kids.push_back(std::move(n));
        }
        return e;
    }

    StmtPtr Store(T target, const std::string& name, int id)
    {
        auto s = NewStmt(S::Assign);
        s->target = target;
        s->name = name;
        s->id = id;
        s->kids.push_back(name == "x" ? Number() : FirstValue());
        return s;
    }

    // The first stores of a code: its locals, and in the create event the
    // variables of the tester, of both things and the globals, so that
    // most reads find a value.
    Block Prologue(bool create)
    {
        Block block;
        if (usesLocals_) {
            for (const char* name : kLocals) block.push_back(Store(T::Local, name, 0));
            // An array and a struct of numbers, which tame programs read and write.
            for (const char* name : {"ta", "ts"}) {
                auto s = NewStmt(S::Assign);
                s->name = name;
                auto e = NewExpr(name[1] == 'a' ? E::Array : E::Struct);
                for (int i = 0; i < 3; ++i) {
                    if (e->kind == E::Struct) e->names.push_back(kMembers[i]);
                    e->kids.push_back(Number(true));
                }
                s->kids.push_back(std::move(e));
                block.push_back(std::move(s));
            }
            // An array of two structs of numbers.
            auto structs = NewStmt(S::Assign);
            structs->name = "tq";
            auto items = NewExpr(E::Array);
            // The second at times with its members in another order.
            const int turn = int(b_.Pick(3));
            for (int i = 0; i < 2; ++i) {
                auto e = NewExpr(E::Struct);
                for (int m = 0; m < 3; ++m) {
                    e->names.push_back(kMembers[(m + i * turn) % 3]);
                    e->kids.push_back(Number(true));
                }
                items->kids.push_back(std::move(e));
            }
            structs->kids.push_back(std::move(items));
            block.push_back(std::move(structs));
            // And an array of two arrays of two numbers.
            auto s = NewStmt(S::Assign);
            s->name = "tg";
            auto rows = NewExpr(E::Array);
            for (int i = 0; i < 2; ++i) {
                auto row = NewExpr(E::Array);
                for (int j = 0; j < 2; ++j) row->kids.push_back(Number(true));
                rows->kids.push_back(std::move(row));
            }
            s->kids.push_back(std::move(rows));
            block.push_back(std::move(s));
        }
        // The code's static variables, set on its first run.
        if (tame_ || b_.Chance(4)) {
            auto s = NewStmt(S::Statics);
            for (const char* name : kStatics) {
                s->names.push_back(name);
                s->kids.push_back(tame_ ? Number() : FirstValue());
            }
            block.push_back(std::move(s));
        }
        if (!create) return block;
        for (const char* name : kVars) {
            block.push_back(Store(T::Self, name, 0));
            block.push_back(Store(T::Object, name, 1));
        }
        for (const char* name : kGlobals) block.push_back(Store(T::Global, name, 0));
        // The score is the game's, kept from one program to the next.
        auto score = NewStmt(S::Assign);
        score->target = T::Score;
        score->name = "score";
        score->intStore = true;
        score->kids.push_back(NewExpr(E::Num));
        block.push_back(std::move(score));
        return block;
    }

    // The local struct of numbers or one of the local array of structs.
    ExprPtr TameStruct()
    {
        if (b_.Chance(4)) {
            auto index = NewExpr(E::Num);
            index->num = b_.Pick(2);
            return StructElement(std::move(index));
        }
        auto holder = NewExpr(E::Var);
        holder->target = T::Local;
        holder->name = "ts";
        return holder;
    }

    // A local array, of numbers, of structs or of arrays, or any value.
    ExprPtr ArrayValue()
    {
        if (!usesLocals_ || !b_.Chance(5)) return MakeExpr(1);
        static const char* const kArrays[] = {"ta", "tq", "tg"};
        auto e = NewExpr(E::Var);
        e->target = T::Local;
        e->name = kArrays[b_.Pick(3)];
        return e;
    }

    // A read of a local, or of an argument of the running call.
    ExprPtr Operand()
    {
        auto e = NewExpr(E::Var);
        if (arguments_ > 0 && b_.Chance(3)) {
            e->target = T::Arg;
            e->id = int(b_.Pick(uint32_t(arguments_)));
            e->form = 1;
            e->name = "argument" + std::to_string(e->id);
            return e;
        }
        e->target = T::Local;
        e->name = kLocals[b_.Pick(4)];
        return e;
    }

    // Arithmetic (add, sub, mul, div) of two values, pushed in order.
    ExprPtr Arith(ExprPtr l, ExprPtr r)
    {
        auto e = NewExpr(E::Bin);
        e->op = int(b_.Pick(4));
        e->kids.push_back(std::move(l));
        e->kids.push_back(std::move(r));
        return e;
    }

    // A read of a local.
    static ExprPtr LocalRead(const std::string& name)
    {
        auto e = NewExpr(E::Var);
        e->target = T::Local;
        e->name = name;
        return e;
    }

    // A value with a constant (add, sub, mul, div), the constant pushed as
    // an int32 or a double and taken by the operation's typed form.
    ExprPtr WithConstant(ExprPtr l)
    {
        auto e = NewExpr(E::Bin);
        e->op = int(b_.Pick(4));
        e->form = b_.Chance(4) ? 1 : 3;
        e->kids.push_back(std::move(l));
        e->kids.push_back(Number(e->form == 1));
        return e;
    }

    // Runs of reads and operations the fast loop takes together: two
    // locals or arguments and their operation, a value then such a pair
    // and two operations, three values and two operations in a row, a
    // local or argument with a constant, a value then such a run and the
    // operation of the two.
    ExprPtr Fused(int depth)
    {
        const uint32_t shape = b_.Pick(5);
        if (shape == 0) return Arith(Operand(), Operand());
        if (shape == 3) return WithConstant(Operand());
        ExprPtr first = b_.Chance(4) ? Operand() : tame_ ? TameExpr(depth + 1) : MakeExpr(depth + 1);
        if (shape == 1) return Arith(std::move(first), Arith(Operand(), Operand()));
        if (shape == 4) return Arith(std::move(first), WithConstant(Operand()));
        return Arith(std::move(first), Arith(Number(), b_.Chance(4) ? Operand() : Number()));
    }

    // A loop's form: its counter stepped one of the ways compiled loops
    // step, its limit at times kept in a local. Counters that index take
    // the values 0 to count - 1 (`indexing`).
    void Counting(Stmt& s, bool indexing)
    {
        s.name = "i" + std::to_string(counters_++);
        s.step = int(b_.Pick(indexing ? 2 : 5));
        s.limitLocal = b_.Chance(3);
    }

    // A loop over the local array of numbers (in wild programs at times
    // the one of structs) that reads and writes its elements at the
    // counter with the local instance type pushed: an element into a
    // local, a local or an element into an element, an element shown.
    StmtPtr ElementLoop()
    {
        auto s = NewStmt(S::Loop);
        Counting(*s, true);
        const std::string array = !tame_ && b_.Chance(2) ? "tq" : "ta";
        s->count = array == "tq" ? 2 : 2 + int(b_.Pick(2));
        auto element = [&] {
            auto e = NewExpr(E::Elem);
            e->target = T::Local;
            e->name = array;
            e->form = 1;
            e->kids.push_back(LocalRead(s->name));
            return e;
        };
        for (uint32_t n = 1 + b_.Pick(3); n > 0; --n) {
            const uint32_t k = b_.Pick(4);
            if (k == 3) {
                auto shown = NewStmt(S::Print);
                shown->kids.push_back(element());
                s->body.push_back(std::move(shown));
                continue;
            }
            auto st = NewStmt(S::Assign);
            st->target = T::Local;
            if (k == 0) {
                st->name = kLocals[b_.Pick(4)];
                st->kids.push_back(element());
            } else {
                st->name = array;
                st->elem = true;
                st->form = 1;
                st->kids.push_back(k == 1 ? LocalRead(kLocals[b_.Pick(4)]) : element());
                st->kids.push_back(LocalRead(s->name));
            }
            s->body.push_back(std::move(st));
        }
        return s;
    }

    // A loop that shows a member of each struct of the local array of
    // structs, read at one site.
    StmtPtr MemberLoop()
    {
        auto s = NewStmt(S::Loop);
        Counting(*s, true);
        s->count = 2;
        auto member = NewExpr(E::Member);
        member->name = kMembers[b_.Pick(3)];
        member->kids.push_back(StructElement(LocalRead(s->name)));
        auto shown = NewStmt(S::Print);
        shown->kids.push_back(std::move(member));
        s->body.push_back(std::move(shown));
        return s;
    }

    // The local struct made anew from a literal of locals, its members in
    // some order (all three in tame programs).
    StmtPtr LiteralStore()
    {
        auto s = NewStmt(S::Assign);
        s->target = T::Local;
        s->name = "ts";
        auto e = NewExpr(E::Struct);
        const int turn = int(b_.Pick(3));
        const int members = tame_ ? 3 : 1 + int(b_.Pick(3));
        for (int m = 0; m < members; ++m) {
            e->names.push_back(kMembers[(m + turn) % 3]);
            e->kids.push_back(LocalRead(kLocals[b_.Pick(4)]));
        }
        s->kids.push_back(std::move(e));
        return s;
    }

    // A local (at times one no code sets elsewhere, printed after) given a
    // fused run, which may read the local first, with another local or a
    // constant.
    StmtPtr FusedStore(int depth)
    {
        if (b_.Chance(1)) return LiteralStore();
        auto s = NewStmt(S::Assign);
        s->target = T::Local;
        const bool fresh = b_.Chance(2);
        s->name = fresh ? "le" : kLocals[b_.Pick(4)];
        ExprPtr value = Fused(depth);
        if (!fresh && b_.Chance(3)) value = Arith(LocalRead(s->name), Operand());
        else if (!fresh && b_.Chance(3)) value = WithConstant(LocalRead(s->name));
        s->kids.push_back(std::move(value));
        if (!fresh) return s;
        auto shown = NewStmt(S::Print);
        shown->kids.push_back(NewExpr(E::Var));
        shown->kids[0]->target = T::Local;
        shown->kids[0]->name = "le";
        auto both = NewStmt(S::If);
        both->kids.push_back(Number());
        both->kids[0]->num = 1;
        both->body.push_back(std::move(s));
        both->body.push_back(std::move(shown));
        return both;
    }

    // A comparison an if branches on itself: a local or argument with a
    // constant, or with another local or argument.
    ExprPtr Test()
    {
        auto e = NewExpr(E::Cmp);
        e->op = 1 + int(b_.Pick(6));
        const uint32_t right = b_.Pick(3);
        e->form = right == 0 ? 0 : right == 1 ? 1 : 3;
        e->kids.push_back(Operand());
        e->kids.push_back(right == 0 ? Operand() : Number(right == 1));
        return e;
    }

    // Two references (structs, arrays, methods) are ordered by their
    // addresses, which differ from one run to the next; a reference and a
    // number or a text are not. An if whose test orders two locals or
    // arguments comes after a store of a number or a text into the right
    // one, both in an if that always runs.
    StmtPtr WithPlainRight(StmtPtr test)
    {
        const Expr& compare = *test->kids[0];
        const Expr& right = *compare.kids[1];
        const bool orders = compare.op != 3 && compare.op != 4;
        if (!orders || compare.form != 0) return test;
        auto store = NewStmt(S::Assign);
        store->target = right.target;
        store->name = right.name;
        store->id = right.id;
        if (b_.Chance(5)) {
            store->kids.push_back(Number());
        } else {
            store->kids.push_back(NewExpr(E::Str));
            store->kids[0]->text = kStrings[b_.Pick(5)];
        }
        auto both = NewStmt(S::If);
        both->kids.push_back(Number());
        both->kids[0]->num = 1;
        both->body.push_back(std::move(store));
        both->body.push_back(std::move(test));
        return both;
    }

    // A variable of self (in wild programs at times of other) given its
    // own value or another's with a constant or with a variable, as
    // compiled code updates an instance's variables (x = x + 1); built-in
    // x too, with a constant or with itself.
    StmtPtr InstanceUpdate()
    {
        auto s = NewStmt(S::Assign);
        s->target = b_.Chance(2) ? T::Other : T::Self;
        s->name = kVars[b_.Pick(4)];
        auto read = [](T target, const std::string& name) {
            auto e = NewExpr(E::Var);
            e->target = target;
            e->name = name;
            return e;
        };
        const std::string from = b_.Chance(5) ? s->name : kVars[b_.Pick(4)];
        if (b_.Chance(4)) {
            s->kids.push_back(WithConstant(read(s->target, from)));
            return s;
        }
        // The second operand: x itself, a variable of self, or a local or argument.
        ExprPtr second = from == "x" && b_.Chance(4)      ? read(s->target, "x")
                         : !usesLocals_ || b_.Chance(4) ? read(T::Self, kVars[b_.Pick(3)])
                                                        : Operand();
        s->kids.push_back(Arith(read(s->target, from), std::move(second)));
        return s;
    }

    // A script's returned value: at times an argument or a variable of self as it is.
    ExprPtr Returned()
    {
        if (b_.Chance(5)) return MakeExpr(0);
        if (arguments_ > 0 && b_.Chance(5)) {
            auto e = NewExpr(E::Var);
            e->target = T::Arg;
            e->id = int(b_.Pick(uint32_t(arguments_)));
            e->form = 1;
            e->name = "argument" + std::to_string(e->id);
            return e;
        }
        auto e = NewExpr(E::Var);
        e->target = T::Self;
        e->name = kVars[b_.Pick(3)];
        return e;
    }

    // A call of script `id`, else of one before this one, given as many
    // arguments as it declares in tame programs, up to two otherwise.
    ExprPtr ScriptCall(int depth, int id = -1)
    {
        auto e = NewExpr(E::Call);
        e->id = id >= 0 ? id : int(b_.Pick(uint32_t(scriptIndex_)));
        CallArguments(*e, tame_ ? uint32_t(scripts[size_t(e->id)].arguments) : b_.Pick(3), depth);
        return e;
    }

    // A script call's arguments; in a script with arguments the first (the
    // one pushed last, just before the call) is at times an argument with a constant.
    void CallArguments(Expr& e, uint32_t count, int depth)
    {
        for (uint32_t n = count; n > 0; --n) e.kids.push_back(MakeExpr(depth + 1));
        if (arguments_ > 0 && count > 0 && b_.Chance(3)) {
            auto arg = NewExpr(E::Var);
            arg->target = T::Arg;
            arg->id = int(b_.Pick(uint32_t(arguments_)));
            arg->form = 1;
            arg->name = "argument" + std::to_string(arg->id);
            e.kids[0] = WithConstant(std::move(arg));
        }
    }

    // A numeric expression of a tame program: it raises no error and the
    // generator works out its value.
    ExprPtr TameExpr(int depth)
    {
        const uint32_t k = b_.Pick(depth >= 2 ? 4 : 11);
        ExprPtr e;
        switch (k) {
        case 0: return Number();
        case 10: return usesLocals_ ? Fused(depth) : Number();
        case 1: case 2: case 3: {
            e = NewExpr(E::Var);
            PickOwner(e->target, e->name, e->id, e->form, e->alias, false);
            if (e->target == T::Other) e->target = T::Self;
            if (e->target == T::Arg && e->id >= arguments_) return Number();
            return e;
        }
        case 4:
            if (!usesLocals_) return Number();
            if (b_.Chance(2)) {
                e = NewExpr(E::Elem2);
                e->name = "tg";
                for (int i = 0; i < 2; ++i) {
                    e->kids.push_back(NewExpr(E::Num));
                    e->kids.back()->num = b_.Pick(2);
                }
                return e;
            }
            e = NewExpr(E::Elem);
            e->target = T::Local;
            e->name = "ta";
            e->form = int(b_.Pick(3));
            e->kids.push_back(NewExpr(E::Num));
            e->kids[0]->num = b_.Pick(3);
            return e;
        case 5: {
            if (!usesLocals_) return Number();
            e = NewExpr(E::Member);
            e->name = kMembers[b_.Pick(3)];
            e->kids.push_back(TameStruct());
            return e;
        }
        case 6: case 7: {
            // add, sub, mul, at times rem or mod; two values, a value and
            // an int32, two doubles, a value and a double, a double and a value.
            static const int kForms[] = {0, 1, 5, 3, 6};
            e = NewExpr(E::Bin);
            e->op = b_.Chance(6) ? int(b_.Pick(3)) : 4 + int(b_.Pick(2));
            e->form = kForms[b_.Pick(5)];
            e->kids.push_back(e->form == 5 || e->form == 6 ? Number() : TameExpr(depth + 1));
            e->kids.push_back(e->form == 0 || e->form == 6 ? TameExpr(depth + 1) : Number(e->form == 1));
            return e;
        }
        case 8:
            e = NewExpr(E::Cmp);
            e->op = 1 + int(b_.Pick(6));
            e->kids.push_back(TameExpr(depth + 1));
            e->kids.push_back(TameExpr(depth + 1));
            return e;
        default:
            if (scriptIndex_ == 0) return Number();
            return ScriptCall(depth);
        }
    }

    // The operands of an operation in one of its typed forms (Emitter::Push):
    // 0 two values, 1 a value and an int32, 2 an int32 and a value, 3 a
    // value and a double, 4 two int32 items, 5 two doubles, 6 a double and a value.
    void Operands(Expr& e, int depth)
    {
        e.form = int(b_.Pick(7));
        e.swapped = e.form == 0 && b_.Chance(2);
        if (e.form == 0 || e.form == 1 || e.form == 3) e.kids.push_back(MakeExpr(depth + 1));
        else e.kids.push_back(Number(e.form != 5 && e.form != 6));
        if (e.form == 0 || e.form == 2 || e.form == 6) e.kids.push_back(MakeExpr(depth + 1));
        else e.kids.push_back(Number(e.form != 3 && e.form != 5));
    }

    // A text joined from two, at least one made at run time: string() of a
    // value, joined with a constant text, another such string() or a local
    // (which may hold a text made so), either way round.
    ExprPtr Join(int depth)
    {
        auto made = NewExpr(E::Builtin);
        made->text = "string";
        made->kids.push_back(MakeExpr(depth + 1));
        ExprPtr other;
        const uint32_t k = b_.Pick(3);
        if (k == 0) {
            other = NewExpr(E::Str);
            other->text = kStrings[b_.Pick(5)];
        } else if (k == 1 && usesLocals_) {
            other = LocalRead(kLocals[b_.Pick(4)]);
        } else {
            other = NewExpr(E::Builtin);
            other->text = "string";
            other->kids.push_back(MakeExpr(depth + 1));
        }
        if (b_.Chance(4)) std::swap(made, other);
        auto e = NewExpr(E::Bin);
        e->swapped = b_.Chance(2);
        e->kids.push_back(std::move(made));
        e->kids.push_back(std::move(other));
        return e;
    }

    ExprPtr MakeExpr(int depth)
    {
        if (tame_) return TameExpr(depth);
        const uint32_t leaf = 8, all = depth >= 2 ? leaf : 26;
        const uint32_t k = b_.Pick(all);
        ExprPtr e;
        switch (k) {
        case 0: case 1: return Number();
        case 2:
            e = NewExpr(E::Str);
            e->text = kStrings[b_.Pick(5)];
            e->form = int(b_.Pick(2));
            return e;
        case 3: {
            const uint32_t v = b_.Pick(4);
            e = NewExpr(v == 0 ? E::Undef : v == 1 ? E::Int64 : v == 2 ? E::Bool : E::Num);
            e->num = kNumbers[b_.Pick(6)];
            if (v == 2) {
                e->num = b_.Pick(2);
                e->form = int(b_.Pick(2));
            }
            return e;
        }
        case 4: case 5: case 6: case 7:
            e = NewExpr(E::Var);
            PickOwner(e->target, e->name, e->id, e->form, e->alias, false);
            return e;
        case 8:
            e = NewExpr(E::Array);
            for (uint32_t n = b_.Pick(4); n > 0; --n) e->kids.push_back(MakeExpr(depth + 1));
            return e;
        case 9:
            e = NewExpr(E::Struct);
            for (uint32_t n = b_.Pick(3); n > 0; --n) {
                const std::string m = kMembers[b_.Pick(3)];
                bool seen = false;
                for (const std::string& had : e->names) seen = seen || had == m;
                if (seen) continue;
                e->names.push_back(m);
                e->kids.push_back(MakeExpr(depth + 1));
            }
            return e;
        case 10: {
            e = NewExpr(E::Elem);
            ArrayOwner(e->target, e->name);
            e->form = int(b_.Pick(3));
            e->kids.push_back(Index());
            return e;
        }
        case 11:
            e = NewExpr(E::Member);
            e->name = kMembers[b_.Pick(3)];
            e->kids.push_back(usesLocals_ && b_.Chance(3) ? StructElement(Index()) : MakeExpr(depth + 1));
            return e;
        case 12: case 13:
            e = NewExpr(E::Bin);
            e->op = int(b_.Pick(b_.Chance(6) ? 4 : 11));
            Operands(*e, depth);
            return e;
        case 14:
            e = NewExpr(E::Cmp);
            e->op = 1 + int(b_.Pick(6));
            Operands(*e, depth);
            if (e->op != 3 && e->op != 4 && e->form == 0) {
                // Two structs or methods are ordered by their addresses, which
                // differ from one run to the next: an order has a plain right side.
                auto plain = NewExpr(E::Str);
                plain->text = kStrings[b_.Pick(5)];
                e->kids[1] = b_.Chance(4) ? Number() : std::move(plain);
            }
            return e;
        case 15:
            e = NewExpr(b_.Chance(4) ? E::Neg : E::Not);
            e->kids.push_back(MakeExpr(depth + 1));
            return e;
        case 16:
            if (scriptIndex_ == 0) return Number();
            return ScriptCall(depth);
        case 17:
            e = NewExpr(E::Builtin);
            e->text = kBuiltins[b_.Pick(std::size(kBuiltins))];
            e->kids.push_back(MakeExpr(depth + 1));
            return e;
        case 18:
            e = NewExpr(E::Logic);
            e->op = int(b_.Pick(4));
            e->kids.push_back(MakeExpr(depth + 1));
            if (e->op != 3) e->kids.push_back(MakeExpr(depth + 1));
            return e;
        case 19:
            e = NewExpr(E::Elem2);
            ArraysOwner(e->target, e->name);
            e->kids.push_back(Index());
            e->kids.push_back(Index());
            return e;
        case 20:
            // An array's element by a number, or a struct's member by its name.
            e = NewExpr(E::Keyed);
            if (b_.Chance(4)) {
                e->kids.push_back(Index());
            } else {
                auto key = NewExpr(E::Str);
                key->text = kMembers[b_.Pick(3)];
                e->kids.push_back(std::move(key));
            }
            e->kids.push_back(e->kids[0]->kind == E::Str ? StructValue() : ArrayValue());
            return e;
        case 23:
            if (!usesLocals_) return Number();
            return Fused(depth);
        case 24: case 25: return Join(depth);
        case 21:
            e = NewExpr(E::Deleted);
            e->name = kLocals[b_.Pick(4)];
            return e;
        default: {
            if (scriptIndex_ == 0) return Number();
            auto method = NewExpr(E::Method);
            method->id = int(b_.Pick(uint32_t(scriptIndex_)));
            if (b_.Chance(4)) {
                e = NewExpr(E::CallMethod);
                e->kids.push_back(std::move(method));
            } else {
                // A struct { m : method, ... } whose member m is called.
                auto holder = NewExpr(E::Struct);
                holder->names.push_back("m1");
                holder->kids.push_back(std::move(method));
                e = NewExpr(E::MemberCall);
                e->name = "m1";
                e->kids.push_back(std::move(holder));
            }
            for (uint32_t n = b_.Pick(3); n > 0; --n) e->kids.push_back(MakeExpr(depth + 1));
            return e;
        }
        }
    }

    // A with-block over every instance (three, which its record lists) or
    // over object 1's two, whose code throws partway through, at times
    // only for the instances whose variable passes a test: a text made at
    // run time in wild programs, a number in tame ones. A try holds the
    // block, or the block's code is a try, which catches the throw for each
    // instance; without locals nothing catches it.
    StmtPtr CaughtInWith(int depth)
    {
        auto with = NewStmt(S::With);
        with->id = b_.Chance(6) ? -3 : 1;
        const bool tryInside = usesLocals_ && b_.Chance(4);
        const bool tryOutside = usesLocals_ && !tryInside;
        auto caught = NewStmt(S::Try);
        const uint32_t shape = b_.Pick(3);
        caught->hasCatch = shape != 1;
        caught->hasFinally = shape != 0;
        const bool savedBreakable = breakable_;
        if (tryOutside) {
            ++tries_;
            breakable_ = false;
        }
        ++withs_;
        breakable_ = true;
        if (tryInside) {
            ++tries_;
            breakable_ = false;
        }
        Block body = MakeBlock(depth + 1, 3);
        auto thrown = NewStmt(S::Throw);
        thrown->kids.push_back(tame_ ? Number() : Join(1));
        StmtPtr failing = std::move(thrown);
        if (b_.Chance(4)) {
            // Only where the variable of self passes: some instances go through.
            auto test = NewExpr(E::Cmp);
            test->op = 1 + int(b_.Pick(6));
            test->form = 3;
            auto read = NewExpr(E::Var);
            read->target = T::Self;
            read->name = kVars[b_.Pick(4)];
            test->kids.push_back(std::move(read));
            test->kids.push_back(Number());
            auto only = NewStmt(S::If);
            only->kids.push_back(std::move(test));
            only->body.push_back(std::move(failing));
            failing = std::move(only);
        }
        body.insert(body.begin() + b_.Pick(uint32_t(body.size() + 1)), std::move(failing));
        breakable_ = false;
        if (caught->hasCatch) caught->other = MakeBlock(depth + 1, 2);
        if (caught->hasFinally) caught->last = MakeBlock(depth + 1, 2);
        if (tryInside) {
            --tries_;
            caught->body = std::move(body);
            with->body.push_back(std::move(caught));
        } else {
            with->body = std::move(body);
        }
        --withs_;
        breakable_ = savedBreakable;
        if (!tryOutside) return with;
        --tries_;
        caught->body.push_back(std::move(with));
        return caught;
    }

    Block MakeBlock(int depth, uint32_t most)
    {
        Block block;
        for (uint32_t n = 1 + b_.Pick(most); n > 0 && !b_.Empty(); --n) block.push_back(MakeStmt(depth));
        if (block.empty()) block.push_back(MakeStmt(depth));
        return block;
    }

    StmtPtr MakeStmt(int depth)
    {
        const uint32_t k = b_.Pick(depth >= 3 ? 6 : 18);
        StmtPtr s;
        if (k < 2 && usesLocals_ && b_.Chance(1)) return FusedStore(depth);
        if ((k == 3 || k == 4) && usesLocals_ && b_.Chance(1)) return MemberLoop();
        if (k == 2 && b_.Chance(2)) return InstanceUpdate();
        if (k == 5 && usesLocals_ && b_.Chance(2)) return ElementLoop();
        if ((k == 9 || k == 10) && b_.Chance(2)) return CaughtInWith(depth);
        if (k == 5 && scriptIndex_ > 0 && b_.Chance(3)) {
            s = NewStmt(S::Print);
            s->kids.push_back(ScriptCall(0));
            return s;
        }
        if (tame_) {
            // Stores of numbers into numeric variables only, with-blocks over
            // instances only, thrown numbers only.
            if (k == 0 || k == 1) {
                s = NewStmt(S::Assign);
                int id = 0;
                PickOwner(s->target, s->name, id, s->form, s->alias, true);
                if (s->target == T::Other) s->target = T::Self;
                s->id = id;
                s->kids.push_back(TameExpr(0));
                if (s->target == T::Local && b_.Chance(1)) {
                    s->kind = S::Assign2;
                    s->name = "tg";
                    for (int i = 0; i < 2; ++i) {
                        s->kids.push_back(NewExpr(E::Num));
                        s->kids.back()->num = b_.Pick(2);
                    }
                    return s;
                }
                if (s->target == T::Local && b_.Chance(2)) {
                    s->name = "ta";
                    s->elem = true;
                    s->form = int(b_.Pick(2));
                    s->kids.push_back(NewExpr(E::Num));
                    s->kids[1]->num = b_.Pick(4);
                    if (b_.Chance(3)) {
                        s->op = int(b_.Pick(3));
                        s->kids[1]->num = b_.Pick(3);
                    }
                }
                return s;
            }
            if (k == 2) {
                if (!usesLocals_) return MakeStmt(depth);
                s = NewStmt(S::Member);
                s->name = kMembers[b_.Pick(3)];
                if (b_.Chance(3)) {
                    s->op = int(b_.Pick(3));
                    s->kids.push_back(TameExpr(0));
                } else if (b_.Chance(3)) {
                    // A member of the local struct given one of its members with a constant.
                    auto member = NewExpr(E::Member);
                    member->name = kMembers[b_.Pick(3)];
                    member->kids.push_back(LocalRead("ts"));
                    s->kids.push_back(WithConstant(std::move(member)));
                    s->kids.push_back(LocalRead("ts"));
                    return s;
                } else {
                    s->kids.push_back(TameExpr(0));
                }
                s->kids.push_back(TameStruct());
                return s;
            }
            if (k == 9) {
                s = NewStmt(S::With);
                const uint32_t t = b_.Pick(3);
                s->id = t == 0 ? 1 : t == 1 ? 100001 + int(b_.Pick(3)) : 2;
                ++withs_;
                const bool savedBreakable = breakable_;
                breakable_ = true;
                s->body = MakeBlock(depth + 1, 3);
                breakable_ = savedBreakable;
                --withs_;
                return s;
            }
        }
        switch (k) {
        case 0: case 1: {
            s = NewStmt(S::Assign);
            int id = 0;
            PickOwner(s->target, s->name, id, s->form, s->alias, true);
            s->id = id;
            if (b_.Chance(1)) {
                s->unset = true;
                return s;
            }
            s->kids.push_back(MakeExpr(0));
            if (s->target == T::Arg) return s;
            if (s->target == T::Static || s->target == T::Score) {
                if (b_.Chance(2)) {
                    s->intStore = true;
                    s->kids[0] = Number(true);
                }
                return s;
            }
            if ((s->target == T::Local || s->target == T::Self || s->target == T::Global) && b_.Chance(2)) {
                s->elem = true;
                s->form = int(b_.Pick(2));
                s->kids.push_back(Index());
                if (b_.Chance(3)) s->op = int(b_.Pick(4));
            } else if ((s->target == T::Local || s->target == T::Self || s->target == T::Other ||
                        s->target == T::Global) &&
                       b_.Chance(2)) {
                s->intStore = true;
                s->kids[0] = Number(true);
            }
            return s;
        }
        case 2:
            s = NewStmt(S::Member);
            s->name = kMembers[b_.Pick(3)];
            s->kids.push_back(MakeExpr(0));
            s->kids.push_back(usesLocals_ && b_.Chance(3) ? StructElement(Index()) : MakeExpr(1));
            if (b_.Chance(3)) s->op = int(b_.Pick(4));
            return s;
        case 3: case 4:
            s = NewStmt(S::Print);
            s->kids.push_back(MakeExpr(0));
            return s;
        case 5:
            if (breakable_ && b_.Chance(4)) return NewStmt(b_.Chance(4) ? S::Break : S::Continue);
            s = NewStmt(S::Eval);
            s->kids.push_back(MakeExpr(0));
            return s;
        case 6: case 7:
            s = NewStmt(S::If);
            if (usesLocals_ && b_.Chance(3)) {
                s->form = 1;
                s->kids.push_back(Test());
            } else {
                s->kids.push_back(MakeExpr(1));
            }
            s->body = MakeBlock(depth + 1, 3);
            if (b_.Chance(4)) s->other = MakeBlock(depth + 1, 3);
            if (s->form == 1 && !tame_) return WithPlainRight(std::move(s));
            return s;
        case 8: {
            if (!usesLocals_) return MakeStmt(depth);
            s = NewStmt(S::Loop);
            Counting(*s, false);
            s->count = int(b_.Pick(4));
            const bool savedBreakable = breakable_;
            breakable_ = true;
            s->body = MakeBlock(depth + 1, 3);
            breakable_ = savedBreakable;
            return s;
        }
        case 9: {
            s = NewStmt(S::With);
            const uint32_t t = b_.Pick(6);
            // object 1, an instance, the ghost object, every instance, a struct
            s->id = t == 0 ? 1 : t == 1 ? 100001 + int(b_.Pick(3)) : t == 2 ? 2 : t == 3 ? -3 : t == 4 ? 100002 : 0;
            if (t == 5) s->kids.push_back(MakeExpr(1));
            // break leaves the with-block, continue moves to its next instance
            ++withs_;
            const bool savedBreakable = breakable_;
            breakable_ = true;
            s->body = MakeBlock(depth + 1, 3);
            breakable_ = savedBreakable;
            --withs_;
            return s;
        }
        case 10: {
            if (!usesLocals_) return MakeStmt(depth);
            s = NewStmt(S::Try);
            const uint32_t shape = b_.Pick(3);
            s->hasCatch = shape != 1;
            s->hasFinally = shape != 0;
            const bool savedBreakable = breakable_;
            breakable_ = false;
            ++tries_;
            s->body = MakeBlock(depth + 1, 3);
            if (s->hasCatch) s->other = MakeBlock(depth + 1, 2);
            if (s->hasFinally) s->last = MakeBlock(depth + 1, 2);
            --tries_;
            breakable_ = savedBreakable;
            return s;
        }
        case 11:
            s = NewStmt(S::Throw);
            s->kids.push_back(MakeExpr(1));
            return s;
        case 13:
            s = NewStmt(S::Assign2);
            ArraysOwner(s->target, s->name);
            s->kids.push_back(MakeExpr(0));
            s->kids.push_back(Index());
            // The inner index may call a script that writes the array.
            s->kids.push_back(b_.Chance(6) ? Index() : AnyIndex(1));
            if (b_.Chance(2)) s->op = int(b_.Pick(4));
            return s;
        case 16:
            // An array's element by a number, or a struct's member by its name.
            s = NewStmt(S::Keyed);
            s->name = "m1";
            s->kids.push_back(MakeExpr(0));
            if (b_.Chance(5)) {
                s->kids.push_back(Index());
                s->kids.push_back(ArrayValue());
            } else {
                auto key = NewExpr(E::Str);
                key->text = kMembers[b_.Pick(3)];
                s->kids.push_back(std::move(key));
                s->kids.push_back(StructValue());
            }
            if (b_.Chance(3)) s->op = int(b_.Pick(4));
            return s;
        case 14:
            s = NewStmt(S::Delete);
            s->name = kMembers[b_.Pick(3)];
            s->kids.push_back(StructValue());
            return s;
        case 15:
            // The owner token the compiled code of a scope sets before its array writes.
            s = NewStmt(S::Owner);
            s->count = int(b_.Pick(3));
            return s;
        case 12:
            if ((inScript_ || (withs_ > 0 && tries_ == 0)) && b_.Chance(3)) {
                s = NewStmt(S::Return);
                if (b_.Chance(5)) s->kids.push_back(Returned());
                return s;
            }
            return MakeStmt(depth);
        default:
            s = NewStmt(S::Print);
            s->kids.push_back(MakeExpr(1));
            return s;
        }
    }
};

// ---------------------------------------------------------------------------
// Listing

std::string Quote(const std::string& text)
{
    return "\"" + text + "\"";
}

std::string NumberText(double d)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", d);
    return text;
}

bool Whole(double d)
{
    return d == std::floor(d) && std::fabs(d) < 30000;
}

// A counted loop's plan: the counter's first value, the limit it stays
// below (or above), and its step, an operation (add, sub, mul, div) by an amount.
struct Counted {
    double first, limit;
    bool below;
    int op;
    double by;
};

Counted CountedOf(const Stmt& s)
{
    const double power = std::ldexp(1.0, s.count);
    switch (s.step) {
    case 2: return {double(s.count), 0, false, 1, 1};
    case 3: return {1, power, true, 2, 2};
    case 4: return {power, 1, false, 3, 2};
    default: return {0, double(s.count), true, 0, 1};
    }
}

// The swap form of dup: the top n units go below the m under them (n in
// bits 0-10, m in bits 11-14; a unit is an int32 for dup.i, a value for dup.v).
constexpr int kSwap = 0x8000;

const char* const kOps[] = {"add", "sub", "mul", "div", "rem", "mod", "and", "or", "xor", "shl", "shr"};
const char* const kCompares[] = {"", "lt", "le", "eq", "ne", "ge", "gt"};

class Emitter {
public:
    std::string out;

    void Script(const Block& body, bool inScript)
    {
        // A script that runs off its end returns 0.
        DoAll(body);
        if (!inScript) Line("exit.i");
    }

private:
    int labels_ = 0;
    // Where break and continue go, and whether they leave a with-block first.
    struct Exit {
        std::string breakTo, continueTo;
        bool with;
    };
    std::vector<Exit> exits_;

    std::string Label() { return "l" + std::to_string(labels_++); }
    void Line(const std::string& text) { out += text + "\n"; }

    // A typed constant of the number d: an int32 (push.i or the immediate
    // form), or a double.
    void IntConstant(double d)
    {
        Line(std::string(labels_ % 2 ? "push.i " : "push.i.e ") + std::to_string(int(d)));
    }

    // A number constant: an int32, an int32 made a double, a double or a
    // float (every number the generator picks is one exactly).
    void Constant(const Expr& e)
    {
        const double d = e.num;
        switch (Whole(d) || e.form >= 4 ? e.form : 3) {
        case 0: IntConstant(d); Line("conv.i.v"); break;
        case 1: Line("push.i " + std::to_string(int(d))); Line("conv.i.d"); Line("conv.d.v"); break;
        case 4: Line("push.f " + NumberText(d)); Line("conv.f.v"); break;
        case 5: Line("push.f " + NumberText(d)); Line("conv.f.d"); Line("conv.d.v"); break;
        default: Line("push.d " + NumberText(d)); Line("conv.d.v"); break;
        }
    }

    // Pushes the owner of a variable for the popped and value forms.
    void Owner(int id, int form)
    {
        if (form == kPopped) Line("push.i " + std::to_string(id));
        if (form == kValue) {
            Line("push.i " + std::to_string(id));
            Line("conv.i.v");
        }
    }

    std::string Ref(T target, const std::string& name, int id, int form, int alias = kPlain)
    {
        if (form == kPopped) return "stack." + name;
        if (form == kValue) return "stacktop." + name;
        if (alias == kBuiltin) return "builtin." + name;
        if (alias == kLocalsFirst) return "-8." + name;
        switch (target) {
        case T::Local: return "local." + name;
        case T::Self: return "self." + name;
        case T::Static: return "static." + name;
        case T::Score: return "builtin." + name;
        case T::Arg: return "argument." + std::to_string(id);
        case T::Other: return "other." + name;
        case T::Global: return "global." + name;
        default: return std::to_string(id) + "." + name;
        }
    }

    // The instance type of an element's owner pushed before its index.
    static int OwnerType(T target) { return target == T::Local ? -7 : target == T::Global ? -5 : -1; }

    // An int32 index item.
    void PushIndex(const Expr& e)
    {
        if (e.kind == E::Num && Whole(e.num)) {
            IntConstant(e.num);
            return;
        }
        if (e.kind == E::Num && e.form == 3) {
            // A double constant converted to an int32 at once.
            Line("push.d " + NumberText(e.num));
            Line("conv.d.i");
            return;
        }
        Push(e);
        Line("conv.v.i");
    }

    // Element j of element i of the array in a variable, read through pushaf.
    void PushNested(T target, const std::string& name, const Expr& i, const Expr& j)
    {
        Line("push.v " + Ref(target, name, 0, kInWord));
        PushIndex(i);
        Line("pushaf.e");
        PushIndex(j);
        Line("pushaf.e");
    }

    // The operands of an operation or comparison in its typed form, and
    // the instruction, which leaves its result in the form's type.
    void Operation(const Expr& e)
    {
        const std::string mnemonic = e.kind == E::Bin ? kOps[e.op] : "set";
        const std::string kind = e.kind == E::Cmp ? std::string(" ") + kCompares[e.op] : "";
        const Expr& l = *e.kids[0];
        const Expr& r = *e.kids[1];
        std::string types;
        switch (e.form) {
        case 0:
            if (e.swapped) {
                Push(r);
                Push(l);
                Line("pop.e.v 4");
            } else {
                Push(l);
                Push(r);
            }
            types = ".v.v";
            break;
        case 1: Push(l); IntConstant(r.num); types = ".i.v"; break;
        case 2: IntConstant(l.num); Push(r); types = ".v.i"; break;
        case 3: Push(l); Line("push.d " + NumberText(r.num)); types = ".d.v"; break;
        case 4: IntConstant(l.num); IntConstant(r.num); types = ".i.i"; break;
        case 6: Line("push.d " + NumberText(l.num)); Push(r); types = ".v.d"; break;
        default: Line("push.d " + NumberText(l.num)); Line("push.d " + NumberText(r.num)); types = ".d.d"; break;
        }
        Line(mnemonic + types + kind);
    }

    void Push(const Expr& e)
    {
        switch (e.kind) {
        case E::Num: Constant(e); return;
        case E::Str:
            Line("push.s " + Quote(e.text));
            Line("conv.s.v");
            return;
        case E::Undef: Line("call.i nothing 0"); return;
        case E::Int64:
            if (labels_ % 2) {
                Line("push.l " + std::to_string(int(e.num)));
            } else {
                Line("push.i " + std::to_string(int(e.num)));
                Line("conv.i.l");
            }
            Line("conv.l.v");
            return;
        case E::Bool:
            if (e.form == 1) {
                Line(e.num != 0 ? "push.b true" : "push.b false");
            } else {
                Line("push.i " + std::to_string(int(e.num)));
                Line("conv.i.b");
            }
            Line("conv.b.v");
            return;
        case E::Array:
        case E::Struct:
        case E::Call:
        case E::Builtin: {
            // Arguments go on last first.
            const size_t n = e.kids.size();
            for (size_t i = n; i-- > 0;) {
                Push(*e.kids[i]);
                if (e.kind == E::Struct) {
                    Line("push.s " + Quote(e.names[i]));
                    Line("conv.s.v");
                }
            }
            const std::string callee = e.kind == E::Array    ? "@@NewQESArray@@"
                                       : e.kind == E::Struct ? "@@NewObject@@"
                                       : e.kind == E::Call   ? "s" + std::to_string(e.id)
                                                             : e.text;
            Line("call.i " + callee + " " + std::to_string(e.kind == E::Struct ? 2 * n : n));
            return;
        }
        case E::Method:
            Line("push.i " + std::to_string(100001 + e.id));  // script 0 is "nothing"
            Line("conv.i.v");
            Line("call.i nothing 0");
            Line("call.i method 2");
            return;
        case E::Var:
            if (e.target == T::Arg) {
                Line(e.form ? "push.v argument." + std::to_string(e.id) : "push.v -15." + e.name);
                return;
            }
            if (e.target == T::Score && e.alias == 1) {
                Line("push.b.v score");
                return;
            }
            if ((e.target == T::Local || e.target == T::Global) && e.form == kInWord && e.alias == kPlain &&
                labels_ % 3 == 0) {
                Line(std::string(e.target == T::Local ? "push.l.v " : "push.g.v ") + e.name);
                ++labels_;
                return;
            }
            Owner(e.id, e.form);
            Line("push.v " + Ref(e.target, e.name, e.id, e.form, e.alias));
            return;
        case E::Elem2: PushNested(e.target, e.name, *e.kids[0], *e.kids[1]); return;
        case E::Keyed:
            Push(*e.kids[0]);
            Push(*e.kids[1]);
            Line("push.v -10.m1");
            return;
        case E::Deleted:
            Line("pop.v.~ local." + e.name);
            return;
        case E::Logic:
            Push(*e.kids[0]);
            Line("conv.v.b");
            if (e.op == 3) {
                Line("not.b.b");
            } else {
                Push(*e.kids[1]);
                Line("conv.v.b");
                Line(std::string(e.op == 0 ? "and" : e.op == 1 ? "or" : "xor") + ".b.b");
            }
            Line("conv.b.v");
            return;
        case E::Elem:
            if (e.form == 2) {
                // The whole array, then pushaf of the element.
                Line("push.v " + Ref(e.target, e.name, 0, kInWord));
                PushIndex(*e.kids[0]);
                Line("pushaf.e");
                return;
            }
            if (e.form == 1 && labels_ % 2) {
                // The index first, then the owner, the two swapped by pop's swap form.
                PushIndex(*e.kids[0]);
                Line("push.i.e " + std::to_string(OwnerType(e.target)));
                Line("pop.e.i 1");
            } else {
                if (e.form == 1) Line("push.i.e " + std::to_string(OwnerType(e.target)));
                PushIndex(*e.kids[0]);
            }
            Line("push.v " + (e.form == 1 ? "stack." + e.name : Ref(e.target, e.name, 0, kInWord)) + "[]");
            return;
        case E::Member:
            Push(*e.kids[0]);
            Line("push.v stacktop." + e.name);
            return;
        case E::Bin:
        case E::Cmp: {
            Operation(e);
            if (e.kind == E::Cmp) Line("conv.b.v");
            else if (e.form == 4) Line("conv.i.v");
            else if (e.form == 5) Line("conv.d.v");
            return;
        }
        case E::Neg:
        case E::Not:
            Push(*e.kids[0]);
            Line(e.kind == E::Neg ? "neg.v.v" : "not.v.v");
            return;
        case E::CallMethod:
        case E::MemberCall: {
            const size_t n = e.kids.size() - 1;
            for (size_t i = e.kids.size(); i-- > 1;) Push(*e.kids[i]);
            if (e.kind == E::CallMethod) {
                Line("call.i @@This@@ 0");
                Push(*e.kids[0]);
            } else {
                Push(*e.kids[0]);
                Line("dup.v 0");
                Line("push.v stacktop." + e.name);
            }
            Line("call.v " + std::to_string(n));
            return;
        }
        }
    }

    void DoAll(const Block& block)
    {
        for (const StmtPtr& s : block) Do(*s);
    }

    void Do(const Stmt& s)
    {
        switch (s.kind) {
        case S::Assign:
            if (s.unset) {
                if (s.target != T::Arg) Owner(s.id, s.form);
                Line("pop.v.u " + Ref(s.target, s.name, s.id, s.target == T::Arg ? kInWord : s.form, s.alias));
                return;
            }
            if (s.elem && s.op >= 0) {
                // The owner's instance type and the index, kept for the store
                // by dup and moved back above the new value by the swap form.
                Line("push.i.e " + std::to_string(OwnerType(s.target)));
                PushIndex(*s.kids[1]);
                Line("dup.i 1");
                Line("push.v stack." + s.name + "[]");
                Push(*s.kids[0]);
                Line(std::string(kOps[s.op]) + ".v.v");
                Line("dup.i " + std::to_string(kSwap | 2 << 11 | 4));
                Line("pop.v.v stack." + s.name + "[]");
                return;
            }
            if (s.intStore) {
                IntConstant(s.kids[0]->num);
                Line("pop.v.i " + Ref(s.target, s.name, s.id, kInWord, s.alias));
                return;
            }
            Push(*s.kids[0]);
            if (s.elem) {
                if (s.form == 1) Line("push.i.e " + std::to_string(OwnerType(s.target)));
                PushIndex(*s.kids[1]);
                if (labels_ % 2) Line("chkindex.e");
                Line("pop.v.v " + (s.form == 1 ? "stack." + s.name : Ref(s.target, s.name, 0, kInWord)) + "[]");
                return;
            }
            if (s.target == T::Arg) {
                Line("pop.v.v " + Ref(s.target, s.name, s.id, kInWord));
                return;
            }
            Owner(s.id, s.form);
            Line("pop.v.v " + Ref(s.target, s.name, s.id, s.form, s.alias));
            return;
        case S::Assign2:
            if (s.op >= 0) {
                // The element read through pushaf, then written through
                // pushac and popaf, its indices worked out again.
                PushNested(s.target, s.name, *s.kids[1], *s.kids[2]);
                Push(*s.kids[0]);
                Line(std::string(kOps[s.op]) + ".v.v");
                Line("push.v " + Ref(s.target, s.name, 0, kInWord));
                PushIndex(*s.kids[1]);
                Line("pushac.e");
                PushIndex(*s.kids[2]);
                Line("popaf.e");
                return;
            }
            // The value, the outer array, its element made an array by
            // pushac, then the inner index; the current array is kept aside
            // while the inner index is worked out.
            Push(*s.kids[0]);
            Line("push.v " + Ref(s.target, s.name, 0, kInWord));
            PushIndex(*s.kids[1]);
            Line("pushac.e");
            if (labels_ % 2) {
                Line("savearef.e");
                PushIndex(*s.kids[2]);
                Line("restorearef.e");
            } else {
                PushIndex(*s.kids[2]);
            }
            if (labels_ % 3 == 0) Line("chkindex.e");
            Line("popaf.e");
            ++labels_;
            return;
        case S::Statics: {
            const std::string done = Label();
            Line("isstaticok.e");
            Line("bt " + done);
            for (size_t i = 0; i < s.names.size(); ++i) {
                Push(*s.kids[i]);
                Line("pop.v.v static." + s.names[i]);
            }
            Line("setstatic.e");
            Line(done + ":");
            return;
        }
        case S::Delete:
            Line("push.s " + Quote(s.name));
            Line("conv.s.v");
            Push(*s.kids[0]);
            Line("pop.v.~ -10." + s.name);
            Line("popz.v");
            return;
        case S::Owner:
            Line("push.i " + std::to_string(s.count));
            Line("setowner.e");
            return;
        case S::Keyed:
            if (s.op >= 0) {
                // The key and the target kept by dup for the store, and the
                // new value moved below them by dup's swap form.
                Push(*s.kids[1]);
                Push(*s.kids[2]);
                Line("dup.v 1");
                Line("push.v -10." + s.name);
                Push(*s.kids[0]);
                Line(std::string(kOps[s.op]) + ".v.v");
                Line("dup.v " + std::to_string(kSwap | 2 << 11 | 1));
                Line("pop.v.v -10." + s.name);
                return;
            }
            Push(*s.kids[0]);
            Push(*s.kids[1]);
            Push(*s.kids[2]);
            Line("pop.v.v -10." + s.name);
            return;
        case S::Member:
            if (s.op >= 0) {
                Push(*s.kids[1]);
                Line("dup.v 0");
                Line("push.v stacktop." + s.name);
                Push(*s.kids[0]);
                Line(std::string(kOps[s.op]) + ".v.v");
                // The new value goes below the struct: dup's swap form or pop's.
                Line(labels_ % 2 ? "pop.e.v 4" : "dup.v " + std::to_string(kSwap | 1 << 11 | 1));
                ++labels_;
                Line("pop.v.v stacktop." + s.name);
                return;
            }
            Push(*s.kids[0]);
            Push(*s.kids[1]);
            Line("pop.v.v stacktop." + s.name);
            return;
        case S::Print:
            Push(*s.kids[0]);
            Line("call.i show_debug_message 1");
            Line("popz.v");
            return;
        case S::Eval:
            Push(*s.kids[0]);
            Line("popz.v");
            return;
        case S::If: {
            const std::string other = Label(), end = Label();
            if (s.form == 1) {
                // The comparison's bool item, branched on as it is.
                Operation(*s.kids[0]);
            } else {
                Push(*s.kids[0]);
                Line("conv.v.b");
            }
            if (labels_ % 4 == 0) {
                // The else part first, left by bt.
                Line("bt " + other);
                DoAll(s.other);
                Line("b " + end);
                Line(other + ":");
                DoAll(s.body);
                Line(end + ":");
                return;
            }
            Line("bf " + other);
            DoAll(s.body);
            if (!s.other.empty()) Line("b " + end);
            Line(other + ":");
            DoAll(s.other);
            Line(end + ":");
            return;
        }
        case S::Loop: {
            // The counter's first value, then its test against the limit
            // (kept in a local, an int32 or a double constant) and the
            // step, an int32 or a double, stored back into the counter.
            const std::string again = Label(), step = Label(), done = Label();
            const Counted c = CountedOf(s);
            const std::string limit = "n" + s.name.substr(1);
            const bool real = s.step == 1;
            Line("push.i " + std::to_string(int(c.first)));
            Line("pop.v.i local." + s.name);
            if (s.limitLocal) {
                Line("push.i " + std::to_string(int(c.limit)));
                Line("pop.v.i local." + limit);
            }
            Line(again + ":");
            Line("push.l.v " + s.name);
            const std::string compare = kCompares[c.below ? 1 : 6];
            if (s.limitLocal) {
                Line("push.l.v " + limit);
                Line("set.v.v " + compare);
            } else if (real) {
                Line("push.d " + NumberText(c.limit));
                Line("set.d.v " + compare);
            } else {
                Line("push.i " + std::to_string(int(c.limit)));
                Line("set.i.v " + compare);
            }
            Line("bf " + done);
            exits_.push_back({done, step, false});
            DoAll(s.body);
            exits_.pop_back();
            Line(step + ":");
            Line("push.l.v " + s.name);
            Line(real ? "push.d 1" : "push.i.e " + std::to_string(int(c.by)));
            Line(std::string(kOps[c.op]) + (real ? ".d.v" : ".i.v"));
            Line("pop.v.v local." + s.name);
            Line("b " + again);
            Line(done + ":");
            return;
        }
        case S::Break:
        case S::Continue: {
            const Exit& exit = exits_.back();
            if (s.kind == S::Continue) {
                Line("b " + exit.continueTo);
                return;
            }
            if (exit.with) Line("popenv exit");
            Line("b " + exit.breakTo);
            return;
        }
        case S::With: {
            const std::string body = Label(), pop = Label(), end = Label();
            if (s.kids.empty()) {
                Line("push.i " + std::to_string(s.id));
                Line("pushenv " + pop);
            } else {
                Push(*s.kids[0]);
                Line("pushenv struct " + pop);
            }
            Line(body + ":");
            exits_.push_back({end, pop, true});
            DoAll(s.body);
            exits_.pop_back();
            Line(pop + ":");
            Line("popenv " + body);
            Line(end + ":");
            return;
        }
        case S::Try: {
            const std::string catchAt = Label(), finallyAt = Label(), run = Label(), end = Label();
            Line("push.i " + (s.hasFinally ? finallyAt : std::string("-1")));
            Line("conv.i.v");
            Line("push.i " + (s.hasCatch ? catchAt : std::string("-1")));
            Line("conv.i.v");
            Line("call.i @@try_hook@@ 2");
            Line("popz.v");
            DoAll(s.body);
            Line("call.i @@try_unhook@@ 0");
            if (!s.hasFinally) {
                Line("popz.v");
                Line("b " + end);
                Line(catchAt + ":");
                Line("pop.v.v local.ex");
                Line("call.i @@finish_catch@@ 0");
                Line("popz.v");
                Line("call.i @@try_unhook@@ 0");
                Line("popz.v");
                DoAll(s.other);
                Line(end + ":");
                return;
            }
            Line("b " + run);
            if (s.hasCatch) {
                Line(catchAt + ":");
                Line("pop.v.v local.ex");
                Line("call.i @@finish_catch@@ 0");
                Line("popz.v");
                DoAll(s.other);
                Line("call.i @@try_unhook@@ 0");
                Line("b " + run);
            }
            Line(finallyAt + ":");
            Line("call.i @@try_unhook@@ 0");
            Line("popz.v");
            Line(run + ":");
            Line("popz.v");
            DoAll(s.last);
            Line("call.i @@finish_finally@@ 0");
            Line("popz.v");
            return;
        }
        case S::Throw:
            Push(*s.kids[0]);
            Line("call.i @@throw@@ 1");
            Line("popz.v");
            return;
        case S::Return:
            if (s.kids.empty()) {
                Line("exit.i");
                return;
            }
            Push(*s.kids[0]);
            Line("ret.v");
            return;
        }
    }
};

// ---------------------------------------------------------------------------
// The model: what the program prints, worked out for the part of the
// language the generator knows. Anything else gives the prediction up.

struct GiveUp {};

struct MArray;
struct MStruct;

struct MValue {
    enum Kind { Num, Str, Undef, Arr, Obj, Bool } kind = Undef;
    double n = 0;
    std::string s;
    std::shared_ptr<MArray> a;
    std::shared_ptr<MStruct> o;
};

struct MArray {
    std::vector<MValue> items;
};
struct MStruct {
    std::map<std::string, MValue> members;
};

struct Thrown {
    MValue value;
};

MValue MNum(double d)
{
    MValue v;
    v.kind = MValue::Num;
    v.n = d;
    return v;
}

MValue MStr(const std::string& s)
{
    MValue v;
    v.kind = MValue::Str;
    v.s = s;
    return v;
}

// A number as the runner prints it: whole numbers as integers, others with two decimals.
std::string NumberToText(double d)
{
    if (!std::isfinite(d) || std::fabs(d) > 1e15) throw GiveUp{};
    char text[64];
    if (d == std::trunc(d)) std::snprintf(text, sizeof text, "%lld", static_cast<long long>(d));
    else std::snprintf(text, sizeof text, "%.2f", d);
    return text;
}

std::string ValueText(const MValue& v, int nesting)
{
    switch (v.kind) {
    case MValue::Num: return NumberToText(v.n);
    case MValue::Str: return nesting > 0 ? "\"" + v.s + "\"" : v.s;
    case MValue::Undef: return "undefined";
    case MValue::Bool: return v.n != 0 ? "1" : "0";
    case MValue::Arr: {
        if (nesting > 8) throw GiveUp{};
        std::string text = "[ ";
        for (size_t i = 0; i < v.a->items.size(); ++i) {
            if (i > 0) text += ",";
            text += ValueText(v.a->items[i], nesting + 1);
        }
        return text + " ]";
    }
    default: throw GiveUp{};
    }
}

class Model {
public:
    Model(const std::vector<Script>& scripts) : scripts_(scripts) {}

    std::string printed;

    void RunCreate(const Block& create)
    {
        Frame f;
        f.self = kTester;
        frames_.push_back(&f);
        Flow flow = Run(create);
        frames_.pop_back();
        (void)flow;
    }

private:
    static constexpr int kTester = 100003;
    enum class Flow { Next, Break, Continue, Return };

    struct Frame {
        int script = -1;             // the running script, -1 for the create event
        std::map<std::string, MValue> locals;
        std::vector<MValue> args;
        int self = kTester;          // an instance id, or 0 for the struct `selfStruct`
        std::shared_ptr<MStruct> selfStruct;
        int other = kTester;         // an instance id, or 0 for a struct (not modelled)
        MValue result;
        bool returned = false;
    };

    const std::vector<Script>& scripts_;
    std::vector<Frame*> frames_;
    std::map<int, std::map<std::string, MValue>> instances_;
    std::map<std::string, MValue> globals_;
    std::map<int, std::map<std::string, MValue>> statics_;  // by the running script, -1 for the create event
    std::set<int> staticsSet_;                              // codes whose statics were set
    double score_ = 0;
    int steps_ = 0;

    Frame& Top() { return *frames_.back(); }

    std::map<std::string, MValue>& SelfVars()
    {
        Frame& f = Top();
        if (f.self == 0) return f.selfStruct->members;
        return instances_[f.self];
    }

    static const MValue& Found(const std::map<std::string, MValue>& vars, const std::string& name)
    {
        auto it = vars.find(name);
        if (it == vars.end()) throw GiveUp{};
        return it->second;
    }

    // The variables of an owner.
    std::map<std::string, MValue>& Vars(T target, int id)
    {
        switch (target) {
        case T::Local:
            if (!usesLocals()) throw GiveUp{};
            return Top().locals;
        case T::Self: return SelfVars();
        case T::Other:
            if (Top().other == 0) throw GiveUp{};
            return instances_[Top().other];
        case T::Global: return globals_;
        case T::Object: return instances_[100001];
        case T::Instance: return instances_[id];
        case T::Static: return statics_[Top().script];
        default: throw GiveUp{};
        }
    }

    bool usesLocals() { return Top().script < 0 || scripts_[size_t(Top().script)].usesLocals; }

    static int Index(const MValue& v)
    {
        if (v.kind != MValue::Num || v.n != std::trunc(v.n) || v.n < 0 || v.n > 1000) throw GiveUp{};
        return int(v.n);
    }

    static bool Truth(const MValue& v)
    {
        if (v.kind != MValue::Num && v.kind != MValue::Bool) throw GiveUp{};
        return v.n > 0.5;
    }

    static MValue MBool(bool b)
    {
        MValue v = MNum(b ? 1 : 0);
        v.kind = MValue::Bool;
        return v;
    }

    MValue Eval(const Expr& e)
    {
        if (++steps_ > 20000) throw GiveUp{};
        switch (e.kind) {
        case E::Num: return MNum(e.num);
        case E::Str: return MStr(e.text);
        case E::Undef: return MValue{};
        case E::Bool: return MBool(e.num != 0);
        case E::Array: {
            MValue v;
            v.kind = MValue::Arr;
            v.a = std::make_shared<MArray>();
            std::vector<MValue> items(e.kids.size());
            // Arguments are evaluated last first.
            for (size_t i = e.kids.size(); i-- > 0;) items[i] = Eval(*e.kids[i]);
            v.a->items = items;
            return v;
        }
        case E::Var: {
            if (e.target == T::Arg) {
                const std::vector<MValue>& args = Top().args;
                if (size_t(e.id) < args.size()) return args[size_t(e.id)];
                // Past the arguments the argument array reads undefined; the
                // argument scope finds nothing set.
                if (e.form == 1) throw GiveUp{};
                return MValue{};
            }
            if (e.target == T::Score) return MNum(score_);
            if (e.alias == kLocalsFirst && e.target == T::Local) {
                // The local when it is set, else the variable of self.
                if (!usesLocals()) throw GiveUp{};
                auto it = Top().locals.find(e.name);
                if (it != Top().locals.end()) return it->second;
                return Found(SelfVars(), e.name);
            }
            return Found(Vars(e.target, e.id), e.name);
        }
        case E::Elem2: return ReadNested(e.target, e.name, *e.kids[0], *e.kids[1]);
        case E::Keyed: {
            const MValue key = Eval(*e.kids[0]);
            const MValue holder = Eval(*e.kids[1]);
            return ReadKeyed(holder, key);
        }
        case E::Deleted: {
            // Whether the local held undefined; nothing is deleted.
            if (!usesLocals()) return MBool(false);
            auto it = Top().locals.find(e.name);
            return MBool(it != Top().locals.end() && it->second.kind == MValue::Undef);
        }
        case E::Logic: {
            const bool l = Truth(Eval(*e.kids[0]));
            if (e.op == 3) return MBool(!l);
            const bool r = Truth(Eval(*e.kids[1]));
            return MBool(e.op == 0 ? l && r : e.op == 1 ? l || r : l != r);
        }
        case E::Elem: {
            const MValue index = Eval(*e.kids[0]);
            const MArray& whole = ArrayOf(e.target, 0, e.name);
            const int i = Index(index);
            if (size_t(i) >= whole.items.size()) throw GiveUp{};
            return whole.items[size_t(i)];
        }
        case E::Member: {
            const MValue holder = Eval(*e.kids[0]);
            if (holder.kind != MValue::Obj) throw GiveUp{};
            return Found(holder.o->members, e.name);
        }
        case E::Struct: {
            MValue v;
            v.kind = MValue::Obj;
            v.o = std::make_shared<MStruct>();
            std::vector<MValue> values(e.kids.size());
            for (size_t i = e.kids.size(); i-- > 0;) values[i] = Eval(*e.kids[i]);
            for (size_t i = 0; i < values.size(); ++i) v.o->members[e.names[i]] = values[i];
            return v;
        }
        case E::Bin: {
            if (e.op > 5 || e.form == 4) throw GiveUp{};
            MValue l, r;
            Operands(e, l, r);
            return Arith(e.op, l, r);
        }
        case E::Cmp: {
            MValue l, r;
            Operands(e, l, r);
            if (l.kind != MValue::Num || r.kind != MValue::Num) throw GiveUp{};
            const double d = l.n - r.n;
            if (d != 0 && std::fabs(d) < 0.001) throw GiveUp{};
            bool b = false;
            switch (e.op) {
            case 1: b = d < 0; break;
            case 2: b = d <= 0; break;
            case 3: b = d == 0; break;
            case 4: b = d != 0; break;
            case 5: b = d >= 0; break;
            default: b = d > 0; break;
            }
            return MBool(b);
        }
        case E::Neg: {
            const MValue v = Eval(*e.kids[0]);
            if (v.kind != MValue::Num) throw GiveUp{};
            return MNum(-v.n);
        }
        case E::Call: return Call(e);
        case E::Builtin: {
            const MValue v = Eval(*e.kids[0]);
            if (e.text == "string") return MStr(ValueText(v, 0));
            if (e.text == "is_undefined") return MNum(v.kind == MValue::Undef ? 1 : 0);
            if (e.text == "is_struct") return MNum(v.kind == MValue::Obj ? 1 : 0);
            if (e.text == "is_string") return MNum(v.kind == MValue::Str ? 1 : 0);
            if (e.text == "is_array") return MNum(v.kind == MValue::Arr ? 1 : 0);
            if (e.text == "array_length") {
                if (v.kind != MValue::Arr) throw GiveUp{};
                return MNum(double(v.a->items.size()));
            }
            if (e.text == "typeof") {
                static const char* const kTypes[] = {"number", "string", "undefined", "array", "struct", "bool"};
                return MStr(kTypes[v.kind]);
            }
            throw GiveUp{};
        }
        default: throw GiveUp{};
        }
    }

    // Element j of element i of the array in a variable: the variable is
    // read before the indices are worked out.
    MValue ReadNested(T target, const std::string& name, const Expr& i, const Expr& j)
    {
        const MValue whole = Found(Vars(target, 0), name);
        if (whole.kind != MValue::Arr) throw GiveUp{};
        const int at = Index(Eval(i));
        if (size_t(at) >= whole.a->items.size()) throw GiveUp{};
        const MValue row = whole.a->items[size_t(at)];
        if (row.kind != MValue::Arr) throw GiveUp{};
        const int in = Index(Eval(j));
        if (size_t(in) >= row.a->items.size()) throw GiveUp{};
        return row.a->items[size_t(in)];
    }

    // An array's element by a number, or a struct's member by its name
    // (undefined when it has none).
    static MValue ReadKeyed(const MValue& holder, const MValue& key)
    {
        if (holder.kind == MValue::Arr) {
            const int i = Index(key);
            if (size_t(i) >= holder.a->items.size()) throw GiveUp{};
            return holder.a->items[size_t(i)];
        }
        if (holder.kind != MValue::Obj || key.kind != MValue::Str) throw GiveUp{};
        auto it = holder.o->members.find(key.s);
        return it == holder.o->members.end() ? MValue{} : it->second;
    }

    // Stores into an array's element, growing the array, or a struct's member.
    static void WriteKeyed(const MValue& holder, const MValue& key, const MValue& v)
    {
        if (holder.kind == MValue::Arr) {
            const int i = Index(key);
            std::vector<MValue>& items = holder.a->items;
            if (size_t(i) >= items.size()) items.resize(size_t(i) + 1, MNum(0));
            items[size_t(i)] = v;
            return;
        }
        if (holder.kind != MValue::Obj || key.kind != MValue::Str) throw GiveUp{};
        holder.o->members[key.s] = v;
    }

    // The two operands of an operation in its typed form (Emitter::Push),
    // worked out in the order the code pushes them.
    void Operands(const Expr& e, MValue& l, MValue& r)
    {
        if (e.swapped) {
            r = Eval(*e.kids[1]);
            l = Eval(*e.kids[0]);
            return;
        }
        const bool constantLeft = e.form == 2 || e.form == 4 || e.form == 5 || e.form == 6;
        l = constantLeft ? MNum(e.kids[0]->num) : Eval(*e.kids[0]);
        r = e.form == 0 || e.form == 2 || e.form == 6 ? Eval(*e.kids[1]) : MNum(e.kids[1]->num);
    }

    // add, sub, mul, div, rem (the quotient of the operands made whole) or
    // mod (the remainder, signed as the dividend) of two numbers, or two
    // strings joined. A zero divisor and a zero of the sign minus give up.
    static MValue Arith(int op, const MValue& l, const MValue& r)
    {
        if (l.kind == MValue::Str && r.kind == MValue::Str && op == 0) return MStr(l.s + r.s);
        if (l.kind != MValue::Num || r.kind != MValue::Num || op > 5) throw GiveUp{};
        switch (op) {
        case 0: return MNum(l.n + r.n);
        case 1: return MNum(l.n - r.n);
        case 2: return MNum(l.n * r.n);
        case 3:
            if (r.n == 0) throw GiveUp{};
            return MNum(l.n / r.n);
        case 4: {
            const double divisor = std::trunc(r.n);
            if (divisor == 0 || std::fabs(l.n) > 1e9 || std::fabs(divisor) > 1e9) throw GiveUp{};
            return MNum(double(int64_t(std::trunc(l.n)) / int64_t(divisor)));
        }
        default: {
            if (std::fabs(r.n) < 1e-10) throw GiveUp{};
            const double m = std::fmod(l.n, r.n);
            if (m == 0 && std::signbit(m)) throw GiveUp{};
            return MNum(m);
        }
        }
    }

    // The array a variable holds, found by name (none gives up).
    MArray& ArrayOf(T target, int id, const std::string& name)
    {
        const MValue& whole = Found(Vars(target, id), name);
        if (whole.kind != MValue::Arr) throw GiveUp{};
        return *whole.a;
    }

    MValue Call(const Expr& e)
    {
        const Script& script = scripts_[size_t(e.id)];
        Frame f;
        f.script = e.id;
        f.self = Top().self;
        f.selfStruct = Top().selfStruct;
        f.other = Top().other;
        f.args.resize(std::max(e.kids.size(), size_t(script.arguments)));
        for (size_t i = e.kids.size(); i-- > 0;) f.args[i] = Eval(*e.kids[i]);
        if (frames_.size() > 40) throw GiveUp{};
        frames_.push_back(&f);
        Run(script.body);
        frames_.pop_back();
        if (!f.returned) return MNum(0);
        return f.result;
    }

    void Store(T target, int id, const std::string& name, const MValue& v)
    {
        // x keeps a float.
        if (name == "x" && (v.kind != MValue::Num || double(float(v.n)) != v.n)) throw GiveUp{};
        if (target == T::Object) {
            instances_[100001][name] = v;
            instances_[100002][name] = v;
            return;
        }
        if (target == T::Local && !usesLocals()) throw GiveUp{};
        if (target == T::Score) {
            // The score keeps the number rounded to a whole one, halves to even.
            if (v.kind != MValue::Num || std::fabs(v.n) > 1e9) throw GiveUp{};
            score_ = std::nearbyint(v.n);
            return;
        }
        if (target == T::Arg) {
            std::vector<MValue>& args = Top().args;
            if (size_t(id) >= args.size()) throw GiveUp{};
            args[size_t(id)] = v;
            return;
        }
        Vars(target, id)[name] = v;
    }

    // Element i of an array, grown to hold it and made an array when it holds none.
    static MArray& RowOf(MArray& outer, int i)
    {
        std::vector<MValue>& items = outer.items;
        if (size_t(i) >= items.size()) items.resize(size_t(i) + 1, MNum(0));
        MValue& element = items[size_t(i)];
        if (element.kind != MValue::Arr) {
            element = MValue{};
            element.kind = MValue::Arr;
            element.a = std::make_shared<MArray>();
        }
        return *element.a;
    }

    Flow Run(const Block& block)
    {
        for (const StmtPtr& s : block) {
            const Flow flow = Exec(*s);
            if (flow != Flow::Next) return flow;
        }
        return Flow::Next;
    }

    Flow Exec(const Stmt& s)
    {
        if (++steps_ > 20000) throw GiveUp{};
        switch (s.kind) {
        case S::Assign: {
            if (s.unset) {
                if (s.name == "x") throw GiveUp{};
                if (s.target == T::Object) {
                    instances_[100001].erase(s.name);
                    instances_[100002].erase(s.name);
                } else {
                    Vars(s.target, s.id).erase(s.name);
                }
                return Flow::Next;
            }
            if (s.intStore) {
                // An int32 item: the constant truncated.
                Store(s.target, s.id, s.name, MNum(std::trunc(s.kids[0]->num)));
                return Flow::Next;
            }
            // The built-in x takes no element.
            if (s.elem && s.name == "x") throw GiveUp{};
            MValue v;
            int i = 0;
            if (s.op >= 0) {
                // The index, the element, then the operand.
                i = Index(Eval(*s.kids[1]));
                const MArray& old = ArrayOf(s.target, s.id, s.name);
                if (size_t(i) >= old.items.size()) throw GiveUp{};
                const MValue item = old.items[size_t(i)];
                v = Arith(s.op, item, Eval(*s.kids[0]));
            } else {
                v = Eval(*s.kids[0]);
                if (!s.elem) {
                    Store(s.target, s.id, s.name, v);
                    return Flow::Next;
                }
                i = Index(Eval(*s.kids[1]));
            }
            auto& vars = Vars(s.target, s.id);
            auto found = vars.find(s.name);
            if (found == vars.end()) throw GiveUp{};
            MValue& whole = found->second;
            if (whole.kind != MValue::Arr) {
                // A store into an element of a variable that holds no array makes it one.
                whole = MValue{};
                whole.kind = MValue::Arr;
                whole.a = std::make_shared<MArray>();
            }
            if (size_t(i) >= whole.a->items.size()) whole.a->items.resize(size_t(i) + 1, MNum(0));
            whole.a->items[size_t(i)] = v;
            return Flow::Next;
        }
        case S::Assign2: {
            // An update reads the element before it works out the operand.
            MValue v;
            if (s.op >= 0) {
                const MValue old = ReadNested(s.target, s.name, *s.kids[1], *s.kids[2]);
                v = Arith(s.op, old, Eval(*s.kids[0]));
            } else {
                v = Eval(*s.kids[0]);
            }
            const MValue whole = Found(Vars(s.target, 0), s.name);
            if (whole.kind != MValue::Arr) throw GiveUp{};
            const int i = Index(Eval(*s.kids[1]));
            // pushac grows the outer array and makes the element an array,
            // and popaf addresses the element again after the inner index.
            RowOf(*whole.a, i);
            const int j = Index(Eval(*s.kids[2]));
            MArray& row = RowOf(*whole.a, i);
            if (size_t(j) >= row.items.size()) row.items.resize(size_t(j) + 1, MNum(0));
            row.items[size_t(j)] = v;
            return Flow::Next;
        }
        case S::Statics: {
            const int code = Top().script;
            if (staticsSet_.count(code)) return Flow::Next;
            for (size_t i = 0; i < s.names.size(); ++i) statics_[code][s.names[i]] = Eval(*s.kids[i]);
            staticsSet_.insert(code);
            return Flow::Next;
        }
        case S::Delete: {
            const MValue holder = Eval(*s.kids[0]);
            if (holder.kind != MValue::Obj) throw GiveUp{};
            holder.o->members.erase(s.name);
            return Flow::Next;
        }
        case S::Owner: return Flow::Next;
        case S::Keyed: {
            if (s.op >= 0) {
                const MValue key = Eval(*s.kids[1]);
                const MValue holder = Eval(*s.kids[2]);
                const MValue old = ReadKeyed(holder, key);
                WriteKeyed(holder, key, Arith(s.op, old, Eval(*s.kids[0])));
                return Flow::Next;
            }
            const MValue v = Eval(*s.kids[0]);
            const MValue key = Eval(*s.kids[1]);
            WriteKeyed(Eval(*s.kids[2]), key, v);
            return Flow::Next;
        }
        case S::Member: {
            if (s.op >= 0) {
                const MValue holder = Eval(*s.kids[1]);
                if (holder.kind != MValue::Obj) throw GiveUp{};
                const MValue old = Found(holder.o->members, s.name);
                holder.o->members[s.name] = Arith(s.op, old, Eval(*s.kids[0]));
                return Flow::Next;
            }
            const MValue v = Eval(*s.kids[0]);
            const MValue holder = Eval(*s.kids[1]);
            if (holder.kind != MValue::Obj) throw GiveUp{};
            holder.o->members[s.name] = v;
            return Flow::Next;
        }
        case S::Print: {
            const MValue v = Eval(*s.kids[0]);
            printed += ValueText(v, 0) + "\n";
            return Flow::Next;
        }
        case S::Eval: Eval(*s.kids[0]); return Flow::Next;
        case S::If:
            if (Truth(Eval(*s.kids[0]))) return Run(s.body);
            return Run(s.other);
        case S::Loop: {
            if (!usesLocals()) throw GiveUp{};
            const Counted c = CountedOf(s);
            if (s.limitLocal) Top().locals["n" + s.name.substr(1)] = MNum(c.limit);
            for (double at = c.first; c.below ? at < c.limit : at > c.limit; at = Arith(c.op, MNum(at), MNum(c.by)).n) {
                Top().locals[s.name] = MNum(at);
                const Flow flow = Run(s.body);
                if (flow == Flow::Break) return Flow::Next;
                if (flow == Flow::Return) return flow;
            }
            return Flow::Next;
        }
        case S::Break: return Flow::Break;
        case S::Continue: return Flow::Continue;
        case S::With: {
            std::vector<int> visits;
            std::shared_ptr<MStruct> structSelf;
            if (!s.kids.empty()) {
                const MValue v = Eval(*s.kids[0]);
                if (v.kind != MValue::Obj) throw GiveUp{};
                structSelf = v.o;
                visits.push_back(0);
            } else if (s.id == 1) {
                visits = {100001, 100002};
            } else if (s.id == -3) {
                // Every instance, the last placed first.
                visits = {100003, 100002, 100001};
            } else if (s.id >= 100001) {
                visits = {s.id};
            } else if (s.id != 2) {
                throw GiveUp{};
            }
            Frame& f = Top();
            const Scope saved = ScopeOf(f);
            for (int visit : visits) {
                // Inside the block other is the former self.
                f.self = visit;
                f.selfStruct = structSelf;
                f.other = saved.self;
                const Flow flow = RunRestoring(s.body, f, saved);
                if (flow == Flow::Break) break;
                if (flow == Flow::Return) throw GiveUp{};
            }
            Restore(f, saved);
            return Flow::Next;
        }
        case S::Try: {
            Frame& f = Top();
            const Scope saved = ScopeOf(f);
            const size_t depth = frames_.size();
            bool pending = false;
            MValue pendingValue;
            Flow flow = Flow::Next;
            try {
                flow = Run(s.body);
            } catch (const Thrown& t) {
                RestoreFrames(depth, saved);
                if (s.hasCatch) {
                    f.locals["ex"] = t.value;
                    try {
                        flow = Run(s.other);
                    } catch (const Thrown& again) {
                        RestoreFrames(depth, saved);
                        if (!s.hasFinally) throw;
                        pending = true;
                        pendingValue = again.value;
                    }
                } else {
                    pending = true;
                    pendingValue = t.value;
                }
            }
            if (flow != Flow::Next) throw GiveUp{};
            if (s.hasFinally) {
                if (Run(s.last) != Flow::Next) throw GiveUp{};
                if (pending) throw Thrown{pendingValue};
            }
            return Flow::Next;
        }
        case S::Throw: {
            const MValue v = Eval(*s.kids[0]);
            if (v.kind != MValue::Num && v.kind != MValue::Str) throw GiveUp{};
            throw Thrown{v};
        }
        case S::Return: {
            Frame& f = Top();
            if (!s.kids.empty()) f.result = Eval(*s.kids[0]);
            else f.result = MValue{};
            f.returned = true;
            return Flow::Return;
        }
        }
        return Flow::Next;
    }

    // The self and other of a frame, kept while a with-block or try runs.
    struct Scope {
        int self;
        std::shared_ptr<MStruct> selfStruct;
        int other;
    };

    static Scope ScopeOf(const Frame& f) { return {f.self, f.selfStruct, f.other}; }

    static void Restore(Frame& f, const Scope& scope)
    {
        f.self = scope.self;
        f.selfStruct = scope.selfStruct;
        f.other = scope.other;
    }

    Flow RunRestoring(const Block& body, Frame& f, const Scope& saved)
    {
        try {
            return Run(body);
        } catch (const Thrown&) {
            Restore(f, saved);
            throw;
        }
    }

    // A throw caught in the frame of depth `depth`: the frames of the calls
    // it left are gone and self and other are the ones the try began with.
    void RestoreFrames(size_t depth, const Scope& scope)
    {
        frames_.resize(depth);
        Restore(Top(), scope);
    }
};

} // namespace

GeneratedProgram Program_Generate(const uint8_t* data, size_t size)
{
    Bytes bytes(data, size);
    Generator g(bytes);
    g.Make();
    GeneratedProgram program;
    program.copyOnWrite = g.copyOnWrite;
    // The value undefined comes from a script that ends by exit.
    program.scripts.push_back({"nothing", "exit.i\n", 0, 0, true});
    for (const Script& s : g.scripts) {
        Emitter emit;
        emit.Script(s.body, true);
        GeneratedScript out;
        out.name = s.name;
        out.body = emit.out;
        out.arguments = uint16_t(s.arguments);
        out.locals = s.usesLocals ? 4 : 0;
        out.noLocals = !s.usesLocals;
        program.scripts.push_back(out);
    }
    Emitter emit;
    emit.Script(g.create, false);
    program.create = emit.out;
    Model model(g.scripts);
    try {
        // The model shares every array it writes.
        if (program.copyOnWrite) throw GiveUp{};
        model.RunCreate(g.create);
        program.predicted = true;
        program.expected = model.printed;
    } catch (const GiveUp&) {
    } catch (const Thrown&) {
        program.predicted = true;
        program.uncaught = true;
        program.expected = model.printed;
    }
    return program;
}

std::string Program_Listing(const GeneratedProgram& program)
{
    std::string text = program.copyOnWrite ? "option copy on write\n" : "";
    for (const GeneratedScript& s : program.scripts)
        text += "script " + s.name + " arguments " + std::to_string(s.arguments) + " locals " +
                std::to_string(s.locals) + (s.noLocals ? " without locals" : "") + "\n" + s.body + "end\n";
    return text + "create\n" + program.create + "end\n";
}
