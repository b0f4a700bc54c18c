#include "whole_programs.h"

namespace {

// Pieces of code in the shapes the compiler gives them.

std::string Local(const std::string& name)
{
    return "push.l.v " + name + "\n";
}

std::string SetLocal(const std::string& name)
{
    return "pop.v.v local." + name + "\n";
}

std::string Arg(int n)
{
    return "push.v -15.argument" + std::to_string(n) + "\n";
}

// The member `name` of the value on the stack.
std::string Member(const std::string& name)
{
    return "push.v stacktop." + name + "\n";
}

// Stores the value under the struct on the stack into its member `name`.
std::string SetMember(const std::string& name)
{
    return "pop.v.v stacktop." + name + "\n";
}

// array[index] and array[index] = value (the value pushed before), for an
// array held by a local; `index` pushes the index as a variable.
std::string Element(const std::string& array, const std::string& index)
{
    return "push.i.e -7\n" + index + "conv.v.i\npush.v stack." + array + "[]\n";
}

std::string SetElement(const std::string& array, const std::string& index)
{
    return "push.i.e -7\n" + index + "conv.v.i\npop.v.v stack." + array + "[]\n";
}

// name = name + step (an int32 constant).
std::string Step(const std::string& name, int step)
{
    return Local(name) + "push.i.e " + std::to_string(step < 0 ? -step : step) + "\n" +
           (step < 0 ? "sub.i.v\n" : "add.i.v\n") + SetLocal(name);
}

// for (var <counter> = start; <counter> < limit; <counter>++) body: `start`
// pushes the first value as a variable, `limit` the bound as a variable.
std::string For(const std::string& label, const std::string& counter, const std::string& start,
                const std::string& limit, const std::string& body)
{
    return start + SetLocal(counter) + label + ":\n" + Local(counter) + limit + "set.v.v lt\nbf " + label +
           "_end\n" + body + Step(counter, 1) + "b " + label + "\n" + label + "_end:\n";
}

const std::string kZero = "push.i.e 0\nconv.i.v\n";

// Calls a function with arguments given first to last (each pushes one
// variable); the compiled code pushes them last first.
std::string Call(const std::string& function, const std::vector<std::string>& arguments)
{
    std::string code;
    for (auto a = arguments.rbegin(); a != arguments.rend(); ++a)
        code += *a;
    return code + "call.i " + function + " " + std::to_string(arguments.size()) + "\n";
}

// A struct literal { name : value, ... } from its members in order.
std::string Struct(const std::vector<std::pair<std::string, std::string>>& members)
{
    std::vector<std::string> arguments;
    for (const auto& [name, value] : members) {
        arguments.push_back("push.s \"" + name + "\"\nconv.s.v\n");
        arguments.push_back(value);
    }
    return Call("@@NewObject@@", arguments);
}

} // namespace

