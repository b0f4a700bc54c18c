// Path built-ins: queries, creation and deletion, control-point edits and the
// whole-path transforms. Getters and edits answer an invalid index with their
// default and do nothing else; only duplication, assignment, appending and
// deletion raise runtime errors.
#include "lib/builtin_support.h"
#include "object/path.h"
#include "object/path_table.h"
#include "resource/resource_builtins.h"
#include "value/arg_fetchers.h"
#include "value/runtime_error.h"

namespace {

// Gives null when argument 0 names no path, so callers test the pointer before using it. The
// lookup is done afresh in each built-in and the pointer is not kept between calls, since a path
// may be deleted in between.
CPath* PathArg(RValue* args)
{
    return Path_Get(HVGetInt32(args, 0));
}

// A control-point getter: -1 for an invalid path, else the field of point n
// (the default point (0, 0, 1) outside the points).
template <typename Field>
void PointGetter(RValue& result, RValue* args, Field field)
{
    const CPath* path = PathArg(args);
    // Argument 1 is read only when the path exists. The -1 answer can also be a real value: a
    // point at x = -1 reads the same as a missing path, and only path_exists tells the two apart.
    SetResultReal(result, path ? field(path->GetPoint(HVGetInt32(args, 1))) : -1.0);
}

} // namespace

ZK_RESOURCE_BUILTIN(path_exists)
{
    SetResultReal(result, Path_Exists(HVGetInt32(args, 0)) ? 1.0 : 0.0);
}

ZK_RESOURCE_BUILTIN(path_get_name)
{
    // The index goes straight to Path_GetName without the PathArg test of the getters below, so
    // the answer for an index without a path is that function's choice.
    SetResultString(result, Path_GetName(HVGetInt32(args, 0)));
}

ZK_RESOURCE_BUILTIN(path_get_length)
{
    const CPath* path = PathArg(args);
    SetResultReal(result, path ? path->GetLength() : -1.0);
}

ZK_RESOURCE_BUILTIN(path_get_kind)
{
    const CPath* path = PathArg(args);
    SetResultReal(result, path ? path->GetKind() : -1.0);
}

ZK_RESOURCE_BUILTIN(path_get_closed)
{
    const CPath* path = PathArg(args);
    // A missing path gives 0 here, not the -1 of the neighbouring getters, so it reads the same as
    // an open path.
    SetResultReal(result, path && path->GetClosed() ? 1.0 : 0.0);
}

ZK_RESOURCE_BUILTIN(path_get_precision)
{
    const CPath* path = PathArg(args);
    SetResultReal(result, path ? path->GetPrecision() : -1.0);
}

ZK_RESOURCE_BUILTIN(path_get_number)
{
    const CPath* path = PathArg(args);
    // A script that loops from 0 up to this number minus one does nothing for a missing path,
    // because -1 ends the loop before its first pass.
    SetResultReal(result, path ? path->GetCount() : -1.0);
}

ZK_RESOURCE_BUILTIN(path_get_point_x)
{
    PointGetter(result, args, [](const PathPoint& p) { return p.x; });
}

ZK_RESOURCE_BUILTIN(path_get_point_y)
{
    PointGetter(result, args, [](const PathPoint& p) { return p.y; });
}

ZK_RESOURCE_BUILTIN(path_get_point_speed)
{
    PointGetter(result, args, [](const PathPoint& p) { return p.speed; });
}

ZK_RESOURCE_BUILTIN(path_get_x)
{
    const CPath* path = PathArg(args);
    // Argument 1 is read as a float, so a fraction such as 0.25 reaches GetX intact, where
    // path_get_point_x reads a whole point number.
    SetResultReal(result, path ? path->GetX(HVGetFloat(args, 1)) : -1.0);
}

ZK_RESOURCE_BUILTIN(path_get_y)
{
    const CPath* path = PathArg(args);
    SetResultReal(result, path ? path->GetY(HVGetFloat(args, 1)) : -1.0);
}

ZK_RESOURCE_BUILTIN(path_get_speed)
{
    const CPath* path = PathArg(args);
    SetResultReal(result, path ? path->GetSpeed(HVGetFloat(args, 1)) : -1.0);
}

ZK_RESOURCE_BUILTIN(path_set_kind)
{
    if (CPath* path = PathArg(args)) path->SetKind(HVGetInt32(args, 1));
}

ZK_RESOURCE_BUILTIN(path_set_closed)
{
    if (CPath* path = PathArg(args)) path->SetClosed(HVGetBool(args, 1));
}

