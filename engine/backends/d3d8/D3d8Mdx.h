// The ".mdx" model reader of the Direct3D 8 back end: a model prepared in advance in the back
// end's own vertex layout, its vertices going straight into a device vertex buffer and each
// material entry's triangle strip straight into a device index buffer, with the part's
// positions, faces and, for a skinned model, its skeleton. The back end installs it as the model
// loader's ".mdx" reader; under another back end no ".mdx" file is opened.
//
// A file that does not match its layout in every count and size gives no model and leaves
// nothing behind: lead words or header sizes other than the format's, a header block shorter
// than its name table, material indices past the table, a stride other than the vertex
// format's, strip indices or faces past the vertices, more than four influences a vertex, a bone
// tree that does not hold, a file shorter than its counts, or a device buffer that cannot be
// made.
#pragma once

#include <cstdint>

struct bzModel;

// The header's fixed sizes.
constexpr uint32_t BZ_MDX_HEADER_BYTES = 100;
constexpr uint32_t BZ_MDX_VERSION = 0x101;
constexpr uint32_t BZ_MDX_ENTRY_BYTES = 56;
constexpr uint32_t BZ_MDX_FACE_BYTES = 16;
constexpr uint32_t BZ_MDX_NAME_BYTES = 32;

// The loader seam: path + ".mdx" opened and read. The model with one reference, or null.
bzModel *PDLoadMdxModel(const char *path, uint32_t nameHash);
// The same over a file image in memory; path names the model and its material folder.
bzModel *DX8_ReadMdxImage(const uint8_t *bytes, uint32_t length, const char *path,
                          uint32_t nameHash);
