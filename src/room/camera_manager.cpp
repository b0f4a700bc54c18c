/*
 * Owns the cameras and finds them by id. The table holds the owning pointers, while the view slots
 * and the active camera only borrow from it, so a single camera has to go through DestroyCamera,
 * which clears the borrowed pointers before the delete. New cameras enter through StoreInFreeSlot
 * or AddCamera, and both set the id to the slot. cachedIndex is a hint shared by the look-ups and
 * is checked against the wanted id before use. The view slots are a snapshot that
 * RefreshViewCameras rebuilds from the current room.
 */
#include "room/camera_manager.h"

#include "object/instance.h"
#include "object/object_table.h"
#include "room/camera.h"
#include "room/room.h"
#include "value/typed_items.h"

CameraManager g_CameraManager;
int32_t DefaultCameraId = -1;

namespace {

// Smallest camera record in a save buffer: 112 four-byte values.
constexpr int64_t kCameraRecordBytes = 112 * 4;

} // namespace

// Starts with one empty slot rather than none, because a full table grows by doubling and twice
// zero would stay zero.
CameraManager::CameraManager() : cameras(1, nullptr) {}

CameraManager::~CameraManager()
{
    Clear();
}

void CameraManager::Clear()
{
    for (CCamera*& camera : cameras) {
        delete camera;
        camera = nullptr;
    }
    // These pointers are borrowed from the table, so they are emptied and not deleted a second
    // time.
    for (CCamera*& slot : viewCameras) slot = nullptr;
    activeCamera = nullptr;
    scriptInstance = nullptr;
    cachedIndex = -1;
}

void CameraManager::Grow(int32_t capacity)
{
    // Only ever enlarges the table; existing cameras keep their slots, and so their ids, and the
    // new slots are null.
    if (capacity > Capacity()) cameras.resize(static_cast<size_t>(capacity), nullptr);
}

void CameraManager::StoreInFreeSlot(CCamera* camera)
{
    int32_t slot = -1;
    for (int32_t i = firstUserSlot; i < Capacity(); ++i)
        if (!cameras[static_cast<size_t>(i)]) {
            slot = i;
            break;
        }
    // No gap was found, so the camera takes the first slot the doubling adds: a full table of 4
    // grows to 8 and the camera gets slot 4.
    if (slot < 0) {
        slot = Capacity();
        Grow(Capacity() * 2);
    }
    cameras[static_cast<size_t>(slot)] = camera;
    camera->id = slot;
    // Makes the next look-up of this camera immediate; SealLoadedCameras also reads this index to
    // learn where the last camera went.
    cachedIndex = slot;
}

CCamera* CameraManager::CreateCamera()
{
    CCamera* camera = new CCamera;
    StoreInFreeSlot(camera);
    return camera;
}

void CameraManager::CreateDefaultCamera()
{
    DefaultCameraId = CreateCamera()->id;
}

CCamera* CameraManager::CreateViewCamera(const RoomView* view)
{
    if (!view) return nullptr;
    CCamera* camera = CreateCamera();
    camera->viewX = view->viewX;
    camera->viewY = view->viewY;
    camera->viewWidth = view->viewWidth;
    camera->viewHeight = view->viewHeight;
    camera->speedX = static_cast<float>(view->speedH);
    camera->speedY = static_cast<float>(view->speedV);
    camera->borderX = static_cast<float>(view->borderH);
    camera->borderY = static_cast<float>(view->borderV);
    camera->angle = 0.0f;
    camera->target = view->object;
    // The division by 2.0f keeps half pixels: a view at x 100 that is 641 wide is centred on
    // 420.5.
    camera->BuildOrthoView(view->viewX + view->viewWidth / 2.0f, view->viewY + view->viewHeight / 2.0f);
    return camera;
}

CCamera* CameraManager::CloneCamera(int32_t id)
{
    CCamera* source = GetCamera(id);
    if (!source) return nullptr;
    // The source pointer stays valid if this grows the table, since growing moves the pointers and
    // not the cameras themselves.
    CCamera* camera = CreateCamera();
    camera->viewX = source->viewX;
    camera->viewY = source->viewY;
    camera->viewWidth = source->viewWidth;
    camera->viewHeight = source->viewHeight;
    camera->speedX = source->speedX;
    camera->speedY = source->speedY;
    camera->borderX = source->borderX;
    camera->borderY = source->borderY;
    camera->angle = source->angle;
    camera->target = source->target;
    camera->SetBeginScript(&source->beginScript);
    camera->SetEndScript(&source->endScript);
    camera->SetUpdateScript(&source->updateScript);
    camera->SetViewMatrix(source->view);
    camera->SetProjectionMatrix(source->projection);
    // Marks the copy for ReleaseRoomCameras, which destroys it at room end unless keepWithRoom,
    // taken from the source, is set.
    camera->isRoomClone = true;
    camera->keepWithRoom = source->keepWithRoom;
    return camera;
}

void CameraManager::AddCamera(CCamera* camera, int32_t slot)
{
    if (!camera) return;
    if (slot == -1) {
        StoreInFreeSlot(camera);
        return;
    }
    // Doubles when that is enough, otherwise leaves some room past the slot: with a capacity of 4,
    // slot 5 gives 8 and slot 20 gives 36.
    if (slot >= Capacity()) Grow(slot < Capacity() * 2 ? Capacity() * 2 : slot + 16);
    // A negative slot ends here with nothing stored, so the camera still belongs to the caller.
    if (slot < 0 || slot >= Capacity()) return;
    if (const CCamera* old = cameras[static_cast<size_t>(slot)]) DestroyCamera(old->id);
    camera->id = slot;
    cameras[static_cast<size_t>(slot)] = camera;
}

