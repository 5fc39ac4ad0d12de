// SPDX-License-Identifier: MIT
// The process's table of shared picture textures (see shared_textures.h).
#include "scene/shared_textures.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "gl/binding.h"

thread_local bool SceneSharesTextures = false;
thread_local std::string ScenePictureKey;

namespace {

struct SharedTexture {
    std::string key;
    int32_t name = 0;
    int users = 0;
    bool ready = false;
};

std::mutex tableLock;
std::condition_variable uploaded;
std::vector<SharedTexture> table;
// Names in the process's one name space; the scene's fixed names (1, 2) are
// below it and never used where textures are shared.
std::atomic<int32_t> lastName{1000};

SharedTexture* ByName(int32_t name) {
    for (SharedTexture& t : table)
        if (t.name == name) return &t;
    return nullptr;
}

} // namespace

int32_t SceneTextureName(int32_t alternate) {
    if (!SceneSharesTextures) return alternate;
    return ++lastName;
}

int32_t FindSharedTexture(const std::string& key, bool* upload) {
    std::unique_lock<std::mutex> lock(tableLock);
    for (;;) {
        SharedTexture* found = nullptr;
        for (SharedTexture& t : table)
            if (t.key == key) found = &t;
        if (!found) break;
        if (found->ready) {
            found->users++;
            *upload = false;
            return found->name;
        }
        // Another output is uploading it: its name only once the GL has it all.
        uploaded.wait(lock);
    }
    SharedTexture t;
    t.key = key;
    t.name = ++lastName;
    t.users = 1;
    table.push_back(t);
    *upload = true;
    return t.name;
}

void SharedTextureUploaded(int32_t name) {
    {
        std::lock_guard<std::mutex> lock(tableLock);
        if (SharedTexture* t = ByName(name)) t->ready = true;
    }
    uploaded.notify_all();
}

void DropSceneTexture(int32_t name) {
    const GLuint texture = static_cast<GLuint>(name);
    if (SceneSharesTextures) {
        std::lock_guard<std::mutex> lock(tableLock);
        if (SharedTexture* t = ByName(name)) {
            if (--t->users > 0) return;
            table.erase(table.begin() + (t - table.data()));
        }
        // Deleted under the lock: no output can find it and bind it meanwhile.
        gl.glDeleteTextures(1, &texture);
        return;
    }
    gl.glDeleteTextures(1, &texture);
}

size_t SharedTextureCount() {
    std::lock_guard<std::mutex> lock(tableLock);
    return table.size();
}

int SharedTextureUsers(int32_t name) {
    std::lock_guard<std::mutex> lock(tableLock);
    const SharedTexture* t = ByName(name);
    return t ? t->users : 0;
}
