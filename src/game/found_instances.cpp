/*
 * Turns the outcome of instance searches into script values: a single instance becomes a reference
 * or -4, and a vector of them becomes entries appended to a ds_list. The list is looked up by
 * index twice, once to validate the argument and again to fill it, each time under the data
 * structure lock.
 */
#include "game/found_instances.h"

#include <algorithm>

#include "data/ds_common.h"
#include "data/ds_list.h"
#include "data/ds_tables.h"
#include "lib/builtin_support.h"
#include "object/instance_ref.h"
#include "value/arg_fetchers.h"
#include "value/runtime_error.h"

namespace {

constexpr double kNoone = -4;

} // namespace

void SetResultInstanceOrNoone(RValue& result, const CInstance* instance)
{
    if (instance)
        SetResultInstanceRef(result, instance->i_id);
    else
        SetResultReal(result, kNoone);
}

bool FoundList_Fetch(RValue* args, int position, int32_t* index)
{
    *index = HVGetInt32(args, position);
    bool exists;
    {
        DsLockGuard lock;
        exists = DsListTable.Get(*index) != nullptr;
    }
    // Raised after the inner block has released the lock.
    if (!exists)
        RaiseRuntimeError("%s", DsErrorNoStructure);
    return exists;
}

void FoundList_Fill(RValue& result, int32_t listIndex, std::vector<CInstance*>& found, bool ordered, float x, float y)
{
    // Squared distances sort like real ones, and ties keep the order found.
    if (ordered) {
        auto distance = [x, y](const CInstance* i) {
            const float dx = i->i_x - x, dy = i->i_y - y;
            return dx * dx + dy * dy;
        };
        std::stable_sort(found.begin(), found.end(),
                         [&](const CInstance* a, const CInstance* b) { return distance(a) < distance(b); });
    }
    {
        DsLockGuard lock;
        // If the list is gone, nothing is added, yet the count is still returned.
        if (DsList* list = DsListTable.Get(listIndex))
            for (const CInstance* i : found) {
                RValue ref;
                InitInstanceRef(ref, i->i_id);
                list->Add(&ref);
            }
    }
    SetResultReal(result, static_cast<double>(found.size()));
}
