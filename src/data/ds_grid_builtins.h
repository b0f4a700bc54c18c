// Grid built-in switches shared with the release-mode built-in and the
// region unit.
#pragma once

// On while the game is not in release mode: the checking ds_grid_set and
// ds_grid_get are bound and the mixed-kind warnings of the min/max built-ins
// are computed.
extern bool DsChecksEnabled;

// Binds the checking (true) or the unchecked (false) ds_grid_set and ds_grid_get.
void DsGrid_SelectBuiltins(bool checked);

// Registration pieces of the grid units (called in the registrar's order).
void RegisterDsGridRegionFunctions();
void DsGrid_RegisterGet();
