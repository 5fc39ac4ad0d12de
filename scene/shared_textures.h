// SPDX-License-Identifier: MIT
// The textures of the outputs of one process whose contexts share their
// objects (the Wayland modes): one table for the process of the pictures
// uploaded, by what was read and how it was fitted, each with the number of
// outputs that show it. An output that shows the same picture at the same
// size binds the texture already uploaded; a texture is deleted when the
// last output showing it lets it go. Elsewhere (one context, one output) the
// scene keeps its two fixed names and nothing here is used.
#pragma once
#include <cstdint>
#include <string>

// Set by an output's thread before the scene is made: its context shares
// its objects with the other outputs'.
extern thread_local bool SceneSharesTextures;
// What the picture InitScene is handed is (its file and its fit), set with
// it by the picture source; empty: a picture no other output looks up.
extern thread_local std::string ScenePictureKey;

// A texture name for a picture of this output's own: `alternate` where the
// scene does not share, else a name no texture of the process has.
int32_t SceneTextureName(int32_t alternate);

// The shared texture for key, another output's upload finished: its name,
// with this output counted as one more user. Else a fresh name that this
// output is to upload into (*upload true) and then hand to
// SharedTextureUploaded; any other output that asks for the same key
// meanwhile waits for it.
int32_t FindSharedTexture(const std::string& key, bool* upload);
// The upload into name is finished (glFinish): the outputs waiting bind it.
void SharedTextureUploaded(int32_t name);
// The output no longer shows name: deleted when no other output does (with
// this output's context current). Where the scene does not share, deleted.
void DropSceneTexture(int32_t name);
// How many textures the table holds, and how many outputs show name.
size_t SharedTextureCount();
int SharedTextureUsers(int32_t name);
