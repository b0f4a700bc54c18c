/*
 * Feeds skeleton documents to the Spine JSON reader and checks the structures it builds or the
 * exact error text it leaves. The texts come from the hero fixture or are written inline, and the
 * inline ones are bound to the small atlas in kAtlas. A LoadedSkeleton joins the atlas, the reader
 * and the resulting data, and Error() gives the reader's message. Tests of good documents stop at
 * a null result before they follow pointers, while the refusal tests expect null data together
 * with a message. Settings such as the scale belong to the reader and must be in place before the
 * read.
 */
#include <gtest/gtest.h>

#include <string>

#include "skeleton/attachment.h"
#include "skeleton/skeleton_data.h"
#include "skeleton/skeleton_json.h"
#include "skeleton_fixture.h"

namespace {

// One 64 by 64 page with the single region "img". An attachment path of "img" therefore binds,
// while "missing" or "absent" ends in a region error.
const char* const kAtlas = "page.png\nsize: 64, 64\nimg\nbounds: 0, 0, 32, 32\n";

TEST(SkeletonJsonReader, ReadsTheSetupDataOfTheFixture)
{
    auto hero = LoadHero();
    // This has to be a fatal assertion, because everything below dereferences data. The reader's
    // message is printed with the failure.
    ASSERT_NE(hero->data, nullptr) << hero->Error();
    const spSkeletonData* data = hero->data;
    EXPECT_STREQ(data->hash, "abc");
    EXPECT_STREQ(data->version, "4.0.64");
    EXPECT_FLOAT_EQ(data->fps, 30);
    EXPECT_FLOAT_EQ(data->x, -5);
    EXPECT_STREQ(data->imagesPath, "./images/");
    ASSERT_EQ(data->bonesCount, 5);
    const spBoneData* upper = spSkeletonData_findBone(data, "upper");
    ASSERT_NE(upper, nullptr);
    EXPECT_EQ(upper->index, 1);
    // Pointers are compared, not names: a bone's parent is the very record that stands in the
    // bones array.
    EXPECT_EQ(upper->parent, data->bones[0]);
    EXPECT_FLOAT_EQ(upper->length, 100);
    EXPECT_FLOAT_EQ(upper->rotation, 90);
    EXPECT_FLOAT_EQ(upper->scaleX, 1);
    EXPECT_FLOAT_EQ(upper->color.a, -1);  // bone colours are not clamped
    const spBoneData* hidden = spSkeletonData_findBone(data, "hidden");
    EXPECT_EQ(hidden->transformMode, SP_TRANSFORMMODE_ONLYTRANSLATION);
    EXPECT_EQ(hidden->skinRequired, 1);
    // The lookup is case-sensitive: "upper" was found above, "Upper" is not.
    EXPECT_EQ(spSkeletonData_findBone(data, "Upper"), nullptr);

    const spSlotData* body = spSkeletonData_findSlot(data, "body");
    ASSERT_NE(body, nullptr);
    EXPECT_FLOAT_EQ(body->color.r, 1);
    EXPECT_FLOAT_EQ(body->color.g, 0);
    // A colour byte is divided by 255, so 128 becomes about 0.502 and 255 becomes exactly 1.
    EXPECT_FLOAT_EQ(body->color.a, 128.0f / 255);
    ASSERT_NE(body->darkColor, nullptr);
    EXPECT_FLOAT_EQ(body->darkColor->g, 1);
    EXPECT_FLOAT_EQ(body->darkColor->a, 0);
    EXPECT_EQ(body->blendMode, SP_BLEND_MODE_ADDITIVE);
    EXPECT_STREQ(body->attachmentName, "body");

    ASSERT_EQ(data->ikConstraintsCount, 1);
    EXPECT_EQ(data->ikConstraints[0]->bonesCount, 2);
    EXPECT_EQ(data->ikConstraints[0]->bendDirection, 1);
    // The constraint points at the skeleton's own bone record, so it is valid only as long as the
    // skeleton data is.
    EXPECT_EQ(data->ikConstraints[0]->target, spSkeletonData_findBone(data, "target"));

    ASSERT_EQ(data->skinsCount, 2);
    // The default skin is also an ordinary entry of the skins array, so it is one of the two
    // counted above.
    ASSERT_EQ(data->defaultSkin, data->skins[0]);
    const spSkin* alt = spSkeletonData_findSkin(data, "alt");
    ASSERT_EQ(alt->bones->size, 1);
    // The bone is marked skinRequired, so in the Spine runtime it takes part only while a skin
    // that lists it is in use. This is the list that names it.
    EXPECT_EQ(alt->bones->items[0], hidden);

    ASSERT_EQ(data->eventsCount, 2);
    const spEventData* step = spSkeletonData_findEvent(data, "step");
    EXPECT_EQ(step->intValue, 3);
    EXPECT_FLOAT_EQ(step->floatValue, 0.5f);
    EXPECT_STREQ(step->stringValue, "left");
    // An event without audio has a null path, not an empty string, so test the pointer before
    // using it.
    EXPECT_EQ(step->audioPath, nullptr);
    const spEventData* sound = spSkeletonData_findEvent(data, "sound");
    EXPECT_STREQ(sound->audioPath, "boom.ogg");
    EXPECT_FLOAT_EQ(sound->volume, 1);
}

TEST(SkeletonJsonReader, BindsAttachmentsToAtlasRegions)
{
    auto hero = LoadHero();
    ASSERT_NE(hero->data, nullptr) << hero->Error();
    const spSkeletonData* data = hero->data;
    const spSkin* skin = data->defaultSkin;

    // The lookup returns the common base type. The cast works because the base is the first member
    // of the derived struct, and it is right only if the stored type matches, which is checked
    // next.
    auto* region = reinterpret_cast<spRegionAttachment*>(spSkin_getAttachment(skin, 0, "body"));
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->super.type, SP_ATTACHMENT_REGION);
    // The attachment keeps a pointer to the atlas region itself, so the atlas must outlive its use
    // for drawing.
    EXPECT_EQ(region->rendererObject, spAtlas_findRegion(hero->atlas, "images/body"));
    EXPECT_STREQ(region->path, "images/body");
    EXPECT_EQ(region->super.refCount, 1);
    // An unstripped region: corners at +-width/2, +-height/2 around (x, y).
    EXPECT_FLOAT_EQ(region->offset[0], 1 - 20);
    EXPECT_FLOAT_EQ(region->offset[1], 2 - 10);
    // Elements 4 and 5 hold the opposite corner. With the centre at (1, 2) and a size of 40 by 20,
    // the corners are (-19, -8) and (21, 12).
    EXPECT_FLOAT_EQ(region->offset[4], 1 + 20);
    EXPECT_FLOAT_EQ(region->offset[5], 2 + 10);

