// CameraManager: the one table of cameras. A camera's id is its slot. Run-time
// cameras go into the first free slot at or after `firstUserSlot`, so they
// never take the slots of the cameras the game data made (the default camera
// and one per room view); a full table doubles. Look-ups try the slot of the
// last camera created or found, then the nine view slots (the default camera
// and the cameras of the current room's eight views), then scan the table.
//
// At room start the manager makes the instance camera scripts run as and
// refreshes the view slots; at room end it destroys the cameras cloned for
// the room unless the room is persistent. It also writes and reads the
// camera block of the game save.
#pragma once

#include <cstdint>
#include <vector>

class CCamera;
class CInstance;
class ITypedBuffer;
struct RoomView;

class CameraManager {
public:
    CameraManager();
    ~CameraManager();
    CameraManager(const CameraManager&) = delete;
    CameraManager& operator=(const CameraManager&) = delete;

    // Destroys every camera and empties every slot; the capacity stays.
    void Clear();
    CCamera* CreateCamera();
    // Creates a camera and makes it the default camera.
    void CreateDefaultCamera();
    // A camera for a room view read from the game data: its rectangle,
    // speeds, borders and followed object, orthographic at its centre.
    CCamera* CreateViewCamera(const RoomView* view);
    // A copy of camera id for a copied room (null when there is none).
    CCamera* CloneCamera(int32_t id);
    // Stores a camera at a slot (-1: the first free one), replacing the
    // camera there; a negative slot other than -1 stores nothing.
    void AddCamera(CCamera* camera, int32_t slot);
    void DestroyCamera(int32_t id);
    int32_t GetCameraIndex(int32_t id);
    CCamera* GetCamera(int32_t id);
    CCamera* SetActiveCamera(int32_t id);
    CCamera* GetActiveCamera() const { return activeCamera; }
    void RefreshViewCameras();
    // Room start: the camera script instance, then the view slots.
    void PrepareRoomCameras();
    // Room end: forgets the script instance, destroys the room's clones
    // that are not kept with a persistent room, empties the view slots.
    void ReleaseRoomCameras();
    // After the game data's rooms are read: run-time cameras come after them
    // (from slot 0 when the game data made none).
    void SealLoadedCameras() { firstUserSlot = cachedIndex < 0 ? 0 : cachedIndex; }

    // The camera block of the game save: the capacity, then per slot a
    // presence flag and the camera record.
    void SaveAll(ITypedBuffer* buffer) const;
    // Replaces the whole table; false when the block is damaged (the cameras
    // read before the damage stay).
    bool LoadAll(ITypedBuffer* buffer);

    int32_t Capacity() const { return static_cast<int32_t>(cameras.size()); }

    CCamera* activeCamera = nullptr;
    CInstance* scriptInstance = nullptr;
    std::vector<CCamera*> cameras;
    CCamera* viewCameras[9] = {};
    int32_t firstUserSlot = 0;
    int32_t cachedIndex = -1;

private:
    void Grow(int32_t capacity);
    // Puts a camera into the first free slot from firstUserSlot on.
    void StoreInFreeSlot(CCamera* camera);
};

extern CameraManager g_CameraManager;
// The default camera's id (-1 none); camera_set_default only stores ids
// that name a camera.
extern int32_t DefaultCameraId;