// Binary trees of depth 14: a stretch tree of depth 15, a long-lived tree of
// depth 14, and at each depth 4, 6, ..., 14 2^(18 - depth) trees made,
// checked and dropped. Nodes are structs { left, right }; a leaf's children
// are undefined. The result is the sum of every check.
WholeProgram Program_BinaryTrees()
{
    WholeProgram p;
    p.name = "BinaryTrees";
    // function bottom_up(depth) {
    //     if (depth > 0) { var d = depth - 1; return { left : bottom_up(d), right : bottom_up(d) }; }
    //     return { left : undefined, right : undefined };
    // }
    const std::string bottomUp = Arg(0) + "push.i.e 0\nset.i.v gt\nbf leaf\n" + Arg(0) +
                                 "push.i.e 1\nsub.i.v\n" + SetLocal("d") +
                                 Struct({{"left", Call("bottom_up", {Local("d")})},
                                         {"right", Call("bottom_up", {Local("d")})}}) +
                                 "ret.v\nleaf:\n" +
                                 Struct({{"left", "push.v builtin.undefined\n"},
                                         {"right", "push.v builtin.undefined\n"}}) +
                                 "ret.v\n";
    // function item_check(node) {
    //     if (!is_struct(node.left)) return 1;
    //     return 1 + item_check(node.left) + item_check(node.right);
    // }
    const std::string itemCheck = Call("is_struct", {Arg(0) + Member("left")}) + "conv.v.b\nbt node\n"
                                  "push.i.e 1\nconv.i.v\nret.v\nnode:\npush.i.e 1\n" +
                                  Call("item_check", {Arg(0) + Member("left")}) + "add.v.i\n" +
                                  Call("item_check", {Arg(0) + Member("right")}) + "add.v.v\nret.v\n";
    p.scripts = {{"bottom_up", bottomUp, 1, 1}, {"item_check", itemCheck, 0, 1}};
    // var max_depth = 14;
    // var total = item_check(bottom_up(max_depth + 1));
    // var long_lived = bottom_up(max_depth);
    // for (var depth = 4; depth <= max_depth; depth += 2) {
    //     var iterations = 1 << (max_depth - depth + 4);
    //     var check = 0;
    //     for (var i = 0; i < iterations; i++) check = check + item_check(bottom_up(depth));
    //     total = total + check;
    // }
    // r = total + item_check(long_lived);
    p.work = "push.i.e 14\npop.v.i local.max_depth\n" +
             Call("item_check", {Call("bottom_up", {Local("max_depth") + "push.i.e 1\nadd.i.v\n"})}) +
             SetLocal("total") + Call("bottom_up", {Local("max_depth")}) + SetLocal("long_lived") +
             "push.i.e 4\npop.v.i local.depth\ndepths:\n" + Local("depth") + Local("max_depth") +
             "set.v.v le\nbf depths_end\n"
             "push.i.e 1\n" +
             Local("max_depth") + Local("depth") + "sub.v.v\npush.i.e 4\nadd.i.v\nshl.v.i\n" +
             SetLocal("iterations") + "push.i.e 0\npop.v.i local.check\n" +
             For("trees", "i", kZero, Local("iterations"),
                 Local("check") + Call("item_check", {Call("bottom_up", {Local("depth")})}) + "add.v.v\n" +
                     SetLocal("check")) +
             Local("total") + Local("check") + "add.v.v\n" + SetLocal("total") + Step("depth", 2) +
             "b depths\ndepths_end:\n" + Local("total") + Call("item_check", {Local("long_lived")}) + "add.v.v\n" +
             SetLocal("r");
    p.workLocals = 7;
    p.lua = R"(
local function bottom_up(depth)
  if depth > 0 then
    depth = depth - 1
    return { left = bottom_up(depth), right = bottom_up(depth) }
  end
  return {}
end
local function item_check(node)
  if node.left then return 1 + item_check(node.left) + item_check(node.right) end
  return 1
end
local t = os.clock()
local max_depth = 14
local total = item_check(bottom_up(max_depth + 1))
local long_lived = bottom_up(max_depth)
local depth = 4
while depth <= max_depth do
  local iterations = 1 << (max_depth - depth + 4)
  local check = 0
  for i = 1, iterations do check = check + item_check(bottom_up(depth)) end
  total = total + check
  depth = depth + 2
end
total = total + item_check(long_lived)
print(os.clock() - t, total)
)";
    p.expected = "3222190";
    return p;
}

// The spectral norm of the infinite matrix A(i, j) = 1 / ((i + j)(i + j + 1)
// / 2 + i + 1) cut to 300 x 300, by ten rounds of the power method; the
// result is floor(norm * 10^9).
WholeProgram Program_SpectralNorm()
{
    WholeProgram p;
    p.name = "SpectralNorm";
    // function eval_a(i, j) { var ij = i + j; return 1.0 / (ij * (ij + 1) div 2 + i + 1); }
    const std::string evalA = Arg(0) + Arg(1) + "add.v.v\n" + SetLocal("ij") + "push.d 1\n" + Local("ij") +
                              Local("ij") + "push.i.e 1\nadd.i.v\nmul.v.v\npush.i.e 2\nrem.i.v\n" + Arg(0) +
                              "add.v.v\npush.i.e 1\nadd.i.v\ndiv.v.d\nret.v\n";
    // function mul_av(v, n) {   (mul_atv calls eval_a(j, i))
    //     var av = array_create(n);
    //     for (var i = 0; i < n; i++) {
    //         var s = 0.0;
    //         for (var j = 0; j < n; j++) s = s + eval_a(i, j) * v[j];
    //         av[i] = s;
    //     }
    //     return av;
    // }
    const auto product = [](bool transposed) {
        const std::string a = transposed ? "j" : "i", b = transposed ? "i" : "j";
        return Arg(0) + SetLocal("v") + Arg(1) + SetLocal("n") + Call("array_create", {Local("n")}) +
               SetLocal("av") +
               For("rows", "i", kZero, Local("n"),
                   "push.d 0\npop.v.d local.s\n" +
                       For("columns", "j", kZero, Local("n"),
                           Local("s") + Call("eval_a", {Local(a), Local(b)}) + Element("v", Local("j")) +
                               "mul.v.v\nadd.v.v\n" + SetLocal("s")) +
                       Local("s") + SetElement("av", Local("i"))) +
               Local("av") + "ret.v\n";
    };
    p.scripts = {{"eval_a", evalA, 1, 2}, {"mul_av", product(false), 6, 2}, {"mul_atv", product(true), 6, 2}};
    // var n = 300;
    // var u = array_create(n, 1.0), v;
    // for (var k = 0; k < 10; k++) { v = mul_atv(mul_av(u, n), n); u = mul_atv(mul_av(v, n), n); }
    // var vbv = 0.0, vv = 0.0;
    // for (var i = 0; i < n; i++) { vbv = vbv + u[i] * v[i]; vv = vv + v[i] * v[i]; }
    // r = floor(sqrt(vbv / vv) * 1000000000);
    const auto round = [](const std::string& from, const std::string& to) {
        return Call("mul_atv", {Call("mul_av", {Local(from), Local("n")}), Local("n")}) + SetLocal(to);
    };
    p.work = "push.i 300\npop.v.i local.n\n" + Call("array_create", {Local("n"), "push.d 1\nconv.d.v\n"}) +
             SetLocal("u") + For("rounds", "k", kZero, "push.i.e 10\nconv.i.v\n", round("u", "v") + round("v", "u")) +
             "push.d 0\npop.v.d local.vbv\npush.d 0\npop.v.d local.vv\n" +
             For("sums", "i", kZero, Local("n"),
                 Local("vbv") + Element("u", Local("i")) + Element("v", Local("i")) + "mul.v.v\nadd.v.v\n" +
                     SetLocal("vbv") + Local("vv") + Element("v", Local("i")) + Element("v", Local("i")) +
                     "mul.v.v\nadd.v.v\n" + SetLocal("vv")) +
             Call("floor", {Call("sqrt", {Local("vbv") + Local("vv") + "div.v.v\n"}) +
                            "push.d 1000000000\nmul.d.v\n"}) +
             SetLocal("r");
    p.workLocals = 7;
    p.lua = R"(
local function eval_a(i, j)
  local ij = i + j
  return 1.0 / (ij * (ij + 1) // 2 + i + 1)
end
local function mul_av(v, n)
  local av = {}
  for i = 0, n - 1 do
    local s = 0.0
    for j = 0, n - 1 do s = s + eval_a(i, j) * v[j] end
    av[i] = s
  end
  return av
end
local function mul_atv(v, n)
  local atv = {}
  for i = 0, n - 1 do
    local s = 0.0
    for j = 0, n - 1 do s = s + eval_a(j, i) * v[j] end
    atv[i] = s
  end
  return atv
end
local t = os.clock()
local n = 300
local u = {}
for i = 0, n - 1 do u[i] = 1.0 end
local v
for k = 1, 10 do
  v = mul_atv(mul_av(u, n), n)
  u = mul_atv(mul_av(v, n), n)
end
local vbv, vv = 0.0, 0.0
for i = 0, n - 1 do
  vbv = vbv + u[i] * v[i]
  vv = vv + v[i] * v[i]
end
print(os.clock() - t, math.floor(math.sqrt(vbv / vv) * 1e9))
)";
    p.expected = "1274223985";
    return p;
}