    auto* box = reinterpret_cast<spBoundingBoxAttachment*>(spSkin_getAttachment(skin, 1, "hitbox"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->super.super.type, SP_ATTACHMENT_BOUNDING_BOX);
    // The length counts floats, not vertices: four corners with x and y make 8. The null bones
    // array below marks the vertices as unweighted.
    EXPECT_EQ(box->super.worldVerticesLength, 8);
    EXPECT_EQ(box->super.bones, nullptr);

    auto* mesh = reinterpret_cast<spMeshAttachment*>(spSkin_getAttachment(skin, 2, "arm"));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->super.worldVerticesLength, 6);
    // For a weighted mesh, bones holds an influence count per vertex followed by that many bone
    // indices. Length 6 means 3 vertices, so 7 entries are 3 counts and 4 indices. Each influence
    // has x, y and a weight, which gives the 4 * 3 = 12 vertex floats below.
    EXPECT_EQ(mesh->super.bonesCount, 7);
    EXPECT_EQ(mesh->super.verticesCount, 12);
    EXPECT_EQ(mesh->trianglesCount, 3);
    EXPECT_EQ(mesh->hullLength, 3);
    ASSERT_NE(mesh->uvs, nullptr);

    auto* linked = reinterpret_cast<spMeshAttachment*>(spSkin_getAttachment(data->skins[1], 2, "arm"));
    ASSERT_NE(linked, nullptr);
    EXPECT_EQ(linked->parentMesh, mesh);
    EXPECT_EQ(linked->super.timelineAttachment, &mesh->super);
    // A linked mesh shares its parent's vertex array rather than copying it, so a change to one
    // shows in the other. Only the region is its own: it draws with "images/body".
    EXPECT_EQ(linked->super.vertices, mesh->super.vertices);
    EXPECT_EQ(linked->rendererObject, spAtlas_findRegion(hero->atlas, "images/body"));

    auto* point = reinterpret_cast<spPointAttachment*>(spSkin_getAttachment(skin, 3, "spot"));
    ASSERT_NE(point, nullptr);
    EXPECT_FLOAT_EQ(point->x, 3);
    EXPECT_FLOAT_EQ(point->rotation, 90);
}

