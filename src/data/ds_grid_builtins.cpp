// Script built-ins of grids: whole-grid and single-cell operations, and the
// switch between the checking and the unchecked ds_grid_set / ds_grid_get.
#include "data/ds_builtin_util.h"
#include "data/ds_grid.h"
#include "data/ds_grid_builtins.h"
#include "data/ds_tables.h"

bool DsChecksEnabled = true;

namespace {

DsGrid* FetchGrid(RValue* args) { return DsFetch(DsGridTable, args, 0); }

void ds_grid_create(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t width = HVGetInt32(args, 0);
    const int32_t height = HVGetInt32(args, 1);
    const int32_t index = DsGrid_Create(width, height);
    // A refused size has already raised its script error in DsGrid_Create, and result is left
    // unwritten.
    if (index >= 0) DsResultReal(result, index);
}

void ds_grid_destroy(RValue&, CInstance*, CInstance*, int, RValue* args) { DsDestroyArg(DsGridTable, args); }

void ds_grid_copy(RValue&, CInstance*, CInstance*, int, RValue* args) { DsCopyArgs(DsGridTable, args); }

void ds_grid_resize(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    DsGrid* grid = FetchGrid(args);
    if (grid == nullptr) return;
    const int32_t width = HVGetInt32(args, 1);
    const int32_t height = HVGetInt32(args, 2);
    // Checked before Resize(), which drops the old storage at once, so a refused size leaves the
    // grid and its cells untouched.
    if (DsGrid_CheckSize("ds_grid_resize", width, height)) grid->Resize(width, height);
}

void ds_grid_width(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Written first so that the result is the number 0 when no grid is fetched.
    DsResultReal(result, 0);
    if (DsGrid* grid = FetchGrid(args)) DsResultReal(result, grid->Width());
}

void ds_grid_height(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DsResultReal(result, 0);
    if (DsGrid* grid = FetchGrid(args)) DsResultReal(result, grid->Height());
}

void ds_grid_clear(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The size stays; every cell takes the second argument.
    if (DsGrid* grid = FetchGrid(args)) grid->Fill(&args[1]);
}

// The grid and cell of a write; null (after the console line) when the cell is outside.
DsGrid* WriteTarget(RValue* args, int32_t* x, int32_t* y)
{
    // The handle is read here rather than through FetchGrid because the console line below needs
    // its number.
    const int32_t index = HVGetInt32(args, 0);
    DsGrid* grid = DsGridTable.Get(index);
    if (grid == nullptr) {
        // A missing grid raises a script error, while a cell outside the grid only writes a
        // console line. Callers see null for both and must return without storing.
        RaiseRuntimeError("%s", DsErrorNoStructure);
        return nullptr;
    }
    *x = HVGetInt32(args, 1);
    *y = HVGetInt32(args, 2);
    if (!grid->Inside(*x, *y)) {
        DsConsole("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", index, *x, *y, grid->Width(),
                  grid->Height());
        return nullptr;
    }
    return grid;
}

void ds_grid_set(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    int32_t x, y;
    // x and y are set only once the grid is found, and are used here only when WriteTarget
    // returned a grid.
    if (DsGrid* grid = WriteTarget(args, &x, &y)) grid->SetCell(x, y, &args[3]);
}

// Stores like ds_grid_set and gives back the new value, whereas ds_grid_set_post gives back the
// one that was replaced. When the target is refused, result is left unwritten.
void ds_grid_set_pre(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    int32_t x, y;
    DsGrid* grid = WriteTarget(args, &x, &y);
    if (grid == nullptr) return;
    grid->SetCell(x, y, &args[3]);
    DsResultCopy(result, &args[3]);
}

void ds_grid_set_post(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    int32_t x, y;
    DsGrid* grid = WriteTarget(args, &x, &y);
    if (grid == nullptr) return;
    // Has to come before SetCell(), which replaces the cell's value; afterwards the old value
    // could no longer be read.
    DsResultCopy(result, grid->Cell(x, y));
    grid->SetCell(x, y, &args[3]);
}

// Shared body of ds_grid_add and ds_grid_multiply: changes the cell in place with the fourth
// script argument, under the same target checks as ds_grid_set.
void Combine(RValue* args, int operation)
{
    int32_t x, y;
    DsGrid* grid = WriteTarget(args, &x, &y);
    if (grid == nullptr) return;
    // Need() comes before the scope because it may create the proxy, and the scope is given the
    // proxy pointer as it stands at that moment. The other way round, the first collectable value
    // could be combined with a null owner.
    grid->Owner().Need(&args[3]);
    // Lives to the end of the function, so that CombineRValues() runs with this grid's proxy as
    // the owner.
    DsOwnerScope scope(grid->Owner().proxy);
    CombineRValues(operation, grid->Cell(x, y), &args[3]);
}

// The number selects the operation in CombineRValues(): 2 for this one, 3 for the multiplication
// below.
void ds_grid_add(RValue&, CInstance*, CInstance*, int, RValue* args) { Combine(args, 2); }
void ds_grid_multiply(RValue&, CInstance*, CInstance*, int, RValue* args) { Combine(args, 3); }

void ds_grid_get(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t index = HVGetInt32(args, 0);
    DsGrid* grid = DsGridTable.Get(index);
    if (grid == nullptr) {
        // Raises the error and leaves result unwritten, unlike the case of an outside cell, which
        // reports to the console and returns undefined.
        RaiseRuntimeError("%s", DsErrorNoStructure);
        return;
    }
    const int32_t x = HVGetInt32(args, 1);
    const int32_t y = HVGetInt32(args, 2);
    if (!grid->Inside(x, y)) {
        DsConsole("Grid %d, index out of bounds reading [%d,%d] - size is [%d,%d]\n", index, x, y, grid->Width(),
                  grid->Height());
        DsResultUndefined(result);
        return;
    }
    // The script gets a copy, so later writes to the cell do not go through this result.
    DsResultCopy(result, grid->Cell(x, y));
}

// Release-mode forms: no reports; a missing grid or a cell outside it is ignored.
void DsGridSetUnchecked(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    DsGrid* grid = DsGridTable.Get(HVGetInt32(args, 0));
    const int32_t x = HVGetInt32(args, 1);
    const int32_t y = HVGetInt32(args, 2);
    // The same range test as in the checking form stays, since SetCell() does not test the
    // position itself. Only the reports are dropped.
    if (grid != nullptr && grid->Inside(x, y)) grid->SetCell(x, y, &args[3]);
}

void DsGridGetUnchecked(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DsGrid* grid = DsGridTable.Get(HVGetInt32(args, 0));
    const int32_t x = HVGetInt32(args, 1);
    const int32_t y = HVGetInt32(args, 2);
    // A missing grid and an outside cell both give undefined, so a script cannot tell them apart
    // from a cell that holds undefined.
    if (grid != nullptr && grid->Inside(x, y)) DsResultCopy(result, grid->Cell(x, y));
    else DsResultUndefined(result);
}

void ds_grid_shuffle(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (DsGrid* grid = FetchGrid(args)) grid->Shuffle();
}

void ds_grid_write(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (DsGrid* grid = FetchGrid(args)) DsResultString(result, grid->Write());
}

void ds_grid_read(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    DsGrid* grid = FetchGrid(args);
    if (grid == nullptr) return;
    const char* text = HVGetString(args, 1);
    // The flag is an optional third argument. Testing argc first keeps args[2] from being read in
    // a call with two arguments.
    const bool legacy = argc >= 3 && HVGetInt32(args, 2) > 0;
    // The name is passed along for the error that Read() raises on bad cell data. The return value
    // is not needed here, as a failed read leaves the grid unchanged.
    grid->Read(text, legacy, "ds_grid_read");
}

void ds_grid_sort(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    DsGrid* grid = FetchGrid(args);
    if (grid == nullptr) return;
    const int32_t column = HVGetInt32(args, 1);
    // The column is not checked here: Sort() returns without any change or report when it lies
    // outside the grid.
    grid->Sort(column, HVGetBool(args, 2));
}

}  // namespace

