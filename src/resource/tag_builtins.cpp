// Asset tag built-ins: find assets by tag, and read, add, remove, test and
// clear the tags of one asset. An asset is named by a string (looked up by
// name, any type argument unused) or by an index with its type argument.
// Tag lists are a string or an array of strings; anything else prints a
// console line and gives the default result.
#include <vector>

#include "core/debug_console.h"
#include "lib/builtin_support.h"
#include "resource/asset_lookup.h"
#include "resource/resource_builtins.h"
#include "resource/tag_manager.h"
#include "value/arg_fetchers.h"
#include "value/ref_array.h"
#include "value/runtime_error.h"

namespace {

// The texts of a tag-list argument at `position`; false (after a console
// line) when the argument is neither a string nor an array.
bool GetTagListArgument(RValue* args, int position, const char* label, std::vector<const char*>* texts)
{
    const RValue& v = args[position];
    if (KindOf(v) == VALUE_STRING) {
        texts->push_back(v.pRefString->text);
        return true;
    }
    if (KindOf(v) == VALUE_ARRAY && v.pRefArray) {
        const RefArray* array = v.pRefArray;
        if (!array->items) {
            MainConsole->Output("%s: array parameter %d invalid\n", label, position + 1);
            return false;
        }
        for (int32_t i = 0; i < array->length; ++i)
            if (KindOf(array->items[i]) == VALUE_STRING) texts->push_back(array->items[i].pRefString->text);
        return true;
    }
    MainConsole->Output("%s: parameter %d should be string or array of strings\n", label, position + 1);
    return false;
}

struct AssetArg {
    int32_t index;
    int32_t type;
};

// The asset named by argument 0 with its type at `typePosition`; raises the
// built-in's type-required error for a number without its type.
AssetArg GetAssetArgument(RValue* args, int argc, int typePosition, const char* label)
{
    if (KindOf(args[0]) == VALUE_STRING) {
        AssetArg asset{-1, ASSET_NONE};
        asset.index = Asset_FindByName(args[0].pRefString->text, &asset.type);
        return asset;
    }
    if (argc <= typePosition) RaiseRuntimeError("%s() - asset type argument is required", label);
    return AssetArg{HVGetInt32(args, 0), HVGetInt32(args, typePosition)};
}

void CheckArgCount(int argc, int least, int most, const char* label)
{
    if (argc < least || argc > most) RaiseRuntimeError("%s() - wrong number of arguments", label);
}

void PushString(RefArray* array, const char* text)
{
    RValue v;
    CreateStringRValue(&v, text);
    array->Push(&v);
    FreeRValue(&v);
}

// The shared body of the four built-ins (asset, tags, [type]) with a 0/1 result.
template <typename Op>
void TagEdit(RValue& result, int argc, RValue* args, const char* label, Op op)
{
    SetResultReal(result, 0.0);
    CheckArgCount(argc, 2, 3, label);
    const AssetArg asset = GetAssetArgument(args, argc, 2, label);
    std::vector<const char*> texts;
    if (!GetTagListArgument(args, 1, label, &texts)) return;
    const bool done = op(asset, texts.data(), static_cast<int32_t>(texts.size()));
    SetResultReal(result, done ? 1.0 : 0.0);
}

} // namespace

ZK_RESOURCE_BUILTIN(tag_get_asset_ids)
{
    RefArray* array = SetResultNewArray(result);
    CheckArgCount(argc, 2, 2, "tag_get_asset_ids");
    std::vector<const char*> texts;
    if (!GetTagListArgument(args, 0, "tag_get_asset_ids", &texts)) return;
    const int32_t type = HVGetInt32(args, 1);
    for (int32_t id : TagManager::GetAssetIdsWithTags(texts.data(), static_cast<int32_t>(texts.size()), type)) {
        RValue v;
        InitReal(v, id);
        array->Push(&v);
    }
}

ZK_RESOURCE_BUILTIN(tag_get_assets)
{
    RefArray* array = SetResultNewArray(result);
    CheckArgCount(argc, 1, 1, "tag_get_assets");
    std::vector<const char*> texts;
    if (!GetTagListArgument(args, 0, "tag_get_assets", &texts)) return;
    for (const std::string& name : TagManager::GetAssetNamesWithTags(texts.data(), static_cast<int32_t>(texts.size())))
        PushString(array, name.c_str());
}

ZK_RESOURCE_BUILTIN(asset_get_tags)
{
    RefArray* array = SetResultNewArray(result);
    CheckArgCount(argc, 1, 2, "asset_get_tags");
    const AssetArg asset = GetAssetArgument(args, argc, 1, "asset_get_tags");
    if (asset.index < 0) return;
    if (const AssetTagList* list = TagManager::FindAssetTags(MakeAssetKey(asset.type, asset.index)))
        for (int32_t i = 0; i < list->count; ++i) PushString(array, list->tags[i]);
}

ZK_RESOURCE_BUILTIN(asset_add_tags)
{
    TagEdit(result, argc, args, "asset_add_tags", [](AssetArg a, const char** names, int32_t n) {
        return TagManager::AddAssetTags(a.index, a.type, names, n);
    });
}

ZK_RESOURCE_BUILTIN(asset_remove_tags)
{
    TagEdit(result, argc, args, "asset_remove_tags", [](AssetArg a, const char** names, int32_t n) {
        return TagManager::RemoveAssetTags(a.index, a.type, names, n);
    });
}

ZK_RESOURCE_BUILTIN(asset_has_tags)
{
    TagEdit(result, argc, args, "asset_has_tag", [](AssetArg a, const char** names, int32_t n) {
        return TagManager::HasAssetTags(a.index, a.type, names, n, true);
    });
}

ZK_RESOURCE_BUILTIN(asset_has_any_tag)
{
    SetResultReal(result, 0.0);
    CheckArgCount(argc, 2, 3, "asset_has_any_tag");
    const AssetArg asset = GetAssetArgument(args, argc, 2, "asset_has_any_tag");
    std::vector<const char*> texts;
    if (!GetTagListArgument(args, 1, "asset_has_tag", &texts)) return;
    const bool any = TagManager::HasAssetTags(asset.index, asset.type, texts.data(),
                                              static_cast<int32_t>(texts.size()), false);
    SetResultReal(result, any ? 1.0 : 0.0);
}

ZK_RESOURCE_BUILTIN(asset_clear_tags)
{
    SetResultReal(result, 0.0);
    CheckArgCount(argc, 1, 2, "asset_clear_tags");
    const AssetArg asset = GetAssetArgument(args, argc, 1, "asset_clear_tags");
    SetResultReal(result, TagManager::ClearAssetTags(asset.index, asset.type) ? 1.0 : 0.0);
}