namespace {

const char kSolarMass[] = "39.478417604357432";   // 4 pi^2
const char kDaysPerYear[] = "365.24";

// x, y, z, vx, vy, vz and mass of the sun and the four outer planets.
const char* const kBodies[5][7] = {
    {"0", "0", "0", "0", "0", "0", "1"},
    {"4.84143144246472090e+00", "-1.16032004402742839e+00", "-1.03622044471123109e-01", "1.66007664274403694e-03",
     "7.69901118419740425e-03", "-6.90460016972063023e-05", "9.54791938424326609e-04"},
    {"8.34336671824457987e+00", "4.12479856412430479e+00", "-4.03523417114321381e-01", "-2.76742510726862411e-03",
     "4.99852801234917238e-03", "2.30417297573763929e-05", "2.85885980666130812e-04"},
    {"1.28943695621391310e+01", "-1.51111514016986312e+01", "-2.23307578892655734e-01", "2.96460137564761618e-03",
     "2.37847173959480950e-03", "-2.96589568540237556e-05", "4.36624404335156298e-05"},
    {"1.53796971148509165e+01", "-2.59193146099879641e+01", "1.79258772950371181e-01", "2.68067772490389322e-03",
     "1.62824170038242295e-03", "-9.51592254519715870e-05", "5.15138902046611451e-05"},
};

// a * a + b * b + c * c of three locals.
std::string SumOfSquares(const std::string& a, const std::string& b, const std::string& c)
{
    return Local(a) + Local(a) + "mul.v.v\n" + Local(b) + Local(b) + "mul.v.v\nadd.v.v\n" + Local(c) + Local(c) +
           "mul.v.v\nadd.v.v\n";
}

// The body's member, read into a local of the name given.
std::string Load(const std::string& body, const std::string& member, const std::string& local)
{
    return Local(body) + Member(member) + SetLocal(local);
}

} // namespace

