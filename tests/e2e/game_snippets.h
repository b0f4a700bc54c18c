// Assembler snippets the end-to-end games are written with: argument
// pushes, calls, printing and ending the game, the header of a game
// description and a per-frame counter in global.frames.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "gamebuild/game_builder.h"

// Each pushes one argument value.
std::string Int(int v);
std::string Real(const char* v);
std::string Text(const std::string& v);

// A call with its arguments given first to last (pushed last first); Value
// leaves the result on the stack, Call drops it.
std::string Value(const std::string& name, const std::vector<std::string>& args = {});
std::string Call(const std::string& name, const std::vector<std::string>& args = {});

// Prints the value that `push` leaves on the stack.
std::string Print(const std::string& push);
// Prints a text.
std::string Say(const std::string& text);
// Prints the values the pushes leave, as strings joined by single spaces.
std::string Line(const std::vector<std::string>& pushes);
// A try around a call of `script` with the value `value` pushes: prints
// "type value" of the result, or the caught error's message. `label` names
// the catch code (one per use in a code entry); the caller keeps locals r and e.
std::string TryShape(const std::string& label, const std::string& script, const std::string& value);

// try { body } catch (e) { print(e.message) }; `label` names the catch code
// (one per use in a code entry); the caller keeps local e.
std::string PrintCaught(const std::string& label, const std::string& body);

// A script of one argument that returns its result, tried over many values.
struct ShapeScript {
    const char* name;
    std::string body;
};
// Adds each shape as a script and returns code that prints "<<", then
// "shape <name>" and TryShape's line for every value of each shape, then ">>".
std::string TryShapes(GameBuilder& b, const std::vector<ShapeScript>& shapes, const std::vector<std::string>& values);
// What TryShapes prints between "<<" and ">>" when shape s gives expected[s][v].
std::string ShapesOutput(const std::vector<ShapeScript>& shapes, const std::vector<std::vector<std::string>>& expected);
// Prints a variable ("self.x", "global.phase", ...).
std::string Show(const std::string& variable);
// Ends the game with an exit code.
std::string GameEnd(int code);
// Pushes the value of `key` in the asynchronous event's map; ShowAsync
// prints it.
std::string AsyncValue(const std::string& key);
std::string ShowAsync(const std::string& key);

// The first lines of a game description: its name, version 17 and one more
// header setting ("debugoff 1", "speed 60", ...).
std::string GameHeader(const std::string& name, const std::string& setting);

// The description of a shader `name` whose vertex stage places what is
// drawn through the matrices and hands its colour and texture coordinate to
// the pixel stage as v_Colour and v_TexCoord; the pixel stage runs
// `pixelCode` (GLSL, writing `colour`) with the further pixel-stage lines
// `pixelTables` ("    pixel block ...", "    pixel uniform ..."). A pixel
// stage reading zk_BaseTexture gets that sampler.
std::string DrawingShader(const std::string& name, const std::string& pixelCode, const std::string& pixelTables = "");

// Leaves the id of a new element of the layer "Assets" on the stack:
// `function` (layer_sequence_create, layer_sprite_create) at (x, y) showing
// asset `index`.
std::string NewAssetElement(const std::string& function, int x, int y, int index);
// The description of a room "room_only" with an asset layer "Assets" and a
// layer "Instances" holding one instance of `object` at (0, 0).
std::string AssetLayerRoom(const std::string& object);

// The description of a 4-frame sprite "sprite_walk" built on a sequence (6
// frames long, one frame per game frame, origin (1, 2), the loop mode given)
// whose frames track shows image 0 for two frames, image 1 for one and
// image 3 for three.
std::string WalkSprite(int loopMode);

// Writes the bytes as a file of the save area (through a buffer).
std::string SaveFile(const std::string& name, const std::vector<uint8_t>& bytes);

// A debug side file (FORM of DBGI, SCPT and DATA) in which each of the
// first 8 code indexes has the source text `source` and the line table
// `lines`: pairs of a pc and the code point in `source` it stands at.
std::string SideFileWithLines(const std::string& source, const std::vector<std::pair<uint32_t, uint32_t>>& lines);

// Adds one to global.frames.
std::string CountFrame();
// Branches to `label` unless global.frames equals `frame`.
std::string UnlessFrame(int frame, const std::string& label);
// Code that runs only in frame `frame` of the frame counter.
std::string AtFrame(int frame, const std::string& code);
// Goes before CountFrame in a step: the step ends here, before frame
// `frame` is counted, until `ready` pushes true or 600 steps have waited, so
// the phase of that frame comes once the audio threads or the mixer have
// got that far however slowly the frames come. The game's create event
// zeroes global.waits.
std::string WaitBefore(int frame, const std::string& ready);
// A step that counts frames and prints `variable` each frame, after a line
// "<<" in the first; at frame `last` it prints ">>" and ends the game with
// exit code 0.
std::string ShowEachFrame(const std::string& variable, int last);

// The rest of a game of one object "painter" after its header lines (and
// any assets): its create event zeroes global.frames, then runs `create`;
// its draw event runs `draw`; its step counts frames and in frame `frame`
// runs `finish`, which ends the game. The painter stands in one room with
// the given attributes ("colour 0x00FF00", ...).
std::string PainterGame(const std::string& create, const std::string& draw, int frame, const std::string& finish,
                        const std::string& roomAttributes);

// Makes the game's objects one object "tester" whose create event runs the
// code entry `createCode`, and adds a room holding one tester on its
// instance layer.
void AddTesterRoom(GameBuilder& builder, const std::string& createCode);

// Adds a room "room0" whose instance layer holds one instance of each object
// index in `objects`, in that order, with ids 100001 on.
void AddRoomOfInstances(GameBuilder& builder, const std::vector<int32_t>& objects);

// The report the runner prints for an error that the tester's create event
// did not catch: `body` (the message and the position lines below it), then
// the call stack's lines. `action` is the action number in the header: the
// trailing digits of a create code named "qes_Object_...", else 1.
std::string TesterCreateError(const std::string& body, const std::vector<std::string>& stack, int32_t action = 1);
