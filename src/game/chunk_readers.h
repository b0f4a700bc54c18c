// The game data unit reads the chunks it knows itself; the chunks whose
// owners live in other subsystems are read through readers installed here.
#pragma once

// Installs the reader of every such chunk (timelines, curves, paths,
// sprites, backgrounds, shaders, effects, embedded images, texture pages and
// groups, fonts, sounds, audio groups and entries, tags), with the timeline
// table they fill emptied first.
void GameData_InstallChunkReaders();