TEST(SkeletonJsonReader, ScalesLengthsPositionsAndVerticesButNotAngles)
{
    // The mesh gives 6 uv numbers but 15 vertex numbers. That difference marks it as weighted:
    // each vertex is a record of influence count, bone index, x, y and weight, five numbers long
    // here.
    std::string json = R"({"bones": [{"name": "root", "x": 10, "rotation": 10, "length": 4},
        {"name": "b", "parent": "root"}],
      "slots": [{"name": "s", "bone": "root"}],
      "transform": [{"name": "t", "bones": ["b"], "target": "root", "x": 3, "mixX": 0.25, "mixScaleX": 0.5}],
      "path": [{"name": "p", "bones": ["b"], "target": "s", "positionMode": "PERCENT", "position": 5,
                "spacingMode": "none", "spacing": 7},
               {"name": "q", "bones": ["b"], "target": "s", "spacingMode": "fixed", "spacing": 7,
                "rotateMode": "chainScale"}],
      "skins": [{"name": "default", "attachments": {"s": {"m": {"type": "mesh", "path": "img",
         "uvs": [0, 0, 1, 0, 1, 1], "triangles": [0, 1, 2],
         "vertices": [1, 0, 3, 4, 1, 1, 1, 1, 2, 1, 1, 0, 5, 6, 1]}}}}]})";
    LoadedSkeleton loaded(kAtlas, "");
    // The scale is applied while reading, so it must be set before the call. That is why the test
    // runs the reader itself here instead of passing the document to the constructor.
    loaded.json->scale = 2;
    loaded.data = spSkeletonJson_readSkeletonData(loaded.json, json.c_str());
    ASSERT_NE(loaded.data, nullptr) << loaded.Error();
    const spSkeletonData* data = loaded.data;
    // The document has no header object, so the frame rate falls back to 0 and the hash stays
    // null.
    EXPECT_FLOAT_EQ(data->fps, 0);
    EXPECT_EQ(data->hash, nullptr);
    // With scale 2 the position 10 becomes 20 and the length 4 becomes 8, while the rotation of 10
    // degrees stays as it is.
    EXPECT_FLOAT_EQ(data->bones[0]->x, 20);
    EXPECT_FLOAT_EQ(data->bones[0]->length, 8);
    EXPECT_FLOAT_EQ(data->bones[0]->rotation, 10);

    const spTransformConstraintData* t = data->transformConstraints[0];
    EXPECT_FLOAT_EQ(t->offsetX, 6);
    // Only mixX and mixScaleX are given. The y mixes take over the x values, and the rotation mix
    // below, which has no such partner, defaults to 1.
    EXPECT_FLOAT_EQ(t->mixY, 0.25f);
    EXPECT_FLOAT_EQ(t->mixScaleY, 0.5f);
    EXPECT_FLOAT_EQ(t->offsetScaleX, 0);
    EXPECT_FLOAT_EQ(t->mixRotate, 1);

    const spPathConstraintData* p = data->pathConstraints[0];
    // Mode names are compared with their case, so "PERCENT" is not taken as percent and the mode
    // is fixed. A fixed position is a length and is scaled: 5 * 2 = 10.
    EXPECT_EQ(p->positionMode, SP_POSITION_MODE_FIXED);
    EXPECT_FLOAT_EQ(p->position, 10);
    // The name "none" ends up as proportional spacing. That is a ratio, not a length, so the 7 is
    // left unscaled.
    EXPECT_EQ(p->spacingMode, SP_SPACING_MODE_PROPORTIONAL);
    EXPECT_FLOAT_EQ(p->spacing, 7);
    const spPathConstraintData* q = data->pathConstraints[1];
    // This constraint gives no positionMode, and percent is the default. Its spacing is fixed,
    // hence a length: 7 * 2 = 14.
    EXPECT_EQ(q->positionMode, SP_POSITION_MODE_PERCENT);
    EXPECT_EQ(q->spacingMode, SP_SPACING_MODE_FIXED);
    EXPECT_FLOAT_EQ(q->spacing, 14);
    EXPECT_EQ(q->rotateMode, SP_ROTATE_MODE_CHAIN_SCALE);

    auto* mesh = reinterpret_cast<spMeshAttachment*>(spSkin_getAttachment(data->defaultSkin, 0, "m"));
    ASSERT_NE(mesh, nullptr);
    // Three vertices with one influence each keep x, y and weight, so 3 * 3 = 9 floats remain of
    // the 15 numbers. The first vertex (3, 4) is scaled to (6, 8) and its weight stays 1.
    ASSERT_EQ(mesh->super.verticesCount, 9);
    EXPECT_FLOAT_EQ(mesh->super.vertices[0], 6);
    EXPECT_FLOAT_EQ(mesh->super.vertices[1], 8);
    EXPECT_FLOAT_EQ(mesh->super.vertices[2], 1);
}