// The n-body simulation of the sun and the four outer planets, a million
// steps of 0.01; bodies are structs { x, y, z, vx, vy, vz, mass } in an
// array. The result is floor(energy * 10^9) before and after.
WholeProgram Program_NBody()
{
    WholeProgram p;
    p.name = "NBody";
    // function body(x, y, z, vx, vy, vz, mass) {
    //     return { x : x, y : y, z : z, vx : vx * DAYS_PER_YEAR, vy : vy * DAYS_PER_YEAR,
    //              vz : vz * DAYS_PER_YEAR, mass : mass * SOLAR_MASS };
    // }
    const std::string days = std::string("push.d ") + kDaysPerYear + "\nmul.d.v\n";
    const std::string body =
        Struct({{"x", Arg(0)}, {"y", Arg(1)}, {"z", Arg(2)}, {"vx", Arg(3) + days}, {"vy", Arg(4) + days},
                {"vz", Arg(5) + days}, {"mass", Arg(6) + "push.d " + kSolarMass + "\nmul.d.v\n"}}) +
        "ret.v\n";
    // function advance(bodies, n, dt) {
    //     for (var i = 0; i < n; i++) {
    //         var bi = bodies[i];
    //         var bix = bi.x, biy = bi.y, biz = bi.z, bimass = bi.mass;
    //         var bivx = bi.vx, bivy = bi.vy, bivz = bi.vz;
    //         for (var j = i + 1; j < n; j++) {
    //             var bj = bodies[j];
    //             var dx = bix - bj.x, dy = biy - bj.y, dz = biz - bj.z;
    //             var d2 = dx * dx + dy * dy + dz * dz;
    //             var mag = sqrt(d2);
    //             mag = dt / (mag * d2);
    //             var bm = bj.mass * mag;
    //             bivx = bivx - dx * bm; bivy = bivy - dy * bm; bivz = bivz - dz * bm;
    //             bm = bimass * mag;
    //             bj.vx = bj.vx + dx * bm; bj.vy = bj.vy + dy * bm; bj.vz = bj.vz + dz * bm;
    //         }
    //         bi.vx = bivx; bi.vy = bivy; bi.vz = bivz;
    //         bi.x = bix + dt * bivx; bi.y = biy + dt * bivy; bi.z = biz + dt * bivz;
    //     }
    // }
    std::string pair = Element("bodies", Local("j")) + SetLocal("bj");
    for (const char* axis : {"x", "y", "z"})
        pair += Local(std::string("bi") + axis) + Local("bj") + Member(axis) + "sub.v.v\n" +
                SetLocal(std::string("d") + axis);
    pair += SumOfSquares("dx", "dy", "dz") + SetLocal("d2") + Call("sqrt", {Local("d2")}) + SetLocal("mag") +
            Arg(2) + Local("mag") + Local("d2") + "mul.v.v\ndiv.v.v\n" + SetLocal("mag") + Local("bj") +
            Member("mass") + Local("mag") + "mul.v.v\n" + SetLocal("bm");
    for (const char* axis : {"x", "y", "z"})
        pair += Local(std::string("biv") + axis) + Local(std::string("d") + axis) + Local("bm") + "mul.v.v\nsub.v.v\n" +
                SetLocal(std::string("biv") + axis);
    pair += Local("bimass") + Local("mag") + "mul.v.v\n" + SetLocal("bm");
    for (const char* axis : {"x", "y", "z"})
        pair += Local("bj") + Member(std::string("v") + axis) + Local(std::string("d") + axis) + Local("bm") +
                "mul.v.v\nadd.v.v\n" + Local("bj") + SetMember(std::string("v") + axis);
    std::string one = Element("bodies", Local("i")) + SetLocal("bi") + Load("bi", "x", "bix") + Load("bi", "y", "biy") +
                      Load("bi", "z", "biz") + Load("bi", "mass", "bimass") + Load("bi", "vx", "bivx") +
                      Load("bi", "vy", "bivy") + Load("bi", "vz", "bivz") +
                      For("pairs", "j", Local("i") + "push.i.e 1\nadd.i.v\n", Arg(1), pair);
    for (const char* axis : {"x", "y", "z"})
        one += Local(std::string("biv") + axis) + Local("bi") + SetMember(std::string("v") + axis);
    for (const char* axis : {"x", "y", "z"})
        one += Local(std::string("bi") + axis) + Arg(2) + Local(std::string("biv") + axis) + "mul.v.v\nadd.v.v\n" +
               Local("bi") + SetMember(axis);
    const std::string advance = Arg(0) + SetLocal("bodies") + For("bodies", "i", kZero, Arg(1), one) + "exit.i\n";
    // function energy(bodies, n) {
    //     var e = 0.0;
    //     for (var i = 0; i < n; i++) {
    //         var bi = bodies[i];
    //         var vx = bi.vx, vy = bi.vy, vz = bi.vz, bim = bi.mass;
    //         e = e + 0.5 * bim * (vx * vx + vy * vy + vz * vz);
    //         for (var j = i + 1; j < n; j++) {
    //             var bj = bodies[j];
    //             var dx = bi.x - bj.x, dy = bi.y - bj.y, dz = bi.z - bj.z;
    //             e = e - bim * bj.mass / sqrt(dx * dx + dy * dy + dz * dz);
    //         }
    //     }
    //     return e;
    // }
    std::string potential = Element("bodies", Local("j")) + SetLocal("bj");
    for (const char* axis : {"x", "y", "z"})
        potential += Local("bi") + Member(axis) + Local("bj") + Member(axis) + "sub.v.v\n" +
                     SetLocal(std::string("d") + axis);
    potential += Local("e") + Local("bim") + Local("bj") + Member("mass") + "mul.v.v\n" +
                 Call("sqrt", {SumOfSquares("dx", "dy", "dz")}) + "div.v.v\nsub.v.v\n" + SetLocal("e");
    const std::string energy =
        Arg(0) + SetLocal("bodies") + "push.d 0\npop.v.d local.e\n" +
        For("bodies", "i", kZero, Arg(1),
            Element("bodies", Local("i")) + SetLocal("bi") + Load("bi", "vx", "vx") + Load("bi", "vy", "vy") +
                Load("bi", "vz", "vz") + Load("bi", "mass", "bim") + Local("e") + "push.d 0.5\n" + Local("bim") +
                "mul.v.d\n" + SumOfSquares("vx", "vy", "vz") + "mul.v.v\nadd.v.v\n" + SetLocal("e") +
                For("pairs", "j", Local("i") + "push.i.e 1\nadd.i.v\n", Arg(1), potential)) +
        Local("e") + "ret.v\n";
    p.scripts = {{"body", body, 0, 7}, {"advance", advance, 18, 3}, {"energy", energy, 13, 2}};
    // var bodies = [body(...), ...], n = array_length(bodies);
    // var px = 0.0, py = 0.0, pz = 0.0;
    // for (var i = 0; i < n; i++) {
    //     var b = bodies[i];
    //     px = px + b.vx * b.mass; py = py + b.vy * b.mass; pz = pz + b.vz * b.mass;
    // }
    // bodies[0].vx = -px / SOLAR_MASS; bodies[0].vy = -py / SOLAR_MASS; bodies[0].vz = -pz / SOLAR_MASS;
    // var before = floor(energy(bodies, n) * 1000000000);
    // for (var step = 0; step < 1000000; step++) advance(bodies, n, 0.01);
    // r = string(before) + " " + string(floor(energy(bodies, n) * 1000000000));
    std::vector<std::string> bodies;
    for (const auto& b : kBodies) {
        std::vector<std::string> arguments;
        for (const char* figure : b)
            arguments.push_back(std::string("push.d ") + figure + "\nconv.d.v\n");
        bodies.push_back(Call("body", arguments));
    }
    std::string momentum = Element("bodies", Local("i")) + SetLocal("b");
    for (const char* axis : {"x", "y", "z"})
        momentum += Local(std::string("p") + axis) + Local("b") + Member(std::string("v") + axis) + Local("b") +
                    Member("mass") + "mul.v.v\nadd.v.v\n" + SetLocal(std::string("p") + axis);
    p.work = Call("@@NewQESArray@@", bodies) + SetLocal("bodies") + Call("array_length", {Local("bodies")}) +
             SetLocal("n") + "push.d 0\npop.v.d local.px\npush.d 0\npop.v.d local.py\npush.d 0\npop.v.d local.pz\n" +
             For("momentum", "i", kZero, Local("n"), momentum);
    for (const char* axis : {"x", "y", "z"})
        p.work += Local(std::string("p") + axis) + "neg.v\npush.d " + kSolarMass + "\ndiv.d.v\n" +
                  Element("bodies", "push.i.e 0\nconv.i.v\n") + SetMember(std::string("v") + axis);
    const std::string energyFigure =
        Call("floor", {Call("energy", {Local("bodies"), Local("n")}) + "push.d 1000000000\nmul.d.v\n"});
    p.work += energyFigure + SetLocal("before") +
              For("steps", "step", kZero, "push.i 1000000\nconv.i.v\n",
                  Call("advance", {Local("bodies"), Local("n"), "push.d 0.01\nconv.d.v\n"}) + "popz.v\n") +
              Call("string", {Local("before")}) + "push.s \" \"\nadd.s.v\n" + Call("string", {energyFigure}) +
              "add.v.v\n" + SetLocal("r");
    p.workLocals = 10;
    p.lua = R"(
local pi = 3.141592653589793
local solar_mass = 4 * pi * pi
local days_per_year = 365.24
local function body(x, y, z, vx, vy, vz, mass)
  return { x = x, y = y, z = z, vx = vx * days_per_year, vy = vy * days_per_year, vz = vz * days_per_year,
           mass = mass * solar_mass }
end
local function advance(bodies, n, dt)
  for i = 1, n do
    local bi = bodies[i]
    local bix, biy, biz, bimass = bi.x, bi.y, bi.z, bi.mass
    local bivx, bivy, bivz = bi.vx, bi.vy, bi.vz
    for j = i + 1, n do
      local bj = bodies[j]
      local dx, dy, dz = bix - bj.x, biy - bj.y, biz - bj.z
      local d2 = dx * dx + dy * dy + dz * dz
      local mag = math.sqrt(d2)
      mag = dt / (mag * d2)
      local bm = bj.mass * mag
      bivx = bivx - dx * bm
      bivy = bivy - dy * bm
      bivz = bivz - dz * bm
      bm = bimass * mag
      bj.vx = bj.vx + dx * bm
      bj.vy = bj.vy + dy * bm
      bj.vz = bj.vz + dz * bm
    end
    bi.vx = bivx
    bi.vy = bivy
    bi.vz = bivz
    bi.x = bix + dt * bivx
    bi.y = biy + dt * bivy
    bi.z = biz + dt * bivz
  end
end
local function energy(bodies, n)
  local e = 0.0
  for i = 1, n do
    local bi = bodies[i]
    local vx, vy, vz, bim = bi.vx, bi.vy, bi.vz, bi.mass
    e = e + 0.5 * bim * (vx * vx + vy * vy + vz * vz)
    for j = i + 1, n do
      local bj = bodies[j]
      local dx, dy, dz = bi.x - bj.x, bi.y - bj.y, bi.z - bj.z
      e = e - bim * bj.mass / math.sqrt(dx * dx + dy * dy + dz * dz)
    end
  end
  return e
end
local t = os.clock()
local bodies = {
  body(0, 0, 0, 0, 0, 0, 1),
  body(4.84143144246472090e+00, -1.16032004402742839e+00, -1.03622044471123109e-01,
       1.66007664274403694e-03, 7.69901118419740425e-03, -6.90460016972063023e-05, 9.54791938424326609e-04),
  body(8.34336671824457987e+00, 4.12479856412430479e+00, -4.03523417114321381e-01,
       -2.76742510726862411e-03, 4.99852801234917238e-03, 2.30417297573763929e-05, 2.85885980666130812e-04),
  body(1.28943695621391310e+01, -1.51111514016986312e+01, -2.23307578892655734e-01,
       2.96460137564761618e-03, 2.37847173959480950e-03, -2.96589568540237556e-05, 4.36624404335156298e-05),
  body(1.53796971148509165e+01, -2.59193146099879641e+01, 1.79258772950371181e-01,
       2.68067772490389322e-03, 1.62824170038242295e-03, -9.51592254519715870e-05, 5.15138902046611451e-05),
}
local n = #bodies
local px, py, pz = 0.0, 0.0, 0.0
for i = 1, n do
  local b = bodies[i]
  px = px + b.vx * b.mass
  py = py + b.vy * b.mass
  pz = pz + b.vz * b.mass
end
bodies[1].vx = -px / solar_mass
bodies[1].vy = -py / solar_mass
bodies[1].vz = -pz / solar_mass
local before = math.floor(energy(bodies, n) * 1e9)
for step = 1, 1000000 do advance(bodies, n, 0.01) end
print(os.clock() - t, before .. " " .. math.floor(energy(bodies, n) * 1e9))
)";
    p.expected = "-169075164 -169086185";
    return p;
}

