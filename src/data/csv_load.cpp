/*
 * Turns a comma-separated file into a grid of strings. The whole file is read into memory, parsed
 * into a table, and copied cell by cell into a new grid as wide as the table's column count.
 */
#include "data/csv_load.h"

#include "core/csv_parse.h"
#include "core/load_save.h"
#include "core/load_save_file.h"
#include "core/memory_manager.h"
#include "data/ds_grid.h"
#include "data/ds_tables.h"

#include <string>

int32_t LoadCSV(const char* name)
{
    std::string path;
    if (LoadSave_ExistsInSaveArea(name)) path = LoadSave_SavePath(name);
    else if (LoadSave_ExistsForRead(name)) path = LoadSave_ReadPath(name);
    else return -1;

    int32_t size = 0;
    uint8_t* data = LoadSave_ReadFile(path.c_str(), &size);
    if (data == nullptr) return -1;
    CsvTable table;
    const bool parsed = Csv_Parse(reinterpret_cast<const char*>(data), size_t(size), table);
    // Released before the parse result is tested, so success and failure both free the buffer.
    MemoryManager::Free(data);
    if (!parsed) return -1;

    const int64_t rows = int64_t(table.rows.size());
    // The product is formed in 64 bits: 70000 columns by 70000 rows gives 4900000000 instead of
    // wrapping past the limit.
    if (rows > INT32_MAX || int64_t(table.columns) * rows > DS_GRID_MAX_CELLS) return -1;
    const int32_t index = DsGrid_Create(table.columns, int32_t(rows));
    DsGrid* grid = DsGridTable.Get(index);
    if (grid == nullptr) return -1;
    for (int32_t y = 0; y < int32_t(rows); ++y) {
        const std::vector<std::string>& cells = table.rows[size_t(y)];
        for (int32_t x = 0; x < int32_t(cells.size()); ++x) {
            RValue value;
            CreateStringRValue(&value, cells[size_t(x)].c_str());
            grid->SetCell(x, y, &value);
            FreeRValue(&value);
        }
    }
    return index;
}