// Switches only the plain set and get, both together, between the reporting and the silent forms.
// The other grid built-ins, including ds_grid_set_pre and ds_grid_set_post, keep their checks in
// either mode.
void DsGrid_SelectBuiltins(bool checked)
{
    SetBuiltinFunction("ds_grid_set", checked ? ds_grid_set : DsGridSetUnchecked);
    SetBuiltinFunction("ds_grid_get", checked ? ds_grid_get : DsGridGetUnchecked);
}

// Registers the grid built-ins apart from ds_grid_get, which DsGrid_RegisterGet adds. The last
// number matches the arguments a handler requires: 4 for ds_grid_set means grid, x, y and value,
// read as args[0] to args[3].
void RegisterDsGridFunctions()
{
    AddBuiltinFunction("ds_grid_create", ds_grid_create, 2);
    AddBuiltinFunction("ds_grid_destroy", ds_grid_destroy, 1);
    AddBuiltinFunction("ds_grid_copy", ds_grid_copy, 2);
    AddBuiltinFunction("ds_grid_resize", ds_grid_resize, 3);
    AddBuiltinFunction("ds_grid_width", ds_grid_width, 1);
    AddBuiltinFunction("ds_grid_height", ds_grid_height, 1);
    AddBuiltinFunction("ds_grid_clear", ds_grid_clear, 2);
    AddBuiltinFunction("ds_grid_set", ds_grid_set, 4);
    AddBuiltinFunction("ds_grid_set_pre", ds_grid_set_pre, 4);
    AddBuiltinFunction("ds_grid_set_post", ds_grid_set_post, 4);
    AddBuiltinFunction("ds_grid_add", ds_grid_add, 4);
    AddBuiltinFunction("ds_grid_multiply", ds_grid_multiply, 4);
    RegisterDsGridRegionFunctions();
    AddBuiltinFunction("ds_grid_shuffle", ds_grid_shuffle, 1);
    AddBuiltinFunction("ds_grid_write", ds_grid_write, 1);
    // Registered with 2, the grid and the text; the handler looks for the legacy flag in a third
    // argument only when argc shows one.
    AddBuiltinFunction("ds_grid_read", ds_grid_read, 2);
    AddBuiltinFunction("ds_grid_sort", ds_grid_sort, 3);
}

// Adds the checking form, so reads report problems until DsGrid_SelectBuiltins(false) replaces it.
void DsGrid_RegisterGet() { AddBuiltinFunction("ds_grid_get", ds_grid_get, 3); }