// Fannkuch-redux of 9: over every permutation of 0..8 in the usual order,
// the flips of its front that bring 0 first; the result is the checksum
// (flip counts added for even permutations, taken away for odd ones) and
// the largest count.
WholeProgram Program_Fannkuch()
{
    WholeProgram p;
    p.name = "Fannkuch";
    // function fannkuch(n) {
    //     var perm = array_create(n), count = array_create(n), work = array_create(n);
    //     for (var i = 0; i < n; i++) perm[i] = i;
    //     var checksum = 0, max_flips = 0, permutations = 0, r = n;
    //     while (true) {
    //         while (r != 1) { count[r - 1] = r; r = r - 1; }
    //         var first = perm[0];
    //         if (first != 0) {
    //             for (var i = 0; i < n; i++) work[i] = perm[i];
    //             var flips = 0;
    //             while (first != 0) {
    //                 var i = 0, j = first;
    //                 while (i < j) { var swap = work[i]; work[i] = work[j]; work[j] = swap; i = i + 1; j = j - 1; }
    //                 flips = flips + 1;
    //                 first = work[0];
    //             }
    //             if (flips > max_flips) max_flips = flips;
    //             if (permutations mod 2 == 0) checksum = checksum + flips; else checksum = checksum - flips;
    //         }
    //         while (true) {
    //             if (r == n) return string(checksum) + " " + string(max_flips);
    //             var first0 = perm[0];
    //             for (var i = 0; i < r; i++) perm[i] = perm[i + 1];
    //             perm[r] = first0;
    //             count[r] = count[r] - 1;
    //             if (count[r] > 0) break;
    //             r = r + 1;
    //         }
    //         permutations = permutations + 1;
    //     }
    // }
    std::string code = Arg(0) + SetLocal("n");
    for (const char* array : {"perm", "count", "work"})
        code += Call("array_create", {Local("n")}) + SetLocal(array);
    code += For("init", "i", kZero, Local("n"), Local("i") + SetElement("perm", Local("i"))) +
            "push.i.e 0\npop.v.i local.checksum\npush.i.e 0\npop.v.i local.max_flips\n"
            "push.i.e 0\npop.v.i local.permutations\n" +
            Local("n") + SetLocal("r") +
            "outer:\ncounts:\n" + Local("r") + "push.i.e 1\nset.i.v ne\nbf counts_end\n" + Local("r") +
            SetElement("count", Local("r") + "push.i.e 1\nsub.i.v\n") + Step("r", -1) + "b counts\ncounts_end:\n" +
            Element("perm", "push.i.e 0\nconv.i.v\n") + SetLocal("first") + Local("first") +
            "push.i.e 0\nset.i.v ne\nbf permute\n" +
            For("copy", "i", kZero, Local("n"), Element("perm", Local("i")) + SetElement("work", Local("i"))) +
            "push.i.e 0\npop.v.i local.flips\nflip:\n" + Local("first") + "push.i.e 0\nset.i.v ne\nbf flip_end\n" +
            "push.i.e 0\npop.v.i local.i\n" + Local("first") + SetLocal("j") + "swap:\n" + Local("i") + Local("j") +
            "set.v.v lt\nbf swap_end\n" + Element("work", Local("i")) + SetLocal("swap") +
            Element("work", Local("j")) + SetElement("work", Local("i")) + Local("swap") +
            SetElement("work", Local("j")) + Step("i", 1) + Step("j", -1) + "b swap\nswap_end:\n" + Step("flips", 1) +
            Element("work", "push.i.e 0\nconv.i.v\n") + SetLocal("first") + "b flip\nflip_end:\n" +
            Local("flips") + Local("max_flips") + "set.v.v gt\nbf no_max\n" + Local("flips") +
            SetLocal("max_flips") + "no_max:\n" + Local("permutations") +
            "push.i.e 2\nmod.i.v\npush.i.e 0\nset.i.v eq\nbf odd\n" + Local("checksum") + Local("flips") +
            "add.v.v\n" + SetLocal("checksum") + "b permute\nodd:\n" + Local("checksum") + Local("flips") +
            "sub.v.v\n" + SetLocal("checksum") + "permute:\nnext:\n" + Local("r") + Local("n") +
            "set.v.v eq\nbf rotate_first\n" + Call("string", {Local("checksum")}) + "push.s \" \"\nadd.s.v\n" +
            Call("string", {Local("max_flips")}) + "add.v.v\nret.v\nrotate_first:\n" +
            Element("perm", "push.i.e 0\nconv.i.v\n") + SetLocal("first0") +
            For("rotate", "i", kZero, Local("r"),
                Element("perm", Local("i") + "push.i.e 1\nadd.i.v\n") + SetElement("perm", Local("i"))) +
            Local("first0") + SetElement("perm", Local("r")) + Element("count", Local("r")) + "push.i.e 1\nsub.i.v\n" +
            SetElement("count", Local("r")) + Element("count", Local("r")) + "push.i.e 0\nset.i.v gt\nbt next_end\n" +
            Step("r", 1) + "b next\nnext_end:\n" + Step("permutations", 1) + "b outer\n";
    p.scripts = {{"fannkuch", code, 14, 1}};
    p.work = Call("fannkuch", {"push.i.e 9\nconv.i.v\n"}) + SetLocal("r");
    p.workLocals = 0;
    p.lua = R"(
local function fannkuch(n)
  local perm, count, work = {}, {}, {}
  for i = 0, n - 1 do perm[i] = i end
  local checksum, max_flips, permutations = 0, 0, 0
  local r = n
  while true do
    while r ~= 1 do
      count[r - 1] = r
      r = r - 1
    end
    local first = perm[0]
    if first ~= 0 then
      for i = 0, n - 1 do work[i] = perm[i] end
      local flips = 0
      while first ~= 0 do
        local i, j = 0, first
        while i < j do
          local swap = work[i]
          work[i] = work[j]
          work[j] = swap
          i = i + 1
          j = j - 1
        end
        flips = flips + 1
        first = work[0]
      end
      if flips > max_flips then max_flips = flips end
      if permutations % 2 == 0 then checksum = checksum + flips else checksum = checksum - flips end
    end
    while true do
      if r == n then return checksum .. " " .. max_flips end
      local first0 = perm[0]
      for i = 0, r - 1 do perm[i] = perm[i + 1] end
      perm[r] = first0
      count[r] = count[r] - 1
      if count[r] > 0 then break end
      r = r + 1
    end
    permutations = permutations + 1
  end
end
local t = os.clock()
local result = fannkuch(9)
print(os.clock() - t, result)
)";
    p.expected = "8629 30";
    return p;
}

