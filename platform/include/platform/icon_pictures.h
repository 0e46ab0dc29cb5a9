// Pictures of objects shown as icons: a metafile picture of an icon with its label, and the icon
// of a class or a file.
#pragma once
#include "platform/export.h"
#include "platform/gdi.h"
#include "platform/guid.h"

// A label line is at most this wide (pixels of the headless screen); longer labels break in two.
inline constexpr int ICON_LABEL_WIDTH = 96;

extern "C" {
// A movable block holding a METAFILEPICT (MM_ANISOTROPIC, extents in HIMETRIC) whose records are,
// after the window set-up, in this order: the icon's mask and colour images (META_DIBSTRETCHBLT),
// a comment "IconOnly", the label's lines as META_EXTTEXTOUT with their rectangle, a comment
// with the source path, a comment with the index in decimal. A fresh picture each call; null
// for a null icon.
VKPLATFORM_API HGLOBAL OleMetafilePictFromIconAndLabel(HICON icon, LPOLESTR label, LPOLESTR sourceFile, UINT index);
// The icon of CLSID\{..}\DefaultIcon ("path,index"), else the first of the server's file, else
// "ole2.dll"'s; labelled with the label given, or with the class's short user type when asked.
VKPLATFORM_API HGLOBAL OleGetIconOfClass(REFCLSID clsid, LPOLESTR label, BOOL useTypeAsLabel);
// The icon of the file's class (GetClassFile), else "ole2.dll"'s; labelled with the file's name when asked.
VKPLATFORM_API HGLOBAL OleGetIconOfFile(LPOLESTR path, BOOL useFileAsLabel);
}

// How the label breaks, as the pictures lay it out: the index where the second line starts, 0
// when it fits one line (at most 39 bytes of it are used).
VKPLATFORM_API int iconLabelBreak(const char* label, int width);