// Pairs an input with the complete message expected for it. In the first table json is a whole
// document, in the second only the attachment object that is put into a frame.
struct ErrorCase {
    const char* json;
    const char* error;
};

TEST(SkeletonJsonReader, RefusesBrokenDocumentsWithAnError)
{
    // A syntax error quotes the text from where parsing stopped, so "[1,]}" reports "]}" and a
    // text that just ends reports nothing after the colon. A parent must stand before its child,
    // which rules out both a later bone and the bone itself. An absent reference is reported with
    // an empty name. The case with bone "y" and target "s" has neither, and shows that a path's
    // bones are resolved before its target.
    const ErrorCase cases[] = {
        {"{\"bones\": [", "Invalid skeleton JSON: "},
        {"{\"bones\": [1,]}", "Invalid skeleton JSON: ]}"},
        {"{}", "Missing required member: bones"},
        {"{\"bones\": [{\"x\": 1}]}", "Missing required member: name"},
        {R"({"bones": [{"name": "a", "parent": "b"}, {"name": "b"}]})", "Parent bone not found: b"},
        {R"({"bones": [{"name": "a", "parent": "a"}]})", "Parent bone not found: a"},
        {R"({"bones": [{"name": "a"}], "slots": [{"name": "s"}]})", "Slot bone not found: "},
        {R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "z"}]})", "Slot bone not found: z"},
        {R"({"bones": [{"name": "a"}], "ik": [{"name": "i", "bones": ["a", "q"], "target": "a"}]})",
         "IK bone not found: q"},
        {R"({"bones": [{"name": "a"}], "ik": [{"name": "i", "bones": ["a"]}]})", "Target bone not found: "},
        {R"({"bones": [{"name": "a"}], "ik": [{"name": "i", "target": "a"}]})", "Missing required member: bones"},
        {R"({"bones": [{"name": "a"}], "transform": [{"name": "t", "bones": ["x"], "target": "a"}]})",
         "Transform bone not found: x"},
        {R"({"bones": [{"name": "a"}], "path": [{"name": "p", "bones": ["a"], "target": "nope"}]})",
         "Target slot not found: nope"},
        {R"({"bones": [{"name": "a"}], "path": [{"name": "p", "bones": ["y"], "target": "s"}]})",
         "Path bone not found: y"},
        {R"({"bones": [{"name": "a"}], "skins": [{"name": "s", "bones": ["q"]}]})",
         "Skin bone constraint not found: q"},
        {R"({"bones": [{"name": "a"}], "skins": [{"name": "s", "ik": ["q"]}]})", "Skin IK constraint not found: q"},
        {R"({"bones": [{"name": "a"}], "skins": [{"name": "s", "path": ["q"]}]})",
         "Skin path constraint not found: q"},
        {R"({"bones": [{"name": "a"}], "skins": [{"name": "s", "transform": ["q"]}]})",
         "Skin transform constraint not found: q"},
        {R"({"bones": [{"name": "a"}], "skins": [{"name": "s", "attachments": {"ghost": {}}}]})",
         "Skin slot not found: ghost"},
    };
    for (const ErrorCase& c : cases) {
        LoadedSkeleton loaded(kAtlas, c.json);
        EXPECT_EQ(loaded.data, nullptr) << c.json;
        // The whole text is compared, so rewording a reader message means changing the table too.
        EXPECT_STREQ(loaded.Error(), c.error) << c.json;
    }
}