// A ds_map keyed by 200,000 strings built in a loop ("key" + string(i div 7)
// + "_" + string(i mod 7)), then every key built again and looked up. The
// result is the map's size and the sum of the values found.
WholeProgram Program_MapKeys()
{
    WholeProgram p;
    p.name = "MapKeys";
    const std::string key = "push.s \"key\"\n" + Call("string", {Local("i") + "push.i.e 7\nrem.i.v\n"}) +
                            "add.v.s\npush.s \"_\"\nadd.s.v\n" +
                            Call("string", {Local("i") + "push.i.e 7\nmod.i.v\n"}) + "add.v.v\n";
    const std::string count = "push.i 200000\nconv.i.v\n";
    // var m = ds_map_create();
    // for (var i = 0; i < 200000; i++) ds_map_add(m, "key" + string(i div 7) + "_" + string(i mod 7), i);
    // var sum = 0.0;
    // for (var i = 0; i < 200000; i++) sum = sum + ds_map_find_value(m, "key" + ... same key);
    // r = string(ds_map_size(m)) + " " + string(sum);
    // ds_map_destroy(m);
    p.work = Call("ds_map_create", {}) + SetLocal("m") +
             For("fill", "i", kZero, count, Call("ds_map_add", {Local("m"), key, Local("i")}) + "popz.v\n") +
             "push.d 0\npop.v.d local.sum\n" +
             For("find", "i", kZero, count,
                 Local("sum") + Call("ds_map_find_value", {Local("m"), key}) + "add.v.v\n" + SetLocal("sum")) +
             Call("string", {Call("ds_map_size", {Local("m")})}) + "push.s \" \"\nadd.s.v\n" +
             Call("string", {Local("sum")}) + "add.v.v\n" + SetLocal("r") + Call("ds_map_destroy", {Local("m")}) +
             "popz.v\n";
    p.workLocals = 3;
    p.lua = R"(
local t = os.clock()
local m = {}
for i = 0, 199999 do
  m["key" .. (i // 7) .. "_" .. (i % 7)] = i
end
local size = 0
for _ in pairs(m) do size = size + 1 end
local sum = 0
for i = 0, 199999 do
  sum = sum + m["key" .. (i // 7) .. "_" .. (i % 7)]
end
print(os.clock() - t, size .. " " .. sum)
)";
    p.expected = "200000 19999900000";
    return p;
}

// Built-in calls in a loop of 200,000 rounds, as game code makes them: with
// a = i mod 10, sum += min(point_distance(0, 0, 3a, 4a), 20) + max(a, 3) +
// clamp(a, 2, 8) + lengthdir_x(a, 0) + power(2, a), then with s = "k" +
// string(i mod 97), sum += string_length(s) + string_pos("5", s). Every
// figure is a whole number, so both sides add them exactly.
WholeProgram Program_BuiltinLoops()
{
    WholeProgram p;
    p.name = "BuiltinLoops";
    const auto number = [](int n) { return "push.i.e " + std::to_string(n) + "\nconv.i.v\n"; };
    const std::string a = Local("a");
    const std::string distance = Call("point_distance", {kZero, kZero, a + "push.i.e 3\nmul.i.v\n", a + "push.i.e 4\nmul.i.v\n"});
    const std::string body =
        Local("i") + "push.i.e 10\nmod.i.v\n" + SetLocal("a") + Local("sum") + Call("min", {distance, number(20)}) +
        "add.v.v\n" + Call("max", {a, number(3)}) + "add.v.v\n" + Call("clamp", {a, number(2), number(8)}) +
        "add.v.v\n" + Call("lengthdir_x", {a, kZero}) + "add.v.v\n" + Call("power", {number(2), a}) + "add.v.v\n" +
        SetLocal("sum") + "push.s \"k\"\n" + Call("string", {Local("i") + "push.i.e 97\nmod.i.v\n"}) + "add.v.s\n" +
        SetLocal("s") + Local("sum") + Call("string_length", {Local("s")}) + "add.v.v\n" +
        Call("string_pos", {"push.s \"5\"\nconv.s.v\n", Local("s")}) + "add.v.v\n" + SetLocal("sum");
    // var sum = 0.0; for (var i = 0; i < 200000; i++) body; r = string(sum);
    p.work = "push.d 0\npop.v.d local.sum\n" + For("loop", "i", kZero, "push.i 200000\nconv.i.v\n", body) +
             Call("string", {Local("sum")}) + SetLocal("r");
    p.workLocals = 4;
    p.lua = R"(
local t = os.clock()
local sum = 0
for i = 0, 199999 do
  local a = i % 10
  sum = sum + math.min(math.sqrt((3 * a) ^ 2 + (4 * a) ^ 2), 20) + math.max(a, 3) + math.min(math.max(a, 2), 8) + a + 2 ^ a
  local s = "k" .. (i % 97)
  sum = sum + #s + (string.find(s, "5", 1, true) or 0)
end
print(os.clock() - t, string.format("%d", sum))
)";
    p.expected = "26994226";
    return p;
}