ZK_RESOURCE_BUILTIN(path_set_precision)
{
    if (CPath* path = PathArg(args)) path->SetPrecision(HVGetInt32(args, 1));
}

ZK_RESOURCE_BUILTIN(path_add)
{
    SetResultReal(result, Path_Add());
}

ZK_RESOURCE_BUILTIN(path_duplicate)
{
    // The 0 is set first so that the error branch leaves a defined real; the last line replaces it
    // with the result of Path_Duplicate.
    SetResultReal(result, 0);
    const int32_t index = HVGetInt32(args, 0);
    if (!Path_Exists(index)) {
        RaiseRuntimeError("Trying to duplicate non-existing path.");
        return;
    }
    SetResultReal(result, Path_Duplicate(index));
}

ZK_RESOURCE_BUILTIN(path_assign)
{
    const int32_t target = HVGetInt32(args, 0);
    const int32_t source = HVGetInt32(args, 1);
    // The two indices are held to different rules: the source must exist, while the target need
    // only lie within the table, whether or not it holds a path. With a count of 5, target 4
    // passes, while 5 and -1 are refused.
    if (!Path_Exists(source) || target < 0 || target >= Path_Count()) {
        RaiseRuntimeError("Error assigning a path.");
        return;
    }
    // A path assigned to itself is refused (with its own message) by the table.
    Path_Assign(target, source);
}

ZK_RESOURCE_BUILTIN(path_append)
{
    CPath* path = PathArg(args);
    // Only a missing first path raises this error; the lookup of argument 1 is handed to Append as
    // it comes.
    if (!path) {
        RaiseRuntimeError("Appending to non-existing path.");
        return;
    }
    path->Append(Path_Get(HVGetInt32(args, 1)));
}

ZK_RESOURCE_BUILTIN(path_delete)
{
    SetResultBool(result, false);
    // Path_Delete is both the existence test and the deletion, so no separate check comes before
    // it. The result is already false when the error is raised and turns true only after a
    // deletion.
    if (!Path_Delete(HVGetInt32(args, 0))) {
        RaiseRuntimeError("Trying to delete non-existing path.");
        return;
    }
    SetResultBool(result, true);
}

ZK_RESOURCE_BUILTIN(path_add_point)
{
    if (CPath* path = PathArg(args)) path->AddPoint(HVGetFloat(args, 1), HVGetFloat(args, 2), HVGetFloat(args, 3));
}

ZK_RESOURCE_BUILTIN(path_insert_point)
{
    // The point number comes first, which moves the three floats to arguments 2 to 4, one place
    // later than in path_add_point. Its range is not checked here.
    if (CPath* path = PathArg(args))
        path->InsertPoint(HVGetInt32(args, 1), HVGetFloat(args, 2), HVGetFloat(args, 3), HVGetFloat(args, 4));
}

ZK_RESOURCE_BUILTIN(path_change_point)
{
    if (CPath* path = PathArg(args))
        path->ChangePoint(HVGetInt32(args, 1), HVGetFloat(args, 2), HVGetFloat(args, 3), HVGetFloat(args, 4));
}

ZK_RESOURCE_BUILTIN(path_delete_point)
{
    if (CPath* path = PathArg(args)) path->DeletePoint(HVGetInt32(args, 1));
}

ZK_RESOURCE_BUILTIN(path_clear_points)
{
    if (CPath* path = PathArg(args)) path->Clear();
}

ZK_RESOURCE_BUILTIN(path_reverse)
{
    if (CPath* path = PathArg(args)) path->Reverse();
}

ZK_RESOURCE_BUILTIN(path_mirror)
{
    if (CPath* path = PathArg(args)) path->Mirror();
}

ZK_RESOURCE_BUILTIN(path_flip)
{
    if (CPath* path = PathArg(args)) path->Flip();
}

ZK_RESOURCE_BUILTIN(path_rotate)
{
    if (CPath* path = PathArg(args)) path->Rotate(HVGetFloat(args, 1));
}

ZK_RESOURCE_BUILTIN(path_rescale)
{
    // The two factors are passed separately, so a script that wants a uniform scale has to give
    // the same number twice.
    if (CPath* path = PathArg(args)) path->Scale(HVGetFloat(args, 1), HVGetFloat(args, 2));
}

ZK_RESOURCE_BUILTIN(path_shift)
{
    if (CPath* path = PathArg(args)) path->Shift(HVGetFloat(args, 1), HVGetFloat(args, 2));
}
