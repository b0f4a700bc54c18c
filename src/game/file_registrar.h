// RegisterFileFunctions: the registrar of the file built-in unit (run in the
// "File.." group of the built-in registration). It empties the binary and
// text file tables and appends the unit's 64 built-ins in their fixed order:
// files, whole files and directories, the directory search, file names,
// parameters and environment, ini, HTTP, JSON, then zip_unzip and load_csv.
#pragma once

void RegisterFileFunctions();