void CameraManager::DestroyCamera(int32_t id)
{
    const int32_t slot = GetCameraIndex(id);
    if (slot < 0) return;
    // A reference to the table entry, so the borrowed pointers must be compared with it before it
    // is set to null below.
    CCamera*& entry = cameras[static_cast<size_t>(slot)];
    if (activeCamera == entry) activeCamera = nullptr;
    // The refresh below needs a current room; without one a view slot must
    // not keep the destroyed camera.
    for (CCamera*& view : viewCameras)
        if (view == entry) view = nullptr;
    delete entry;
    entry = nullptr;
    if (cachedIndex == slot) cachedIndex = -1;
    // Runs after the entry is emptied, so a view that still names this id gets a null slot.
    RefreshViewCameras();
}

int32_t CameraManager::GetCameraIndex(int32_t id)
{
    if (id == -1) return -1;
    // The hint may be out of date; comparing the id means that a stale hint costs a scan and never
    // returns the wrong camera.
    if (cachedIndex >= 0 && cachedIndex < Capacity()) {
        const CCamera* cached = cameras[static_cast<size_t>(cachedIndex)];
        if (cached && cached->id == id) return cachedIndex;
    }
    for (int32_t i = 0; i < Capacity(); ++i) {
        const CCamera* camera = cameras[static_cast<size_t>(i)];
        if (camera && camera->id == id) {
            cachedIndex = i;
            return i;
        }
    }
    return -1;
}

// A hit in the view slots leaves cachedIndex alone; only the full scan in GetCameraIndex moves it.
CCamera* CameraManager::GetCamera(int32_t id)
{
    if (cachedIndex >= 0 && cachedIndex < Capacity()) {
        CCamera* cached = cameras[static_cast<size_t>(cachedIndex)];
        if (cached && cached->id == id) return cached;
    }
    for (CCamera* camera : viewCameras)
        if (camera && camera->id == id) return camera;
    if (id == -1) return nullptr;
    const int32_t slot = GetCameraIndex(id);
    return slot < 0 ? nullptr : cameras[static_cast<size_t>(slot)];
}

CCamera* CameraManager::SetActiveCamera(int32_t id)
{
    // An id that names no camera leaves no camera active.
    activeCamera = GetCamera(id);
    return activeCamera;
}

void CameraManager::RefreshViewCameras()
{
    if (!CurrentRoom) return;
    // Searches the table and not through GetCamera, which would also look in the view slots that
    // are being rewritten here.
    auto lookUp = [this](int32_t id) {
        const int32_t slot = GetCameraIndex(id);
        return slot < 0 ? nullptr : cameras[static_cast<size_t>(slot)];
    };
    viewCameras[0] = lookUp(DefaultCameraId);
    for (int v = 0; v < 8; ++v) viewCameras[v + 1] = lookUp(CurrentRoom->views[v].cameraId);
}

void CameraManager::PrepareRoomCameras()
{
    // The collector keeps it as an engine root while the room runs; it is
    // dropped at room end.
    if (!scriptInstance) scriptInstance = CInstance::Create(0.0f, 0.0f, 0, g_InternalObjectIndex, false);
    RefreshViewCameras();
}

void CameraManager::ReleaseRoomCameras()
{
    scriptInstance = nullptr;
    // Starting at firstUserSlot leaves the cameras below it alone. Destroying inside the loop is
    // fine because it empties a slot without shrinking the table.
    for (int32_t i = firstUserSlot; i < Capacity(); ++i) {
        const CCamera* camera = cameras[static_cast<size_t>(i)];
        if (camera && camera->isRoomClone && !camera->keepWithRoom) DestroyCamera(camera->id);
    }
    // Has to come last, as each DestroyCamera above refills the view slots from the current room.
    for (CCamera*& slot : viewCameras) slot = nullptr;
}

void CameraManager::SaveAll(ITypedBuffer* buffer) const
{
    TypedWriter w{buffer};
    w.I32(Capacity());
    for (const CCamera* camera : cameras) {
        // Empty slots are written too, as a flag alone, so that the reader meets exactly as many
        // flags as the capacity says.
        w.Bool(camera != nullptr);
        if (camera) camera->Serialise(buffer);
    }
}

bool CameraManager::LoadAll(ITypedBuffer* buffer)
{
    for (int32_t i = 0; i < Capacity(); ++i)
        if (const CCamera* camera = cameras[static_cast<size_t>(i)]) DestroyCamera(camera->id);
    TypedReader r{buffer};
    if (buffer->BytesLeft() < 4) return false;
    const int32_t count = r.I32();
    // Each slot needs at least its four-byte flag, so 40 bytes left allow a count of 10 at most.
    // This stops a damaged count before the loop starts.
    if (count < 0 || count > buffer->BytesLeft() / 4) return false;
    for (int32_t i = 0; i < count; ++i) {
        if (buffer->BytesLeft() < 4) return false;
        if (r.I32() <= 0) continue;
        if (buffer->BytesLeft() < kCameraRecordBytes) return false;
        CCamera* camera = new CCamera;
        // Saved ids are slots of a table of `count` entries; anything else
        // is a damaged save and must not size the table.
        if (!camera->Deserialise(buffer) || camera->id < 0 || camera->id >= count) {
            // The camera has not reached the table yet, so nothing else would free it.
            delete camera;
            return false;
        }
        // The table takes ownership here. The view slots are not refilled by this; they wait for
        // the next RefreshViewCameras.
        AddCamera(camera, camera->id);
    }
    return true;
}