TEST(SkeletonJsonReader, RefusesAttachmentsThatDoNotFitTheirData)
{
    // The frame stops where the value of attachment "x" is due, so each case supplies just that
    // value and the messages end in "x". Its two bones make 0 and 1 the valid bone indices.
    const std::string head = R"({"bones": [{"name": "a"}, {"name": "b", "parent": "a"}],
        "slots": [{"name": "s", "bone": "a"}], "skins": [{"name": "default", "attachments": {"s": {"x": )";
    // Vertices whose count differs from twice the vertex count are read as weighted records, and a
    // record must not run past the array or name an unknown bone. [1, 7, 0, 0, 1] asks for bone 7
    // of two, and [3, 0, 0, 0, 1] announces three influences but holds one. The 1e30 values do not
    // fit an integer, so they have to be refused before conversion. In the meshes, four uv numbers
    // mean two vertices, which puts triangle index 2 and hull 9 out of range.
    const ErrorCase cases[] = {
        {R"({"type": "Region"})", "Unknown attachment type: Region"},
        {R"({"type": "sprite"})", "Unknown attachment type: sprite"},
        {R"({"path": "missing"})", "Region not found: missing"},
        {R"({"type": "mesh", "path": "absent", "uvs": [], "triangles": []})", "Region not found: absent"},
        {R"({"type": "boundingbox", "vertexCount": 3, "vertices": [0, 0, 1, 1]})", "Invalid weighted vertices: x"},
        {R"({"type": "boundingbox", "vertexCount": -1, "vertices": []})", "Invalid vertex count: x"},
        {R"({"type": "boundingbox", "vertexCount": 2})", "Invalid vertex count: x"},
        {R"({"type": "boundingbox", "vertexCount": 1, "vertices": [1, 7, 0, 0, 1]})",
         "Invalid weighted vertices: x"},
        {R"({"type": "boundingbox", "vertexCount": 1, "vertices": [3, 0, 0, 0, 1]})",
         "Invalid weighted vertices: x"},
        {R"({"type": "boundingbox", "vertexCount": 1, "vertices": [1e30, 0, 0, 0, 1]})",
         "Invalid weighted vertices: x"},
        {R"({"type": "boundingbox", "vertexCount": 1, "vertices": [1, -1e30, 0, 0, 1]})",
         "Invalid weighted vertices: x"},
        {R"({"type": "boundingbox", "vertexCount": 2, "vertices": [1, 0, 0, 0, 1, 2]})",
         "Invalid weighted vertices: x"},
        {R"({"type": "mesh", "path": "img", "uvs": [0, 0, 1, 1], "triangles": [0, 1, 2],
             "vertices": [0, 0, 1, 1]})",
         "Invalid mesh triangles: x"},
        {R"({"type": "mesh", "path": "img", "uvs": [0, 0, 1, 1], "vertices": [0, 0, 1, 1]})", "Invalid mesh: x"},
        {R"({"type": "mesh", "path": "img", "uvs": [0, 0, 1, 1], "triangles": [0, 1], "vertices": [0, 0, 0]})",
         "Invalid weighted vertices: x"},
        {R"({"type": "mesh", "path": "img", "uvs": [0, 0, 1, 1], "triangles": [0, 1], "vertices": [0, 0, 1, 1],
             "hull": 9})",
         "Invalid mesh hull: x"},
        {R"({"type": "path", "vertexCount": 3, "vertices": [0, 0, 1, 1, 2, 2], "lengths": [1, 2]})",
         "Invalid path lengths: x"},
        {R"({"type": "linkedmesh", "path": "img", "parent": "nothing"})", "Parent mesh not found: nothing"},
        {R"({"type": "linkedmesh", "path": "img", "parent": "x", "skin": "other"})", "Skin not found: other"},
    };
    for (const ErrorCase& c : cases) {
        // Closes, in order, the slot, the attachments, the skin, the skins array and the document
        // that the frame left open.
        std::string json = head + c.json + "}}}]}";
        LoadedSkeleton loaded(kAtlas, json);
        EXPECT_EQ(loaded.data, nullptr) << c.json;
        EXPECT_STREQ(loaded.Error(), c.error) << c.json;
    }
}

TEST(SkeletonJsonReader, ResolvesLinkedMeshesAcrossSkinsAndSurvivesAReplacedKey)
{
    // The first skin links to a mesh of the second, so links can be resolved only once all skins
    // are read. "chain" has type mesh, but its parent makes it a linked mesh as well. The second
    // "dup" replaces a linked mesh that is still waiting for its parent, so the reader must not
    // touch the replaced one afterwards.
    const std::string json = R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "a"}],
      "skins": [
        {"name": "first", "attachments": {"s": {
            "link": {"type": "linkedmesh", "path": "img", "parent": "base", "skin": "second", "deform": false},
            "chain": {"type": "mesh", "parent": "link", "skin": "first", "path": "img"},
            "dup": {"type": "linkedmesh", "parent": "base", "skin": "second", "path": "img"},
            "dup": {"type": "point"}}}},
        {"name": "second", "attachments": {"s": {"base": {"type": "mesh", "path": "img",
            "uvs": [0, 0, 1, 0, 1, 1], "triangles": [0, 1, 2], "vertices": [0, 0, 1, 0, 1, 1]}}}}]})";
    LoadedSkeleton loaded(kAtlas, json);
    ASSERT_NE(loaded.data, nullptr) << loaded.Error();
    const spSkin* first = loaded.data->skins[0];
    auto* base = reinterpret_cast<spMeshAttachment*>(spSkin_getAttachment(loaded.data->skins[1], 0, "base"));
    auto* link = reinterpret_cast<spMeshAttachment*>(spSkin_getAttachment(first, 0, "link"));
    auto* chain = reinterpret_cast<spMeshAttachment*>(spSkin_getAttachment(first, 0, "chain"));
    ASSERT_NE(base, nullptr);
    ASSERT_NE(link, nullptr);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(link->parentMesh, base);
    // With deform set to false the mesh answers to its own deform timelines. "chain" leaves the
    // setting out and follows its parent.
    EXPECT_EQ(link->super.timelineAttachment, &link->super);
    // "link" has no vertices in the document. The 6 comes from the three vertices of "base".
    EXPECT_EQ(link->super.worldVerticesLength, 6);
    EXPECT_EQ(chain->parentMesh, link);
    EXPECT_EQ(chain->super.timelineAttachment, &link->super);
    // Of two equal keys the later one wins.
    EXPECT_EQ(spSkin_getAttachment(first, 0, "dup")->type, SP_ATTACHMENT_POINT);
}

TEST(SkeletonJsonReader, CutsLongErrorTextsAndReadsFromFiles)
{
    std::string longName(300, 'n');
    std::string json = "{\"bones\": [{\"name\": \"a\", \"parent\": \"" + longName + "\"}]}";
    LoadedSkeleton loaded(kAtlas, json);
    ASSERT_EQ(loaded.data, nullptr);
    std::string error = loaded.Error();
    // The prefix has 23 characters and the name 300, 323 in all. The message is cut to 255, which
    // leaves 232 of the name.
    EXPECT_EQ(error.size(), 255u);
    EXPECT_EQ(error.rfind("Parent bone not found: ", 0), 0u);

    // The same reader is used again after a failure, and its error must now describe the new read.
    spSkeletonData* data = spSkeletonJson_readSkeletonDataFile(loaded.json, FixturePath("hero.json").c_str());
    EXPECT_EQ(data, nullptr);  // its regions are not in this atlas
    EXPECT_STREQ(loaded.json->error, "Region not found: images/body");

    std::string missing = FixturePath("missing.json");
    EXPECT_EQ(spSkeletonJson_readSkeletonDataFile(loaded.json, missing.c_str()), nullptr);
    // This comparison holds only while prefix and path together stay within the 255 characters
    // checked above.
    EXPECT_EQ(std::string(loaded.json->error), "Unable to read skeleton file: " + missing);

    LoadedSkeleton hero(ReadFixture("hero.atlas"), "{\"bones\": []}");
    // An empty bones list is accepted, whereas a document without the member is refused.
    ASSERT_NE(hero.data, nullptr);
    data = spSkeletonJson_readSkeletonDataFile(hero.json, FixturePath("hero.json").c_str());
    ASSERT_NE(data, nullptr) << hero.Error();
    EXPECT_EQ(hero.json->error, nullptr);
    EXPECT_EQ(data->slotsCount, 4);
    // This second result was not stored in the fixture object, so it is released here.
    spSkeletonData_dispose(data);
}

TEST(SkeletonJsonReader, DecodesColourTexts)
{
    // The index picks a pair of hex digits: index 3 reads the characters at 6 and 7, here "80",
    // which is 128.
    EXPECT_FLOAT_EQ(spSkeletonJson_toColor("ff000080", 3), 128.0f / 255);
    // Six digits hold no fourth pair, and -1 reports that. The other three components of such a
    // text can still be read, as the last line shows.
    EXPECT_FLOAT_EQ(spSkeletonJson_toColor("ff0000", 3), -1);
    EXPECT_FLOAT_EQ(spSkeletonJson_toColor("fg000000", 0), -1);
    EXPECT_FLOAT_EQ(spSkeletonJson_toColor("00FF00", 1), 1);
}

}  // namespace
